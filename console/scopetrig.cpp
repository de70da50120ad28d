// scopetrig.exe: asks again and again for a trigger level or front and
// applies it to the running oscilloscope application through
// scopedrive.dll, until the user answers "C".
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "answer.h"
#include "common/winbind.h"
#include "include/scopedrive.h"
#include "inputdlg.h"

namespace {

const char kTitle[] = "Varnik Trigger Level";
const char kPrompt[] = "Trigger Level:0-255. '/,\\,X'-Front.  'C'-Cancel";

void Run() {
  HMODULE library = scope::LoadLibraryByName(SCOPEDRIVE_DLL_NAME);
  if (library == nullptr) {
    scope::ShowMessage("Error", "Error Open " SCOPEDRIVE_DLL_NAME);
    return;
  }
  // The next prompt opens with the last answer exactly as it was given.
  char* previous = nullptr;
  const char* initial = "128";
  std::int32_t result = 0;
  for (;;) {
    char* answer = nullptr;
    if (!scope::AskAnswer(kTitle, kPrompt, initial, &answer)) {
      // Without its dialog the console cannot ask anything: say so and end
      // rather than loop on answers nobody gave.
      scope::ShowMessage("Error", "The input dialog cannot be opened");
      break;
    }
    std::free(previous);
    previous = answer;
    initial = answer;
    const scope::AnswerAction action = scope::InterpretAnswer(answer, std::strlen(answer));
    if (action.kind == scope::AnswerKind::Leave) break;
    result = action.kind == scope::AnswerKind::Front
                 ? scope::CallExport<SetTriggerFrontProc>(library, SCOPEDRIVE_SETTRIGGERFRONT_NAME,
                                                          action.value)
                 : scope::CallExport<SetTriggerLevelProc>(library, SCOPEDRIVE_SETTRIGGERLEVEL_NAME,
                                                          action.value);
    if (result == 0) scope::ShowMessage("Error", "Controls not Found");
  }
  std::free(previous);
  FreeLibrary(library);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Run();
  return 0;
}
