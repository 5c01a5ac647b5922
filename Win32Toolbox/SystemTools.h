#pragma once
// System tools the program uses beyond what the framework needs: processor masks, the named
// mutex of the single instance, native message boxes, file copies and folder deletion, and the
// shell with a wait. Implemented for Win32 in SystemToolsWin32.cpp and as stand-ins for the
// native unit-test build in SystemToolsPosix.cpp.

#include <cstdint>
#include <string>

#include "Core/System.h"

namespace kv::sys {

// The process's and the system's processor masks (0 when unknown).
bool GetAffinityMasks(std::uint64_t& processMask, std::uint64_t& systemMask);

// A named mutex created initially owned. Create fails (false) when the system reports any
// error, including that the name already exists (error code in `error`).
class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  [[nodiscard]] bool Create(const std::string& name, std::uint32_t& error);
  void Close();
  bool IsHeld() const { return m_Handle.valid(); }

 private:
  UniqueHandle m_Handle;
};

// Message boxes. Flags and answers are the Win32 values.
namespace mb {
inline constexpr unsigned kOk = 0x0, kOkCancel = 0x1, kYesNoCancel = 0x3, kYesNo = 0x4;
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

// True when the file exists and cannot be written (the read-only attribute; on POSIX no write
// permission).
bool IsFileReadOnly(const std::string& path);
// Copies a file, replacing an existing destination; the destination's folder must exist.
bool CopyFileReplacing(const std::string& from, const std::string& to);
// Moves (renames) a file, replacing an existing destination, also to another drive; the
// destination's folder must exist. False when the file is not moved.
bool MoveFileReplacing(const std::string& from, const std::string& to);
// Deletes a folder with everything in it: files first, then sub-folders, then the folder. A
// junction or symbolic link, inside the folder or as `path` itself, is deleted as a link: what
// it points to is never entered. False when anything could not be deleted (or nothing is there).
bool DeleteFolderTree(const std::string& path);
// Gives a folder another name in the same parent folder (or moves it on the same volume); false
// when it cannot be renamed or the new name exists.
[[nodiscard]] bool RenameFolder(const std::string& from, const std::string& to);

// How a program run through the shell ended.
struct ShellRun {
  bool started = false;   // the shell started it
  bool timedOut = false;  // it was still running at the time limit and was ended
  std::uint32_t error = 0;  // why it could not be started
};
inline constexpr unsigned kNoTimeLimit = 0xFFFFFFFFu;

// Runs a program through the shell with the default verb, shown normally, without a working
// folder, and waits until its process has ended, at most `timeLimitMs` (kNoTimeLimit: no limit);
// a process still running then is terminated.
ShellRun ShellExecuteAndWait(WindowHandle owner, const std::string& program, const std::string& parameters,
                             unsigned timeLimitMs);

}  // namespace kv::sys
