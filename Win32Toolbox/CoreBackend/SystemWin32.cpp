// Win32 implementation of the operating-system functions declared in Core/System.h.
#include "Core/System.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <vector>

#include "Core/String/StringTools.h"
#include "Win32Toolbox/Wide.h"

namespace kv::sys {

// Implements the system functions on the Win32 API, with GetLastError as the error code. Text is
// UTF-16 at the system calls, so paths go in through win32::Widen and come back through
// win32::Narrow. The two WriteAll helpers carry the writing for in-place files, replacements and
// AppendFile. AppendFile and ReadOnlyFile own one kernel handle each: Open closes the previous one
// first, the destructor closes the last, and a null member means closed.
void CloseKernelHandle(void* handle) { ::CloseHandle(static_cast<HANDLE>(handle)); }

std::uint64_t GetSystemTimeUtc() {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  // FILETIME holds two 32-bit halves of one count of 100 ns ticks since 1601. High 1 and low 5
  // give 4294967301.
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

std::uint32_t GetCurrentProcessId() { return ::GetCurrentProcessId(); }
std::uint64_t GetCurrentThreadId() { return ::GetCurrentThreadId(); }

std::string GetExecutablePath() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // On truncation the call returns the buffer size, so a length that reaches it is treated as a
  // failure and not as a cut path.
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return win32::Narrow(buffer);
}

std::string GetCurrentFolder() {
  // With no buffer the call returns the size including the terminating zero, and the second call
  // returns the length without it: for C:\Temp first 8, then 7.
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring buffer(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, buffer.data());
  // The current folder belongs to the whole process, so another thread may switch to a longer path
  // between the calls. The result then does not fit, and an empty string is returned.
  if (length == 0 || length >= size) return {};
  buffer.resize(length);
  return win32::Narrow(buffer);
}

void SleepMs(unsigned milliseconds) { ::Sleep(milliseconds); }

// TerminateProcess ends the process without running destructors or DLL detach code. The lines
// after it are reached only if that call fails.
void TerminateCurrentProcess(int code) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::PostQuitMessage(code);
  ::ExitProcess(static_cast<UINT>(code));
}

std::uint32_t GetLastErrorCode() { return ::GetLastError(); }

// Returns the system's message for the code, or a text such as "Error 12345" when there is none,
// so the result is never empty.
std::string GetErrorText(std::uint32_t code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, which is why text is passed by address and must be released
  // with LocalFree. Inserts are ignored because no arguments are supplied for placeholders like
  // %1.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  if (n && text) result = Trim(win32::Narrow(std::wstring(text, n)));
  if (text) ::LocalFree(text);
  if (result.empty()) result = "Error " + std::to_string(code);
  return result;
}

void SetConsoleTitleText(const std::string& title) { ::SetConsoleTitleW(win32::Widen(title).c_str()); }

// Returns 0 for a missing file or a folder. The value has the same scale as GetSystemTimeUtc.
std::uint64_t GetFileWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::Widen(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out before a single bit is
  // tested.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes just the last folder of the path. An existing folder is a failure too, with
// ERROR_ALREADY_EXISTS in error.
bool CreateSingleFolder(const std::string& path, std::uint32_t& error) {
  if (::CreateDirectoryW(win32::Widen(path).c_str(), nullptr)) return true;
  error = ::GetLastError();
  return false;
}

// Sharing read, write and delete lets the file be read while another program has it open for
// writing. A file that cannot be opened leaves bytes unchanged.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  HANDLE file = ::CreateFileW(win32::Widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = ::GetFileSizeEx(file, &size) != 0;
  bytes.clear();
  if (ok) {
    // The size is taken once: data appended during the read is not included.
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD chunk = 0;
      // ReadFile takes a 32-bit count, so large files are read in pieces of at most 16 MiB; 40 MiB
      // takes pieces of 16, 16 and 8.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 24));
      if (!::ReadFile(file, bytes.data() + done, want, &chunk, nullptr)) {
        ok = false;
        break;
      }
      // The file became shorter since its size was taken. This is no error; the resize below drops
      // the unused tail.
      if (chunk == 0) break;
      done += chunk;
    }
    bytes.resize(done);
  }
  ::CloseHandle(file);
  return ok;
}

namespace {
// Writes every byte; false (with the system's error code set) when a write fails or stops
// short. `done` receives how many bytes were written.
bool WriteAll(HANDLE file, std::string_view bytes, std::size_t& done) {
  done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 24));
    if (!::WriteFile(file, bytes.data() + done, want, &written, nullptr)) return false;
    // A successful call that wrote nothing would repeat forever, so it is turned into a disk-full
    // error.
    if (written == 0) {
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += written;
  }
  return true;
}

// For callers that need only success or failure, not the number of bytes written.
bool WriteAll(HANDLE file, std::string_view bytes) {
  std::size_t done = 0;
  return WriteAll(file, bytes, done);
}
}  // namespace

// Overwrites in place: CREATE_ALWAYS empties an existing file before the first byte is written, so
// a failure can leave it incomplete. Others may read during the write but not write.
bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  HANDLE file = ::CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(file, bytes);
  // Saved before CloseHandle, which may set an error code of its own.
  const DWORD error = written ? ERROR_SUCCESS : ::GetLastError();
  const bool closed = ::CloseHandle(file) != 0;
  if (!written) ::SetLastError(error);
  return written && closed;
}

