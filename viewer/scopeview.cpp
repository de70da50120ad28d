// scopeview.exe: takes the capture the oscilloscope left on the clipboard
// (through scopeclip.dll), and shows its report in one message box.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "common/winbind.h"
#include "include/scopeclip.h"
#include "report.h"

namespace {

int Run() {
  // Buffers first, so that a run that gets this far can always finish.
  auto* record = static_cast<std::uint8_t*>(std::calloc(scope::kRecordBufferSize, 1));
  auto* report = static_cast<char*>(std::malloc(scope::kReportCapacity + 1));
  if (record == nullptr || report == nullptr) {
    std::free(record);
    std::free(report);
    scope::ShowMessage("Error", "Not enough memory");
    return 0;
  }
  // The name buffer starts out with 50 digits, so a library that never
  // writes it still yields a visible name.
  char name[scope::kNameBufferChars + 1];
  std::memcpy(name, "12345678901234567890123456789012345678901234567890", sizeof name);

  HMODULE library = scope::LoadLibraryByName(SCOPECLIP_DLL_NAME);
  if (library == nullptr) {
    scope::ShowMessage("Error", "Error Open " SCOPECLIP_DLL_NAME);
  } else {
    const std::int32_t size =
        scope::CallExport<OpenClipBoardProc>(library, SCOPECLIP_OPENCLIPBOARD_NAME, 100);
    std::uint32_t format = 0;
    if (size >= 0) {
      // The name is asked for while the clipboard is still held; the read
      // closes it, and nothing is shown before that.
      format = static_cast<std::uint32_t>(
          scope::CallExport<ClipBoardFormatNameProc>(library, SCOPECLIP_CLIPBOARDFORMATNAME_NAME,
                                                     name, scope::kNameBufferChars));
      name[scope::kNameBufferChars] = '\0';
      scope::CallExport<ReadClipBoardProc>(library, SCOPECLIP_READCLIPBOARD_NAME, record,
                                           scope::HeldCount(size));
    }
    const std::size_t length = scope::BuildReport(size, format, name, record, report);
    report[length] = '\0';
    scope::ShowMessage("Clip Board Data", report);
  }
  std::free(report);
  std::free(record);
  if (library != nullptr) FreeLibrary(library);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Run();
  return 0;
}
