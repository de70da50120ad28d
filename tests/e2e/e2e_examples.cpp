// The programmers' examples on real captures: saveclip (linked through the
// import library, beside the tools' scopeclip.dll) stores a capture, leaves
// an existing file alone without one, never writes into a file, folder or
// hard link that has the name of one of its temporary files, puts the
// capture back when it cannot store it (naming the error) but never over
// something copied meanwhile; readcapture prints what the viewer shows of
// the header, and every sample of a record of any size.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "include/scopeclip.h"
#include "scenario.h"
#include "tests/fixtures/worked_example.h"

namespace {

UINT g_format = 0;

std::string WorkedExample() {
  return std::string(reinterpret_cast<const char*>(fixture::kWorkedExample), 40);
}

// A folder with the kit's example beside the tools' scopeclip.dll.
std::string Saveclip() {
  const std::string folder =
      e2e::StageFolder("examples", {{e2e::g_folders.kit + "\\saveclip.exe", "saveclip.exe"},
                                    {e2e::Tool(SCOPECLIP_DLL_NAME), SCOPECLIP_DLL_NAME},
                                    {e2e::g_folders.kit + "\\readcapture.exe", "readcapture.exe"}});
  return folder;
}

long RunSaveclip(const std::string& folder, const std::string& target, std::string* output) {
  return e2e::RunConsole(folder + "\\saveclip.exe", "\"" + target + "\"", folder, output);
}

// The names in a folder that begin with `prefix`, sorted.
std::vector<std::string> NamesLike(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do
    if (std::string(found.cFileName).compare(0, prefix.size(), prefix) == 0)
      names.push_back(found.cFileName);
  while (FindNextFileA(find, &found));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// Every "error N" in saveclip's message names a real error (never 0).
bool NamesRealErrors(const std::string& output) {
  bool any = false;
  for (std::size_t at = output.find("error "); at != std::string::npos;
       at = output.find("error ", at + 1)) {
    const char digit = at + 6 < output.size() ? output[at + 6] : ' ';
    if (digit < '1' || digit > '9') return false;
    any = true;
  }
  return any;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

void SavedAndReadBack() {
  const std::string folder = Saveclip();
  // What the viewer shows of this capture.
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, WorkedExample()}}), "stage capture");
  e2e::Process viewer = e2e::Start(e2e::Tool("scopeview.exe"), "", folder);
  const std::vector<std::string> report = Lines(e2e::TakeBox("Clip Board Data", viewer.id));
  E2E_EQ(e2e::WaitExit(viewer), 0L, "viewer exit code");

  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, WorkedExample()}}), "stage capture again");
  const std::string target = folder + "\\capture.bin";
  std::string output;
  E2E_EQ(RunSaveclip(folder, target, &output), 0L, "saveclip exit code: " + output);
  E2E_EQ(e2e::ReadFile(target), WorkedExample(), "the file holds the capture");
  E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{0}, "clipboard left empty");
  E2E_LINES(NamesLike(folder, "capture.bin."), std::vector<std::string>{},
            "no temporary file left");

  E2E_EQ(e2e::RunConsole(folder + "\\readcapture.exe", "capture.bin", folder, &output), 0L,
         "readcapture exit code");
  const std::vector<std::string> read = Lines(output);
  E2E_CHECK(report.size() > 6 && read.size() == 9, "lines: " + e2e::Show(output));
  if (report.size() > 6 && read.size() == 9) {
    E2E_LINES(std::vector<std::string>(read.begin(), read.begin() + 4),
              std::vector<std::string>(report.begin() + 2, report.begin() + 6),
              "header lines as the viewer shows them");
    E2E_LINES(std::vector<std::string>(read.begin() + 4, read.end()),
              (std::vector<std::string>{"index,value", "0,0", "1,127", "2,128", "3,255"}),
              "samples as CSV");
  }
}

