#pragma once
// The operating system, by function. Declared once here; implemented for Win32 in
// Win32Toolbox/System.cpp and for POSIX (native unit tests) in Core/Posix/System.cpp.
// Paths are UTF-8; on POSIX backslashes are taken as separators.

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// An opaque window handle (HWND on Win32).
using WindowHandle = void*;

namespace sys {

std::uint64_t GetSystemTimeUtc();  // 100-ns units since 1601, most precise clock
std::uint32_t GetCurrentProcessId();
std::uint64_t GetCurrentThreadId();
std::string GetExecutablePath();  // empty when it cannot be read
void SleepMs(unsigned milliseconds);
[[noreturn]] void TerminateCurrentProcess(int code);
std::uint32_t GetLastErrorCode();
std::string GetErrorText(std::uint32_t code);  // the system's message text for an error code
void SetConsoleTitleText(const std::string& title);
// The process's and the system's processor masks (0 when unknown).
bool GetAffinityMasks(std::uint64_t& processMask, std::uint64_t& systemMask);

// Files
std::uint64_t GetFileWriteTime(const std::string& path);  // 0 when missing
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
bool CreateSingleFolder(const std::string& path, std::uint32_t& error);  // parent must exist
bool ReadWholeFile(const std::string& path, std::string& bytes);
// Opens or creates the file and truncates it; returns false when it cannot be opened.
bool WriteFileBytes(const std::string& path, std::string_view bytes);
// Writes a sibling temporary file and moves it over `path` in one step, so that a crash never
// leaves a half-written file behind.
bool ReplaceFileBytes(const std::string& path, std::string_view bytes);
bool DeleteFileAt(const std::string& path);

// A file opened for appending, optionally with writes going straight through to the disk.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  bool Open(const std::string& path, bool writeThrough);
  void Write(std::string_view bytes);
  void Flush();
  void Close();
  bool IsOpen() const { return m_Handle != nullptr; }

 private:
  void* m_Handle = nullptr;
};

// A named mutex created initially owned. Create fails (false) when the system reports any
// error, including that the name already exists (error code in `error`).
class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  bool Create(const std::string& name, std::uint32_t& error);
  void Close();
  bool IsHeld() const { return m_Handle != nullptr; }

 private:
  void* m_Handle = nullptr;
};

// Message boxes. Flags and answers are the Win32 values.
namespace mb {
inline constexpr unsigned kOk = 0x0, kOkCancel = 0x1, kYesNo = 0x4;
inline constexpr unsigned kIconError = 0x10, kIconQuestion = 0x20, kIconWarning = 0x30,
                          kIconInformation = 0x40;
inline constexpr unsigned kDefaultButton2 = 0x100, kDefaultButton3 = 0x200;
inline constexpr int kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7;
}  // namespace mb

// Shows a modal Unicode message box; 0 and `error` set when it could not be shown.
int ShowNativeMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                         unsigned flags, std::uint32_t& error);
// The calling thread's top-level window, or null.
WindowHandle GetThreadTopWindow();
WindowHandle GetActiveWindowOfThread();

// Files and folders, as the log monitor, the mod list and the backups use them.
// The size of a file in bytes; false when it is missing or cannot be read.
bool GetFileSizeAt(const std::string& path, std::uint64_t& size);
// True when the file exists and cannot be written (the read-only attribute; on POSIX no write
// permission).
bool IsFileReadOnly(const std::string& path);
// Copies a file, replacing an existing destination; the destination's folder must exist.
bool CopyFileReplacing(const std::string& from, const std::string& to);
// Deletes a folder with everything in it: files first, then sub-folders, then the folder.
bool DeleteFolderTree(const std::string& path);

// A file opened for reading, shared with writers (the game server keeps writing its log).
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  bool Open(const std::string& path);
  bool Seek(std::uint64_t offset);
  // Reads exactly `count` bytes into `bytes` (replacing its content); false when fewer came.
  bool Read(std::size_t count, std::string& bytes);
  void Close();

 private:
  void* m_Handle = nullptr;
};

// Runs a program through the shell with the default verb, shown normally, without a working
// folder, and waits without a time limit until its process has ended. False (and `error`) when
// it cannot be started.
bool ShellExecuteAndWait(WindowHandle owner, const std::string& program, const std::string& parameters,
                         std::uint32_t& error);

}  // namespace sys
}  // namespace kv
