#include "ctl/capture/store.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ctl/console.h"

namespace ctl {

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '\\' || last == '/' || last == ':' ? dir + name : dir + "\\" + name;
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 4];
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

std::string SamePlace(const std::string& path) {
  std::string p = FullPath(path);
  while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  for (char& c : p) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c == '/' ? '\\' : c;
  return p;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos) return path.substr(0, slash + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return "";
}

std::string NewFile::Describe(const char* what) const {
  return std::string("cannot ") + what + " " + path_ + ": " + ErrorText(error_);
}

bool NewFile::CreateAt(const std::string& path, std::string* error) {
  path_ = path;
  handle_ = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    error_ = GetLastError();
    *error = Describe("create");
    return false;
  }
  exists_ = true;
  return true;
}

bool NewFile::CreateBeside(const std::string& target, std::string* error) {
  static unsigned counter = 0;
  const std::string folder = FolderOf(target);
  const std::string base = target.substr(folder.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + "~" + base + "." + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++counter) + ".tmp";
    if (CreateAt(name, error)) return true;
    if (error_ != ERROR_FILE_EXISTS && error_ != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool NewFile::Write(const void* data, std::size_t n) {
  if (!writeError_.empty() || handle_ == INVALID_HANDLE_VALUE) return false;
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const DWORD chunk = n - done > 0x100000 ? 0x100000 : static_cast<DWORD>(n - done);
    DWORD written = 0;
    if (!WriteFile(handle_, p + done, chunk, &written, nullptr)) {
      error_ = GetLastError();
      writeError_ = Describe("write");
      return false;
    }
    done += written;
    if (written < chunk) {
      // A write that reports success but stores less: the disk is full.
      error_ = ERROR_DISK_FULL;
      writeError_ = "cannot write " + path_ + ": wrote " + std::to_string(done) + " of " +
                    std::to_string(n) + " bytes (the disk is full)";
      return false;
    }
  }
  return true;
}

bool NewFile::Close(std::string* error, bool flush) {
  if (handle_ == INVALID_HANDLE_VALUE) return writeError_.empty();
  if (writeError_.empty() && flush && !FlushFileBuffers(handle_)) {
    error_ = GetLastError();
    writeError_ = Describe("write");
  }
  if (!CloseHandle(handle_) && writeError_.empty()) {
    error_ = GetLastError();
    writeError_ = Describe("close");
  }
  handle_ = INVALID_HANDLE_VALUE;
  if (!writeError_.empty()) {
    *error = writeError_;
    return false;
  }
  return true;
}

bool NewFile::MoveTo(const std::string& target, bool replace, std::string* error) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExA(path_.c_str(), target.c_str(), flags)) {
    error_ = GetLastError();
    *error = "cannot store " + target + ": " + ErrorText(error_);
    return false;
  }
  exists_ = false;
  path_ = target;
  return true;
}

void NewFile::Remove() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  if (exists_) DeleteFileA(path_.c_str());
  exists_ = false;
}

namespace {

// Opens a file to read and gives its size (a capture record's size limit
// checked); INVALID_HANDLE_VALUE with *error.
HANDLE OpenToRead(const std::string& path, DWORD* size, std::string* error) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "cannot read " + path + ": " + ErrorText(GetLastError());
    return h;
  }
  DWORD high = 0;
  const DWORD low = GetFileSize(h, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    *error = "cannot read " + path + ": " + ErrorText(GetLastError());
  } else if (high != 0 || low > 0x7FFFFFFF) {
    *error = "cannot read " + path + ": a capture record holds at most 2147483647 bytes";
  } else {
    *size = low;
    return h;
  }
  CloseHandle(h);
  return INVALID_HANDLE_VALUE;
}