void NoCaptureLeavesTheFileAlone() {
  const std::string folder = Saveclip();
  const std::string target = folder + "\\keep.bin";
  HANDLE f = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(f, "keep me", 7, &n, nullptr);
  CloseHandle(f);
  E2E_CHECK(e2e::ClearClipboard(), "empty clipboard");
  std::string output;
  E2E_EQ(RunSaveclip(folder, target, &output), 1L, "no capture: exit code 1");
  E2E_EQ(e2e::ReadFile(target), std::string("keep me"), "the file is unchanged");
}

// Where a failed store can happen on this machine: a file system too small
// for the capture (the folder SCOPE_SMALL_FOLDER names, where the test
// runner made one), else a folder that does not exist.
std::string FailingTarget(const std::string& folder) {
  const std::string small = e2e::Env("SCOPE_SMALL_FOLDER");
  return (small.empty() ? folder + "\\no such folder" : small) + "\\capture.bin";
}

std::string Record(std::size_t size) {
  std::string record(size, '\0');
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 7 + i / 251);
  return record;
}

// Storing fails after the capture was taken off the clipboard: the message
// names the error (on a full disk: how much of it was written), and the
// capture is back on the empty clipboard.
void AFailedStorePutsTheCaptureBack() {
  const std::string folder = Saveclip();
  const std::string target = FailingTarget(folder);
  const std::string record = Record(100 * 1024);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage a 100 KiB capture");
  std::string output;
  E2E_EQ(RunSaveclip(folder, target, &output), 2L, "exit code");
  E2E_CHECK(output.find("the capture is back on the clipboard") != std::string::npos,
            "the message says so: " + e2e::Show(output));
  E2E_CHECK(NamesRealErrors(output), "the message names the error: " + e2e::Show(output));
  if (!e2e::Env("SCOPE_SMALL_FOLDER").empty()) {
    E2E_CHECK(output.find(" of 102400 bytes") != std::string::npos &&
                  output.find("error 112") != std::string::npos,
              "a short write says how much was written, and that the disk is full (112): " +
                  e2e::Show(output));
  }
  E2E_CHECK(GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES, "no target file");
  const std::string targetFolder = target.substr(0, target.rfind('\\'));
  E2E_LINES(NamesLike(targetFolder, "capture.bin."), std::vector<std::string>{},
            "no temporary file left");
  E2E_LINES(std::vector<std::string>{e2e::Hex(e2e::ClipboardFormats().empty()
                                                  ? 0u
                                                  : e2e::ClipboardFormats().front())},
            std::vector<std::string>{e2e::Hex(g_format)}, "the capture's format is first");
  // The bytes: the viewer's own library takes them back off.
  HMODULE lib = LoadLibraryA(e2e::Tool(SCOPECLIP_DLL_NAME).c_str());
  auto open = e2e::Export<OpenClipBoardProc>(lib, SCOPECLIP_OPENCLIPBOARD_NAME);
  auto readBack = e2e::Export<ReadClipBoardProc>(lib, SCOPECLIP_READCLIPBOARD_NAME);
  ASSERT_TRUE(lib != nullptr && open != nullptr && readBack != nullptr) << "scopeclip.dll";
  const int size = open(0);
  E2E_CHECK(size >= static_cast<int>(record.size()), "size " + std::to_string(size));
  std::string back(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) readBack(&back[0], size);
  E2E_CHECK(back.substr(0, record.size()) == record, "the capture is back byte for byte");
  FreeLibrary(lib);
}

