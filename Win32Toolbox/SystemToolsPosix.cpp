// POSIX stand-ins of the system tools, for the native unit-test build.
#include "Win32Toolbox/SystemTools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace kv::sys {

namespace {
std::string Native(const std::string& path) {
  std::string native = path;
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}
}  // namespace

bool GetAffinityMasks(std::uint64_t& processMask, std::uint64_t& systemMask) {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  systemMask = n >= 64 ? ~0ULL : ((1ULL << (n > 0 ? n : 1)) - 1);
  processMask = systemMask;
  return true;
}

// Named mutexes exist per process here: enough for unit tests of the logic around them.
NamedMutex::~NamedMutex() { Close(); }
bool NamedMutex::Create(const std::string&, std::uint32_t& error) {
  error = 0;
  m_Handle.reset(this);  // held; closing it does nothing here
  return true;
}
void NamedMutex::Close() { m_Handle.reset(); }

int ShowNativeMessageBox(WindowHandle, const std::string&, const std::string&, unsigned,
                         std::uint32_t& error) {
  error = ENOSYS;
  return 0;
}
WindowHandle GetThreadTopWindow() { return nullptr; }
WindowHandle GetActiveWindowOfThread() { return nullptr; }
bool IsFileReadOnly(const std::string& path) {
  // The owner's write permission stands for the read-only attribute (root may write anyway).
  struct stat info {};
  return ::stat(Native(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && !(info.st_mode & S_IWUSR);
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  std::error_code error;
  return std::filesystem::copy_file(Native(from), Native(to), std::filesystem::copy_options::overwrite_existing,
                                    error) &&
         !error;
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
  return ::rename(Native(from).c_str(), Native(to).c_str()) == 0;
}

bool DeleteFolderTree(const std::string& path) {
  std::string native = Native(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty() || native == "/") return false;  // never the whole file system
  std::error_code error;
  // A symbolic link is deleted itself; remove_all never follows the links below the folder.
  const auto own = std::filesystem::symlink_status(native, error);
  if (error) return false;
  if (std::filesystem::is_symlink(own)) return std::filesystem::remove(native, error) && !error;
  if (!std::filesystem::is_directory(own)) return false;
  return std::filesystem::remove_all(native, error) != static_cast<std::uintmax_t>(-1) && !error;
}

bool RenameFolder(const std::string& from, const std::string& to) {
  std::string source = Native(from);
  std::string target = Native(to);
  while (source.size() > 1 && source.back() == '/') source.pop_back();
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  std::error_code error;
  if (std::filesystem::exists(target, error)) return false;
  return ::rename(source.c_str(), target.c_str()) == 0;
}

// No shell here: the native build only runs unit tests, which put their own runner in.
ShellRun ShellExecuteAndWait(WindowHandle, const std::string&, const std::string&, unsigned) {
  ShellRun run;
  run.error = ENOSYS;
  return run;
}


}  // namespace kv::sys
