// scopectl watch DIR: stores every capture that appears on the clipboard.
#include <windows.h>

#include <vector>

#include "capture.h"
#include "command.h"
#include "console.h"
#include "exitcodes.h"
#include "names.h"
#include "notify.h"
#include "store.h"

namespace ctl {
namespace {

// Stores captures from the clipboard as numbered files in a folder, with one line each in
// index.csv. RunWatch checks the words, loads the library, prepares the folder through
// Watch::Begin and starts the notifier, in that order, and then loops: wait for a change, take the
// capture, hand it to Watch::Store and, with --keep, put it back. The loop ends at the wanted
// count, on an interrupt or on a failure, and what ended it decides the exit code.
const OptionSpec kWatchOptions[] = {{"--count", true}, {"--as", true}, {"--keep", false}};

struct FormInfo {
  unsigned bit;
  const char* extension;
};
const FormInfo kForms[] = {{kFormBin, "bin"}, {kFormCsv, "csv"}, {kFormJson, "json"}, {kFormSvg, "svg"}};

// No backslash is added after a colon, because "D:" means the current folder of that drive and
// "D:\" its root: "D:" and "index.csv" give "D:index.csv".
std::string Joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '\\' || last == '/' || last == ':' ? dir + name : dir + "\\" + name;
}

// The number after the highest capture-<n>.* in dir.
std::uint32_t NextNumber(const std::string& dir) {
  // A folder without captures, or a search that fails, leaves this at 0, so numbering starts at 1.
  std::uint32_t highest = 0;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(Joined(dir, "capture-*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::uint32_t n = CaptureNumberOf(found.cFileName);
      if (n > highest) highest = n;
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  return highest + 1;
}

// Windows reports a taken name with either code: creating a file gives the first, moving one onto
// an existing name the second.
bool IsExists(DWORD e) { return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS; }

// Holds the folder, the chosen forms and the next number. Begin must succeed before the first
// Store, since it makes the folder and finds the number to start from.
class Watch {
 public:
  Watch(std::string dir, unsigned forms) : dir_(std::move(dir)), forms_(forms) {}

  // Stores the capture in every form and appends its index line (printed
  // too). All or nothing: on failure whatever this capture stored is
  // removed again, and *error says why.
  bool Store(const Capture& c, std::string* error) {
    // Read once, before the tries, so a capture that has to change its number keeps its time.
    SYSTEMTIME t;
    GetSystemTime(&t);
    const std::string utc = UtcText(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                    t.wMilliseconds);
    const Record record = c.AsRecord();
    // Each pass tries to store all forms under one number; only a name collision leads to another
    // pass.
    for (int tries = 0;; ++tries) {
      std::vector<std::string> stored;
      bool collided = false;
      bool ok = true;
      for (const FormInfo& f : kForms) {
        if (!(forms_ & f.bit)) continue;
        const std::string target = Joined(dir_, CaptureFileName(next_, f.extension));
        NewFile file;
        // The content goes into a file beside the target, which gets the target's name only after
        // it was closed without error, so a half-written capture does not appear under its final
        // name.
        ok = file.CreateBeside(target, error);
        if (ok) {
          if (f.bit == kFormBin) {
            file.Write(c.bytes, static_cast<std::size_t>(c.size));
          } else {
            Sink sink(FlushToFile, &file);
            if (f.bit == kFormCsv) WriteCsv(record, sink);
            else if (f.bit == kFormJson) WriteJson(record, sink);
            else WriteSvg(record, sink);
            // Must come before Close, so that the writer's last output still reaches the file.
            sink.Finish();
          }
          ok = file.Close(error) && file.MoveTo(target, false, error);
          // Someone else's file under this number: take the next one.
          collided = !ok && IsExists(file.lastError());
        }
        if (!ok) break;
        // Only files that got their final name are listed, so the removal below cannot delete the
        // file of someone else that caused a collision.
        stored.push_back(target);
      }
      // The index line comes last, when every form is in place, and next_ moves on only after it:
      // a number whose store failed can be used again.
      if (ok && AppendIndex(next_, utc, record, error)) {
        ++next_;
        return true;
      }
      for (const std::string& path : stored) DeleteFileA(path.c_str());
      if (!collided || tries >= 100) return false;
      // Goes past everything now in the folder, and by at least one so that each try makes
      // progress. With next_ at 5 and files up to 9 it becomes 10; with files up to 5 it becomes
      // 6.
      next_ = NextNumber(dir_) > next_ + 1 ? NextNumber(dir_) : next_ + 1;
    }
  }

  bool Begin(std::string* error) {
    DWORD attributes = GetFileAttributesA(dir_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // Makes the last folder of the path only; a missing parent makes this fail.
      if (!CreateDirectoryA(dir_.c_str(), nullptr)) {
        *error = "cannot create the folder " + dir_ + ": " + ErrorText(GetLastError());
        return false;
      }
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *error = dir_ + " is not a folder";
      return false;
    }
    next_ = NextNumber(dir_);
    return true;
  }

 private:
  // One line appended to DIR\index.csv (the header first into a new or
  // empty one) with a single write; a part-written line is cut off again.
  bool AppendIndex(std::uint32_t number, const std::string& utc, const Record& record,
                   std::string* error) {
    StringSink line;
    WriteIndexLine(number, utc, record, line.sink);
    line.sink.Finish();
    const std::string path = Joined(dir_, "index.csv");
    // Others may read the index meanwhile, but a second writer is refused while this handle is
    // open.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      *error = "cannot open " + path + ": " + ErrorText(GetLastError());
      return false;
    }
    LARGE_INTEGER size{};
    LARGE_INTEGER zero{};
    std::string text;
    if (GetFileSizeEx(h, &size) && size.QuadPart == 0) {
      StringSink header;
      WriteIndexHeader(header.sink);
      header.sink.Finish();
      text = header.text;
    }
    text += line.text;
    // The file opens at its start, so without this move the text would overwrite the header and
    // the first lines.
    SetFilePointerEx(h, zero, nullptr, FILE_END);
    DWORD written = 0;
    // WriteFile can succeed with fewer bytes than asked for, so the count is checked too.
    const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    if (!ok) {
      const DWORD e = written < text.size() && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
      *error = "cannot append to " + path + ": " +
               (written > 0 ? "wrote " + std::to_string(written) + " of " + std::to_string(text.size()) +
                                  " bytes (" + ErrorText(e) + ")"
                            : ErrorText(e));
      SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
      SetEndOfFile(h);
    }
    CloseHandle(h);
    // Printed only once it is in the file, and without the header.
    if (ok) WriteOut(line.text);
    return ok;
  }

  std::string dir_;
  unsigned forms_;
  // The number the next capture gets, shared by its files and its index line.
  std::uint32_t next_ = 1;
};

int RunWatch(const ParsedArgs& args) {
  auto usage = [](const std::string& text) {
    Message("watch: " + text + "; scopectl --help");
    return kExitUsage;
  };
  if (args.positional.size() != 1) return usage(WordCountError(args.positional, "DIR"));
  std::int32_t count = 0x7FFFFFFF;
  if (const std::string* c = args.Value("--count"))
    if (!ParseCount(*c, &count)) return usage("--count " + Quoted(*c) + ": takes a whole number from 1 on");
  unsigned forms = kFormBin;
  std::string error;
  if (const std::string* as = args.Value("--as"))
    if (!ParseForms(*as, &forms, &error)) return usage(error);
  // The raw record is always kept; --as adds the other forms to it.
  forms |= kFormBin;
  const bool keep = args.Has("--keep");
  const std::string& dir = args.positional[0];

  // Loaded before the folder is made, so a library that cannot be loaded leaves no new folder
  // behind.
  ClipLibrary library;
  if (!library.Load(&error)) {
    Message(error);
    return kExitLibrary;
  }
  Watch watch(dir, forms);
  if (!watch.Begin(&error)) {
    Message(error);
    return kExitNotStored;
  }
  ClipboardNotifier notifier;
  if (!notifier.Start()) {
    Message("cannot watch the clipboard: " + ErrorText(GetLastError()));
    return kExitNotStored;
  }
  std::int32_t stored = 0;
  DWORD ownSequence = 0;  // the clipboard's number after scopectl put a capture back
  int code = kExitDone;
  bool interrupted = false;
  // Another program holds the clipboard with something on it (a
  // clipboard-history tool looking at a new capture, say): it sends no
  // notification when it lets go, so look again every kHeldRetryMs till then.
  HeldClipboard clipboard;
  bool again = false;
  while (stored < count) {
    const ClipboardNotifier::Wait w = notifier.WaitForChange(again ? kHeldRetryMs : INFINITE);
    if (w == ClipboardNotifier::kInterrupted) {
      interrupted = true;
      break;
    }
    if (w == ClipboardNotifier::kChanged) clipboard.Changed();
    again = false;
    if (CountClipboardFormats() == 0) continue;  // emptied, by us or anyone
    // Our own put-back also brings a notification. While the number is still the one it left,
    // nobody has changed the clipboard since; without this check --keep would store the same
    // capture again and again.
    if (ownSequence != 0 && GetClipboardSequenceNumber() == ownSequence) continue;
    Capture capture;
    const Take take = library.TakeCapture(10, &capture, &error);
    if (take == Take::kNone) {
      // Decides between a timed wait and waiting for the next notification.
      again = clipboard.LookAgain();
      continue;
    }
    if (take == Take::kLibrary) {
      Message(error);
      code = kExitLibrary;
      break;
    }
    if (take == Take::kMemory) {
      Message(error);
      code = kExitNotStored;
      break;
    }
    if (!watch.Store(capture, &error)) {
      Message(error);
      // The capture was already taken and could not be stored, so it is handed on here before the
      // loop ends.
      RescueCapture(capture, "");
      code = kExitNotStored;
      break;
    }
    ++stored;
    if (keep) {
      DWORD sequence = 0;
      // Remembered only when the capture was really placed; otherwise there is no put-back of ours
      // to skip.
      if (PutBackOnClipboard(capture, &sequence) == PutBack::kPlaced) ownSequence = sequence;
    }
  }
  notifier.Stop();
  Message("stored " + std::to_string(stored) + (stored == 1 ? " capture in " : " captures in ") + dir +
          (interrupted ? " (interrupted)" : ""));
  // An interrupt counts as a failure only if nothing was stored: after 3 captures the code stays
  // kExitDone.
  if (code == kExitDone && interrupted && stored == 0) code = kExitInterrupted;
  return code;
}

}  // namespace

// The 3 is the number of entries in kWatchOptions and must change with it.
const Command kWatchCommand = {"watch", kWatchOptions, 3, RunWatch};

}  // namespace ctl