// The text block of the clipboard ("<none>" when there is none).
std::string ClipboardText() {
  std::string text = "<none>";
  if (!OpenClipboard(e2e::HelperWindow())) return "<clipboard busy>";
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// Something was copied while saveclip was storing, and the store fails:
// what was copied stays, and the capture goes to a recovery file that the
// message names. To have the clipboard changed at that point without a
// race, saveclip runs with the recording stand-in as its scopeclip.dll: it
// hands over a capture of 'R's but leaves the clipboard as it was, so the
// clipboard holds the text placed before the start, just as it would hold
// text copied after the real library emptied it.
void AFailedStoreLeavesWhatWasCopiedMeanwhile() {
  const std::string folder = e2e::StageFolder(
      "examples-copied", {{e2e::g_folders.kit + "\\saveclip.exe", "saveclip.exe"},
                          {e2e::g_folders.fixtures + "\\recclip.dll", SCOPECLIP_DLL_NAME}});
  e2e::ScopedEnv size("SCOPE_REC_SIZE", "102400");
  const std::string copied = "copied during the save";
  E2E_CHECK(e2e::PlaceOnClipboard({{CF_TEXT, std::string(copied.c_str(), copied.size() + 1)}}),
            "stage the text copied meanwhile");
  std::string output;
  E2E_EQ(RunSaveclip(folder, FailingTarget(folder), &output), 2L, "exit code");
  E2E_EQ(ClipboardText(), copied, "the text copied meanwhile is still on the clipboard");
  E2E_CHECK(!e2e::ClipboardFormats().empty() && e2e::ClipboardFormats().front() == CF_TEXT,
            "the text is still first on the clipboard");
  E2E_CHECK(NamesRealErrors(output), "the message names the error: " + e2e::Show(output));
  const std::string said = "the capture is kept in ";
  const std::size_t at = output.find(said);
  E2E_CHECK(output.find("it is left as it is") != std::string::npos && at != std::string::npos,
            "the message says that the clipboard is left alone and where the capture is: " +
                e2e::Show(output));
  if (at == std::string::npos) return;
  std::string kept = output.substr(at + said.size());
  kept = kept.substr(0, kept.find_first_of("\r\n"));
  E2E_CHECK(e2e::ReadFile(kept) == std::string(102400, 'R'),
            "the recovery file " + kept + " holds the capture");
  DeleteFileA(kept.c_str());
}

// Runs an example of the folder with its output in a file (much faster than
// a pipe for long outputs); `plant`, when given, runs once the process
// exists but before it starts, with its process id, so that names made
// from the id can be taken first.
long RunToFile(const std::string& folder, const std::string& exe, const std::string& target,
               void (*plant)(const std::string& target, DWORD pid), std::string* output) {
  const std::string log = folder + "\\" + exe + "-output.txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           0, nullptr);
  std::string cmd = "\"" + folder + "\\" + exe + "\" \"" + target + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi{};
  const BOOL started =
      out != INVALID_HANDLE_VALUE &&
      e2e::StartRetryingInternalError([&] {
        return CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE,
                              CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, folder.c_str(), &si, &pi);
      });
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!started) {
    ADD_FAILURE() << "cannot start " << cmd;
    return -1;
  }
  if (plant != nullptr) plant(target, pi.dwProcessId);
  e2e::Process p = e2e::Adopt(pi, exe);
  const long code = e2e::WaitExit(p);
  if (code == -1) e2e::Kill(p);
  *output = e2e::ReadFile(log);
  DeleteFileA(log.c_str());
  return code;
}

std::string TemporaryName(const std::string& target, DWORD pid, int n) {
  return target + ".saveclip-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(f);
}

