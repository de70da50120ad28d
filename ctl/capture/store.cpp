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

}  // namespace ctl