// Writes the content to a temporary file beside the target and then moves it over the target, so
// the old file stays whole until the new one is complete. On failure the temporary file is deleted
// and the error code is kept for the caller.
bool ReplaceFileBytes(const std::string& path, std::string_view bytes) {
  const std::wstring target = win32::Widen(path);
  // The replacement takes over the visible attributes of the file it replaces; a read-only
  // file stays unwritten, as an in-place write would.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  const DWORD existing = ::GetFileAttributesW(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    const DWORD kept = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so kept attributes replace it and are not
    // added to it.
    if (kept) attributes = kept;
  }
  // Unique per process and call, so that two writers of one file never share a temporary file.
  static std::atomic<unsigned> counter{0};
  const std::wstring temp = target + L".tmp" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter.fetch_add(1, std::memory_order_relaxed));
  // Share mode 0 keeps other programs from opening the temporary file while it is being written.
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(file, bytes);
  // Forces the data to disk before the move, so that the target name does not come to stand for
  // content still in the cache.
  ok = ok && ::FlushFileBuffers(file);
  DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
  // CloseHandle runs in every case. Its error is recorded only if nothing failed before, so the
  // first cause is the one reported.
  if (!::CloseHandle(file) && ok) {
    ok = false;
    error = ::GetLastError();
  }
  if (ok) {
    // A reader that opened the target without delete sharing (a virus scanner, an indexer, the
    // game server reading its settings) blocks the rename for a moment: try again briefly.
    for (int attempt = 0;; ++attempt) {
      // The write-through flag makes the call return only after the move has reached the disk.
      if (::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
      error = ::GetLastError();
      const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                        error == ERROR_LOCK_VIOLATION;
      // Attempts 0 to 20 make at most 21 tries with 20 pauses of 50 ms, about one second in all.
      // Errors of another kind end the loop at once.
      if (!busy || attempt >= 20) break;
      ::Sleep(50);
    }
  }
  ::DeleteFileW(temp.c_str());
  ::SetLastError(error);
  return false;
}

bool DeleteFileAt(const std::string& path) { return ::DeleteFileW(win32::Widen(path).c_str()) != 0; }

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path, bool writeThrough) {
  Close();
  // With append access but no general write access, the system puts each write at the current end
  // of the file, so no seek is needed even if others append too.
  HANDLE file = ::CreateFileW(win32::Widen(path).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | (writeThrough ? FILE_FLAG_WRITE_THROUGH : 0),
                              nullptr);
  // A failed open is not stored: INVALID_HANDLE_VALUE is not null and would make the object look
  // open.
  if (file == INVALID_HANDLE_VALUE) return false;
  m_Handle = file;
  return true;
}

bool AppendFile::Write(std::string_view bytes, std::size_t* written) {
  std::size_t done = 0;
  bool ok = false;
  if (m_Handle) {
    ok = WriteAll(static_cast<HANDLE>(m_Handle), bytes, done);
  } else {
    ::SetLastError(ERROR_INVALID_HANDLE);
  }
  // Set on failure as well, so the caller learns how many bytes were written before the error.
  if (written) *written = done;
  return ok;
}

// Waits until the system's cached data for this file is on disk, which can be slow. Without an
// open file it does nothing.
void AppendFile::Flush() {
  if (m_Handle) ::FlushFileBuffers(static_cast<HANDLE>(m_Handle));
}

void AppendFile::Close() {
  if (!m_Handle) return;
  ::CloseHandle(static_cast<HANDLE>(m_Handle));
  m_Handle = nullptr;
}


bool GetFileSizeAt(const std::string& path, std::uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // Joins the two halves of the size; a high part of 1 with a low part of 0 is 4 GiB.
  size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool ReadOnlyFile::Open(const std::string& path) {
  Close();
  HANDLE file = ::CreateFileW(win32::Widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  m_Handle = file;
  return true;
}

// Moving beyond the end is not an error; a following Read of one or more bytes then returns false
// with an empty string.
bool ReadOnlyFile::Seek(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return m_Handle && ::SetFilePointerEx(static_cast<HANDLE>(m_Handle), to, nullptr, FILE_BEGIN);
}

// Reads from the current position, and true means that all count bytes arrived. A short result may
// come from the end of the file or from an error; bytes holds what was read in both cases.
bool ReadOnlyFile::Read(std::size_t count, std::string& bytes) {
  bytes.resize(count);
  std::size_t done = 0;
  while (m_Handle && done < count) {
    DWORD chunk = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1 << 24));
    if (!::ReadFile(static_cast<HANDLE>(m_Handle), bytes.data() + done, want, &chunk, nullptr) || chunk == 0) break;
    done += chunk;
  }
  bytes.resize(done);
  return done == count;
}

void ReadOnlyFile::Close() {
  if (m_Handle) ::CloseHandle(static_cast<HANDLE>(m_Handle));
  m_Handle = nullptr;
}

// No path with a single leading slash is added here, unlike on POSIX, since on Windows such a path
// still depends on the current drive.
bool IsFullPath(std::string_view path) { return IsDriveOrSharePath(path); }

}  // namespace kv::sys