// Names are taken before saveclip starts: the temporary name that 1.2.0
// used and the first three that saveclip tries now, as a hard link to a
// file elsewhere (2), a folder and a file. It stores the capture under
// another name, and none of them is written, moved or removed.
void TakenTemporaryNamesAreNeverWritten() {
  const std::string folder = Saveclip();
  const std::string target = folder + "\\capture.bin";
  static std::string s_elsewhere;
  static DWORD s_pid;
  s_elsewhere = e2e::StageFolder("examples-elsewhere", {}) + "\\precious.txt";
  WriteBytes(s_elsewhere, "precious");
  WriteBytes(target, "the previous capture");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, WorkedExample()}}), "stage capture");
  std::string output;
  const long code = RunToFile(
      folder, "saveclip.exe", target,
      [](const std::string& target, DWORD pid) {
        s_pid = pid;
        // Hard links need NTFS; elsewhere the names are taken by copies.
        for (const std::string& link : {target + ".saveclip-tmp", TemporaryName(target, pid, 0)})
          if (!CreateHardLinkA(link.c_str(), s_elsewhere.c_str(), nullptr))
            CopyFileA(s_elsewhere.c_str(), link.c_str(), TRUE);
        CreateDirectoryA(TemporaryName(target, pid, 1).c_str(), nullptr);
        WriteBytes(TemporaryName(target, pid, 2), "keep me");
      },
      &output);
  E2E_EQ(code, 0L, "saveclip exit code: " + e2e::Show(output));
  E2E_EQ(e2e::ReadFile(target), WorkedExample(), "the file holds the capture");
  E2E_EQ(e2e::ReadFile(s_elsewhere), std::string("precious"),
         "the file behind the hard links is unchanged");
  const std::string old = target + ".saveclip-tmp", link = TemporaryName(target, s_pid, 0),
                    dir = TemporaryName(target, s_pid, 1), file = TemporaryName(target, s_pid, 2);
  E2E_EQ(e2e::ReadFile(old), std::string("precious"), "the hard link of 1.2.0's name is kept");
  E2E_EQ(e2e::ReadFile(link), std::string("precious"), "the hard link is kept");
  const DWORD dirAttributes = GetFileAttributesA(dir.c_str());
  E2E_CHECK(dirAttributes != INVALID_FILE_ATTRIBUTES &&
                (dirAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
            "the folder is still a folder");
  E2E_EQ(e2e::ReadFile(file), std::string("keep me"), "the file is unchanged");
  const std::vector<std::string> left = NamesLike(folder, "capture.bin.");
  E2E_EQ(left.size(), std::size_t{4}, "only the planted names are left:" + e2e::ShowLines(left));
  DeleteFileA(old.c_str());
  DeleteFileA(link.c_str());
  RemoveDirectoryA(dir.c_str());
  DeleteFileA(file.c_str());
}

// A record of 1 MiB and more: every sample is printed, the last one too.
void ReadcaptureReadsALargeRecordWhole() {
  const std::string folder = Saveclip();
  const std::size_t samples = (std::size_t{1} << 20) + 4096;
  const std::string record = WorkedExample().substr(0, SCOPECLIP_HEADER_SIZE) + Record(samples);
  WriteBytes(folder + "\\large.bin", record);
  std::string output;
  E2E_EQ(RunToFile(folder, "readcapture.exe", "large.bin", nullptr, &output), 0L,
         "readcapture exit code");
  const std::vector<std::string> lines = Lines(output);
  E2E_EQ(lines.size(), 5 + samples, "a header of 5 lines and one line per sample");
  std::size_t wrong = 0, first = 0;
  for (std::size_t i = 0; i < samples && 5 + i < lines.size(); ++i) {
    const unsigned value = static_cast<unsigned char>(record[SCOPECLIP_HEADER_SIZE + i]);
    if (lines[5 + i] != std::to_string(i) + "," + std::to_string(value) && wrong++ == 0)
      first = i;
  }
  E2E_EQ(wrong, std::size_t{0}, "wrong sample lines, the first at index " + std::to_string(first));
}

const bool registered = e2e::RegisterScenarios(
    "Examples",
    {
        {"SaveclipStoresAndReadcaptureReads", SavedAndReadBack},
        {"SaveclipWithoutACaptureLeavesTheFileAlone", NoCaptureLeavesTheFileAlone},
        {"SaveclipPutsTheCaptureBackWhenItCannotStoreIt", AFailedStorePutsTheCaptureBack},
        {"SaveclipLeavesWhatWasCopiedDuringAFailedStore",
         AFailedStoreLeavesWhatWasCopiedMeanwhile},
        {"SaveclipNeverWritesATakenTemporaryName", TakenTemporaryNamesAreNeverWritten},
        {"ReadcaptureReadsARecordAbove1MiBWhole", ReadcaptureReadsALargeRecordWhole},
    },
    [] {
      g_format = RegisterClipboardFormatA("VARNIK Capture Record");
      e2e::HelperWindow();
    });

}  // namespace