// Reads want bytes into data, then closes the file.
bool ReadAndClose(HANDLE h, const std::string& path, std::uint8_t* data, DWORD want, std::string* error) {
  DWORD done = 0;
  while (done < want) {
    DWORD got = 0;
    if (!ReadFile(h, data + done, want - done, &got, nullptr) || got == 0) {
      *error = "cannot read " + path + ": " + ErrorText(GetLastError());
      CloseHandle(h);
      return false;
    }
    done += got;
  }
  CloseHandle(h);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::uint8_t** bytes, std::int32_t* size,
                   std::string* error) {
  DWORD low = 0;
  HANDLE h = OpenToRead(path, &low, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  auto* data = static_cast<std::uint8_t*>(std::malloc(low > 0 ? low : 1));
  if (data == nullptr) {
    CloseHandle(h);
    *error = "not enough memory to read " + path;
    return false;
  }
  if (!ReadAndClose(h, path, data, low, error)) {
    std::free(data);
    return false;
  }
  *bytes = data;
  *size = static_cast<std::int32_t>(low);
  return true;
}

bool ReadTextFile(const std::string& path, std::string* text) {
  std::uint8_t* bytes = nullptr;
  std::int32_t size = 0;
  std::string ignored;
  if (!ReadWholeFile(path, &bytes, &size, &ignored)) return false;
  text->assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  std::free(bytes);
  return true;
}

bool ReadFileStart(const std::string& path, std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* size,
                   std::string* error) {
  DWORD low = 0;
  HANDLE h = OpenToRead(path, &low, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::memset(buffer, 0, capacity);
  if (!ReadAndClose(h, path, buffer, low < capacity ? low : capacity, error)) return false;
  *size = static_cast<std::int32_t>(low);
  return true;
}


LineFile::~LineFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool LineFile::Open(const std::string& path, std::string* error, bool* missing) {
  path_ = path;
  handle_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ != INVALID_HANDLE_VALUE) return true;
  const DWORD e = GetLastError();
  if (missing != nullptr) *missing = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
  *error = "cannot open " + path + ": " + ErrorText(e);
  return false;
}

bool LineFile::Next(std::string* line) {
  line->clear();
  for (;;) {
    const std::size_t end = buffer_.find('\n', at_);
    if (end != std::string::npos) {
      line->assign(buffer_, at_, end + 1 - at_);
      at_ = end + 1;
      return true;
    }
    if (ended_) {
      if (at_ >= buffer_.size()) return false;
      line->assign(buffer_, at_, std::string::npos);
      at_ = buffer_.size();
      return true;
    }
    if (buffer_.size() - at_ > (std::size_t{16} << 20)) {  // no line is that long: handed on as it is
      line->assign(buffer_, at_, std::string::npos);
      at_ = buffer_.size();
      return true;
    }
    buffer_.erase(0, at_);
    at_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + 65536);
    DWORD got = 0;
    if (!ReadFile(handle_, &buffer_[had], 65536, &got, nullptr)) {
      error_ = "cannot read " + path_ + ": " + ErrorText(GetLastError());
      buffer_.resize(had);
      ended_ = true;
      return false;
    }
    buffer_.resize(had + got);
    if (got == 0) ended_ = true;
  }
}

namespace {

bool IsHeldError(DWORD e) { return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION; }

// A write's failure: the call's own error, or a full disk for a short
// write that set none (Wine's WriteFile returns TRUE with fewer bytes).
std::string WriteFailure(const char* what, const std::string& path, DWORD written, std::size_t wanted) {
  const DWORD e = written < wanted && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
  return std::string("cannot ") + what + " " + path + ": " +
         (written > 0 ? "wrote " + std::to_string(written) + " of " + std::to_string(wanted) + " bytes (" +
                            ErrorText(e) + ")"
                      : ErrorText(e));
}

// Writes text at the end of an open file with one write; on failure what
// was written of it is cut off again.
bool WriteAtEnd(HANDLE h, const char* what, const std::string& path, const std::string& text, std::string* error) {
  LARGE_INTEGER zero{}, end{};
  if (!SetFilePointerEx(h, zero, &end, FILE_END)) {
    *error = std::string("cannot ") + what + " " + path + ": " + ErrorText(GetLastError());
    return false;
  }
  if (text.empty()) return true;
  DWORD written = 0;
  SetLastError(0);  // not an error left by opening the file (ERROR_ALREADY_EXISTS)
  if (WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size())
    return true;
  *error = WriteFailure(what, path, written, text.size());
  SetFilePointerEx(h, end, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  return false;
}

}  // namespace

AppendResult AppendLines(const std::string& path, const std::string& lines, std::string* error,
                         ComposeAppend compose, void* context, std::size_t headBytes) {
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tries = 0;; ++tries) {
    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    const DWORD e = GetLastError();
    if (!IsHeldError(e) || tries >= 2) {
      *error = "cannot open " + path + ": " + ErrorText(e);
      return IsHeldError(e) ? AppendResult::kHeld : AppendResult::kFailed;
    }
    Sleep(20);
  }
  std::string text = lines;
  if (compose != nullptr) {
    FileEnd end;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
      *error = "cannot read " + path + ": " + ErrorText(GetLastError());
      CloseHandle(h);
      return AppendResult::kFailed;
    }
    end.size = static_cast<std::uint64_t>(size.QuadPart);
    DWORD got = 0;
    if (end.size > 0 && headBytes > 0) {
      end.head.assign(headBytes, '\0');
      if (!ReadFile(h, &end.head[0], static_cast<DWORD>(headBytes), &got, nullptr)) got = 0;
      end.head.resize(got);
    }
    if (end.size > 0) {
      LARGE_INTEGER at{};
      at.QuadPart = size.QuadPart - 1;
      if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !ReadFile(h, &end.last, 1, &got, nullptr) || got != 1)
        end.last = '\n';
    }
    if (!compose(context, end, lines, &text, error)) {
      CloseHandle(h);
      return AppendResult::kFailed;
    }
  }
  const bool ok = WriteAtEnd(h, "append to", path, text, error);
  CloseHandle(h);
  return ok ? AppendResult::kDone : AppendResult::kFailed;
}

bool WriteJournal(const std::string& path, const std::string& lines, bool fresh, std::string* error) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, fresh ? CREATE_ALWAYS : OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "cannot open " + path + ": " + ErrorText(GetLastError());
    return false;
  }
  const bool ok = WriteAtEnd(h, "write", path, lines, error);
  CloseHandle(h);
  return ok;
}

}  // namespace ctl
