// POSIX implementation of the operating-system functions, for the native unit-test build.
#include "Core/System.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kv::sys {

// Implements time, process, path and file functions on POSIX calls, with errno as the error code.
// File paths pass through Native first, so callers may use backslashes as on Windows. Times are
// returned as 100 ns ticks in the FILETIME scale, which keeps them comparable with each other.
// Writing goes through the shared WriteAll loop, either in place, by replacing the whole file, or
// through an open AppendFile. AppendFile and ReadOnlyFile keep their descriptor inside a pointer
// member, where null means closed.
void CloseKernelHandle(void*) {}

namespace {
// Turns logs\a.txt into logs/a.txt. A file whose name really contains a backslash can therefore
// not be reached.
std::string Native(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Writes every byte; false (with errno set) when a write fails or stops short. `done` receives
// how many bytes were written.
bool WriteAll(int fd, std::string_view bytes, std::size_t& done) {
  done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal that arrives before anything was written is no failure, so the same piece is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied; going on instead could loop forever.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

std::uint64_t GetSystemTimeUtc() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Nanoseconds divided by 100 give the ticks since 1970.
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
  // Moves the start from 1970 to the 1601 origin of FILETIME: seconds between the two times
  // 10'000'000 ticks per second. The Unix time 0 becomes 116444736000000000.
  return static_cast<std::uint64_t>(ticks) + 11'644'473'600ULL * 10'000'000ULL;
}

std::uint32_t GetCurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }
// The kernel's thread number, as shown by system tools, not the pthread_t value.
std::uint64_t GetCurrentThreadId() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

std::string GetExecutablePath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the string is built from the returned length.
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string GetCurrentFolder() {
  // The error_code form keeps current_path from throwing, for example when the folder has been
  // deleted; the result is then empty.
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

void SleepMs(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
// Ends at once, without static destructors, atexit handlers or flushing of stdio buffers.
void TerminateCurrentProcess(int code) { std::_Exit(code); }
std::uint32_t GetLastErrorCode() { return static_cast<std::uint32_t>(errno); }
std::string GetErrorText(std::uint32_t code) { return std::strerror(static_cast<int>(code)); }
void SetConsoleTitleText(const std::string&) {}

// Uses the same scale as GetSystemTimeUtc, so the two can be subtracted. 0 means missing,
// unreadable or not a regular file.
std::uint64_t GetFileWriteTime(const std::string& path) {
  struct stat st {};
  if (::stat(Native(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const std::uint64_t ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ULL +
                           static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return ns / 100 + 11'644'473'600ULL * 10'000'000ULL;
}

// stat follows symbolic links, so a link to a regular file counts, while a broken link does not.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one level only; a missing parent fails with ENOENT and an existing folder with EEXIST.
// error is written only on failure.
bool CreateSingleFolder(const std::string& path, std::uint32_t& error) {
  if (::mkdir(Native(path).c_str(), 0777) == 0) return true;
  error = static_cast<std::uint32_t>(errno);
  return false;
}

// If the file cannot be opened, bytes keeps its old content.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(Native(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes in place: the old content is gone as soon as the open succeeds, so a failed write leaves
// a partial file. ReplaceFileBytes avoids that.
bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  const int fd = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  const bool written = WriteAll(fd, bytes, done);
  // close may change errno, so the write's error is saved and restored afterwards.
  const int error = errno;
  const bool closed = ::close(fd) == 0;
  if (!written) errno = error;
  return written && closed;
}

// Writes a temporary file beside the target and renames it over the target. Readers see either the
// old or the new content, never a half-written file.
bool ReplaceFileBytes(const std::string& path, std::string_view bytes) {
  std::string target = Native(path);
  // Replace the file a symbolic link points to, not the link itself.
  struct stat linkInfo {};
  if (::lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  // Unique per process and call, so that two writers of one file never share a temporary file.
  static std::atomic<unsigned> counter{0};
  // Keeping the temporary file in the target's folder puts both on one file system, which rename
  // requires.
  const std::string temp = target + ".tmp" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  // The replacement keeps the permissions of the file it replaces (a settings file holding
  // passwords stays private).
  struct stat targetInfo {};
  if (::stat(target.c_str(), &targetInfo) == 0 && S_ISREG(targetInfo.st_mode))
    ok = ::fchmod(fd, targetInfo.st_mode & 07777) == 0;
  std::size_t done = 0;
  ok = ok && WriteAll(fd, bytes, done);
  // The data must be on disk before the rename; otherwise a crash could leave the new name with
  // incomplete content.
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that it runs even after an earlier failure.
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    // unlink could overwrite the error that the caller should see.
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  // Make the rename itself durable.
  const std::size_t slash = target.rfind('/');
  // Three cases: a.txt gives ".", /a.txt gives "/", and /etc/a.txt gives /etc.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing here is not reported, since the new content is already in place.
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

bool DeleteFileAt(const std::string& path) { return ::unlink(Native(path).c_str()) == 0; }

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path, bool writeThrough) {
  Close();
  const int fd = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | (writeThrough ? O_DSYNC : 0), 0666);
  if (fd < 0) return false;
  // Stores the descriptor plus one, because descriptor 0 is valid and would otherwise look like
  // the null of a closed file.
  m_Handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
  return true;
}

// written may be null; otherwise it gets the count even on failure, so a caller can tell how much
// of the record reached the file.
bool AppendFile::Write(std::string_view bytes, std::size_t* written) {
  std::size_t done = 0;
  bool ok = false;
  if (m_Handle) {
    ok = WriteAll(static_cast<int>(reinterpret_cast<std::intptr_t>(m_Handle) - 1), bytes, done);
  } else {
    errno = EBADF;
  }
  if (written) *written = done;
  return ok;
}

// Write keeps no buffer in the process, so there is nothing to hand over. Waiting for the disk is
// chosen in Open through writeThrough.
void AppendFile::Flush() {}

void AppendFile::Close() {
  if (!m_Handle) return;
  ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(m_Handle) - 1));
  m_Handle = nullptr;
}


// Folders are refused; size is set only on success.
bool GetFileSizeAt(const std::string& path, std::uint64_t& size) {
  struct stat info {};
  if (::stat(Native(path).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool ReadOnlyFile::Open(const std::string& path) {
  Close();
  const int fd = ::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  m_Handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
  return true;
}

bool ReadOnlyFile::Seek(std::uint64_t offset) {
  if (!m_Handle) return false;
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(m_Handle) - 1);
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// True only if exactly count bytes were read. At the end of the file bytes is shortened to what
// was there: asking for 100 with 30 left gives 30 bytes and false.
bool ReadOnlyFile::Read(std::size_t count, std::string& bytes) {
  bytes.resize(count);
  std::size_t done = 0;
  if (m_Handle) {
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(m_Handle) - 1);
    while (done < count) {
      const ssize_t n = ::read(fd, bytes.data() + done, count - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  bytes.resize(done);
  return done == count;
}

void ReadOnlyFile::Close() {
  if (!m_Handle) return;
  ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(m_Handle) - 1));
  m_Handle = nullptr;
}


// Besides drive and share paths, it accepts a single leading slash followed by a name: /srv passes
// this test, while / alone and //host do not.
bool IsFullPath(std::string_view path) {
  return IsDriveOrSharePath(path) || (path.size() >= 2 && path[0] == '/' && path[1] != '/' && path[1] != '\\');
}

}  // namespace kv::sys
