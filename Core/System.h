#pragma once
// What the framework needs of the operating system, by function. Declared here; implemented for
// Win32 in Win32Toolbox/CoreBackend/SystemWin32.cpp and for POSIX (native unit tests) in
// Win32Toolbox/CoreBackend/SystemPosix.cpp, both compiled into the core library.
// Paths are UTF-8; on POSIX backslashes are taken as separators.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/UniqueResource.h"

namespace kv {

// An opaque window handle (HWND on Win32).
using WindowHandle = void*;

namespace sys {
// Closes a kernel handle of the system (CloseHandle on Win32; nothing on POSIX).
void CloseKernelHandle(void* handle);
}  // namespace sys

// A kernel handle (process, file, mutex, event, ...); both null and the system's "invalid"
// value (all bits set) mean none.
struct KernelHandleTraits {
  using Handle = void*;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr && handle != reinterpret_cast<Handle>(~std::uintptr_t{0}); }
  static void Close(Handle handle) { sys::CloseKernelHandle(handle); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

namespace sys {

std::uint64_t GetSystemTimeUtc();  // 100-ns units since 1601, most precise clock
std::uint32_t GetCurrentProcessId();
std::uint64_t GetCurrentThreadId();
std::string GetExecutablePath();  // empty when it cannot be read
std::string GetCurrentFolder();   // the working folder; empty when it cannot be read
void SleepMs(unsigned milliseconds);
[[noreturn]] void TerminateCurrentProcess(int code);
std::uint32_t GetLastErrorCode();
std::string GetErrorText(std::uint32_t code);  // the system's message text for an error code
void SetConsoleTitleText(const std::string& title);

// Files
// True for a path that starts at a drive ("C:\\...") or a network share ("\\\\server\\share").
inline bool IsDriveOrSharePath(std::string_view path) {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && separator(path[2])) return true;
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}
// True for a full path: a drive ("C:\\...") or a network share ("\\\\server\\share"); the POSIX
// backend also takes a path from the file system's root ("/tmp/x").
bool IsFullPath(std::string_view path);
std::uint64_t GetFileWriteTime(const std::string& path);  // 0 when missing
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
[[nodiscard]] bool CreateSingleFolder(const std::string& path, std::uint32_t& error);  // parent must exist
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& bytes);
// Opens or creates the file, truncates it and writes the bytes; false when it cannot be opened
// or not every byte could be written (a full disk), or closing it fails.
[[nodiscard]] bool WriteFileBytes(const std::string& path, std::string_view bytes);
// Writes a sibling temporary file and moves it over `path` in one step, so that a crash never
// leaves a half-written file behind. False, with the target unchanged, when any step fails.
[[nodiscard]] bool ReplaceFileBytes(const std::string& path, std::string_view bytes);
[[nodiscard]] bool DeleteFileAt(const std::string& path);

// A file opened for appending, optionally with writes going straight through to the disk.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  [[nodiscard]] bool Open(const std::string& path, bool writeThrough);
  // Appends the bytes; false when not all of them were written (the system's error code is
  // then GetLastErrorCode()). `written`, when given, receives how many were.
  [[nodiscard]] bool Write(std::string_view bytes, std::size_t* written = nullptr);
  void Flush();
  void Close();
  bool IsOpen() const { return m_Handle != nullptr; }

 private:
  void* m_Handle = nullptr;
};


// Files and folders, as the log monitor, the mod list and the backups use them.
// The size of a file in bytes; false when it is missing or cannot be read.
[[nodiscard]] bool GetFileSizeAt(const std::string& path, std::uint64_t& size);

// A file opened for reading, shared with writers (the game server keeps writing its log).
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  [[nodiscard]] bool Open(const std::string& path);
  [[nodiscard]] bool Seek(std::uint64_t offset);
  // Reads exactly `count` bytes into `bytes` (replacing its content); false when fewer came.
  [[nodiscard]] bool Read(std::size_t count, std::string& bytes);
  void Close();

 private:
  void* m_Handle = nullptr;
};


}  // namespace sys
}  // namespace kv
