// Folder walks and directory links with the Win32 backend: trimming a backup day, searching a
// day for a database and the installed-file search never enter a junction or a directory
// symbolic link, and deleting one deletes the link, never what it points to.
//
// The link is made the first way that works here: a directory symbolic link, a junction set
// through its reparse point, "mklink /J", and under Wine (which makes none of these: the
// symbolic link call reports success and makes nothing, setting a reparse point is not
// supported, and mklink fails) a symbolic link of the host system, which Wine lists as a
// directory reparse point as Windows lists a junction.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "Core/Time/Clock.h"
#include "IoTestSupport.h"
#include "Tools/Hostwarden/Installation/InstallationProbe.h"
#include "Tools/Hostwarden/Backups/ServerBackup.h"
#include "Win32Toolbox/FolderSearch.h"
#include "Win32Toolbox/SystemTools.h"
#include "Win32Toolbox/Wide.h"

namespace {

namespace fs = std::filesystem;
using kv::win32::Narrow;
using kv::win32::Widen;

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool IsDirectoryLink(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Runs a program and waits until `done` holds (at most 10 s) or the program has ended. Wine starts a host program
// without a handle that can be waited on, so the wait watches the program's effect.
template <typename Done>
bool RunUntil(const std::wstring& application, std::wstring commandLine, Done done) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(application.empty() ? nullptr : application.c_str(), commandLine.data(), nullptr, nullptr,
                        FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
    return false;
  const ULONGLONG deadline = ::GetTickCount64() + 10000;
  while (!done() && ::GetTickCount64() < deadline) {
    const DWORD wait = ::WaitForSingleObject(info.hProcess, 50);
    if (wait == WAIT_OBJECT_0) break;  // it has ended: what it did is there now, or never
    if (wait == WAIT_FAILED) ::Sleep(50);
  }
  if (::WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(info.hProcess, 1);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return done();
}

bool BySymbolicLink(const std::wstring& link, const std::wstring& target) {
  if (::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    return true;
  return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
}

// The mount-point form of the reparse data (the system's header for it is the driver kit's).
struct MountPointData {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
  WCHAR names[2 * MAX_PATH + 8];
};

bool ByJunction(const std::wstring& link, const std::wstring& target) {
  const std::wstring substitute = L"\\??\\" + target;
  if (substitute.size() + target.size() + 2 > 2 * MAX_PATH + 8) return false;
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE handle = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool ok = false;
  if (handle != INVALID_HANDLE_VALUE) {
    MountPointData data{};
    data.tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(data.names, substitute.c_str(), (substitute.size() + 1) * sizeof(WCHAR));
    std::memcpy(data.names + substitute.size() + 1, target.c_str(), (target.size() + 1) * sizeof(WCHAR));
    data.substituteLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    data.printOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(WCHAR));
    data.printLength = static_cast<WORD>(target.size() * sizeof(WCHAR));
    data.dataLength = static_cast<WORD>(4 * sizeof(WORD) + (substitute.size() + target.size() + 2) * sizeof(WCHAR));
    DWORD returned = 0;
    ok = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &data, data.dataLength + 8, nullptr, 0, &returned,
                           nullptr) != 0;
    ::CloseHandle(handle);
  }
  if (!ok) ::RemoveDirectoryW(link.c_str());
  return ok;
}

bool ByMklink(const std::wstring& link, const std::wstring& target) {
  return RunUntil({}, L"cmd.exe /c mklink /J \"" + link + L"\" \"" + target + L"\"",
                  [&] { return IsDirectoryLink(link); });
}

// Under Wine: the host's "ln -s", with the host's names of both paths.
std::string UnixName(const std::wstring& path) {
  using UnixNameFn = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixNameFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = unixName ? unixName(path.c_str()) : nullptr;
  if (!name) return {};
  std::string text = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return text;
}

bool ByHostLink(const std::wstring& link, const std::wstring& target) {
  if (!UnderWine()) return false;
  const std::string unixLink = UnixName(link), unixTarget = UnixName(target);
  if (unixLink.empty() || unixTarget.empty()) return false;
  return RunUntil(L"Z:\\bin\\ln", L"ln -s \"" + Widen(unixTarget) + L"\" \"" + Widen(unixLink) + L"\"",
                  [&] { return IsDirectoryLink(link); });
}

// Makes a directory link at `link` to the folder `target`; the way that worked, or empty.
std::string MakeDirectoryLink(const fs::path& link, const fs::path& target) {
  const struct {
    const char* name;
    bool (*make)(const std::wstring&, const std::wstring&);
  } ways[] = {{"directory symbolic link", BySymbolicLink},
              {"junction", ByJunction},
              {"mklink /J", ByMklink},
              {"host symbolic link under Wine", ByHostLink}};
  for (const auto& way : ways) {
    if (way.make(link.wstring(), target.wstring()) && IsDirectoryLink(link.wstring())) return way.name;
  }
  return {};
}

kv::DateTime At(int year, int month, int day) {
  kv::CalendarTime c;
  c.year = year, c.month = month, c.day = day, c.hour = 12;
  return kv::FromUtcCalendar(c);
}

class FolderLinksTest : public ::testing::Test {
 protected:
  FolderLinksTest() {
    std::random_device seed;
    for (;;) {
      m_Root = fs::temp_directory_path() / ("hw-links-" + std::to_string(seed()));
      if (fs::create_directory(m_Root)) break;
    }
  }
  ~FolderLinksTest() override {
    // The host's links are removed by the host (Wine cannot delete a link it did not make);
    // elsewhere by the deletion under test, which never enters a link.
    const std::string unixRoot = UnderWine() ? UnixName(m_Root.wstring()) : std::string();
    if (!unixRoot.empty() && unixRoot.find("/hw-links-") != std::string::npos)
      RunUntil(L"Z:\\bin\\rm", L"rm -rf \"" + Widen(unixRoot) + L"\"",
               [&] { return ::GetFileAttributesW(m_Root.wstring().c_str()) == INVALID_FILE_ATTRIBUTES; });
    else
      kv::sys::DeleteFolderTree(Path(""));
  }

  // The UTF-8 path of `relative` (backslashes) inside the scratch folder.
  std::string Path(const std::string& relative) const { return Narrow((m_Root / Widen(relative)).wstring()); }
  void Put(const std::string& relative, const std::string& bytes) const {
    const fs::path file = m_Root / Widen(relative);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& relative) const {
    std::ifstream in(m_Root / Widen(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& relative) const {
    return ::GetFileAttributesW(Widen(Path(relative)).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // A directory link inside the scratch folder; false when this system cannot make one.
  bool Link(const std::string& link, const std::string& target) {
    fs::create_directories((m_Root / Widen(link)).parent_path());
    const std::string way = MakeDirectoryLink(m_Root / Widen(link), m_Root / Widen(target));
    if (way.empty()) return false;
    RecordProperty("link", way);
    std::cout << "directory link made as: " << way << "\n";
    return true;
  }

 private:
  fs::path m_Root;
  hwtest::LogCapture m_Log;
};

#define LINK_OR_SKIP(link, target) \
  if (!Link(link, target)) GTEST_SKIP() << "no junction or directory link can be made here"

TEST_F(FolderLinksTest, ListingMarksALinkAsALink) {
  Put("Target\\file.txt", "t");
  LINK_OR_SKIP("Link", "Target");
  for (const kv::win32::FolderEntry& entry : kv::win32::ListFolder(Path(""), "*")) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(entry.isFolder);
    EXPECT_EQ(entry.isLink, entry.name == "Link");
  }
  kv::win32::FolderEntry self;
  ASSERT_TRUE(kv::win32::GetFolderEntry(Path("Link\\"), self));
  EXPECT_TRUE(self.isLink);
  EXPECT_TRUE(self.isFolder);
  ASSERT_TRUE(kv::win32::GetFolderEntry(Path("Target"), self));
  EXPECT_FALSE(self.isLink);
}

// A backup day holding a link to the live saves, and a link to the day itself: trimming it
// deletes the day's own files and leaves every file of the saves.
TEST_F(FolderLinksTest, TrimmingADayLeavesTheFilesALinkInsideItPointsTo) {
  Put("Saves\\live.db", "live");
  Put("Saves\\Config\\Game.ini", "ini");
  Put("Backups\\2024.03.01\\10.00.00\\game.db", "old");
  Put("Backups\\2024.03.09\\10.00.00\\game.db", "new");
  LINK_OR_SKIP("Backups\\2024.03.01\\10.00.00\\Saves", "Saves");
  LINK_OR_SKIP("Backups\\2024.03.01\\Loop", "Backups\\2024.03.01");
  const std::vector<std::string> deleted = hw::TrimBackups(Path("Backups\\"), 1, At(2024, 3, 9));
  EXPECT_EQ(deleted, std::vector<std::string>{Path("Backups\\2024.03.01")});
  EXPECT_EQ(Get("Saves\\live.db"), "live");
  EXPECT_EQ(Get("Saves\\Config\\Game.ini"), "ini");
  EXPECT_FALSE(Exists("Backups\\2024.03.01\\10.00.00\\game.db"));
  EXPECT_TRUE(Exists("Backups\\2024.03.09\\10.00.00\\game.db"));
  // Windows deletes the links and so the whole day; Wine cannot delete a host link.
  if (!UnderWine()) {
    EXPECT_FALSE(Exists("Backups\\2024.03.01"));
  }
}

TEST_F(FolderLinksTest, DeletingALinkLeavesItsTarget) {
  Put("Target\\file.txt", "t");
  LINK_OR_SKIP("Link", "Target");
  const bool deleted = kv::sys::DeleteFolderTree(Path("Link"));
  EXPECT_EQ(Get("Target\\file.txt"), "t");
  if (!UnderWine()) {
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(Exists("Link"));
  }
}

TEST_F(FolderLinksTest, ADatabaseBehindALinkMakesNoBackupDay) {
  Put("Saves\\live.db", "live");
  Put("Backups\\2024.03.01\\10.00.00\\Game.ini", "ini");
  LINK_OR_SKIP("Backups\\2024.03.01\\10.00.00\\Saves", "Saves");
  LINK_OR_SKIP("Backups\\2024.03.02", "Saves");
  EXPECT_FALSE(hw::FolderHoldsDatabase(Path("Backups\\2024.03.01")));
  EXPECT_TRUE(hw::ListBackupDays(Path("Backups\\"), At(2024, 3, 9)).empty());
}

TEST_F(FolderLinksTest, InstalledFileSearchDoesNotEnterLinks) {
  const std::string serverFolder = Path("Server\\");
  Put("Elsewhere\\Kelvane.dll", "another installation");
  Put("Server\\TarvokSandbox\\Binaries\\readme.txt", "r");
  LINK_OR_SKIP("Server\\TarvokSandbox\\Binaries\\Other", "Elsewhere");
  LINK_OR_SKIP("Server\\TarvokSandbox\\Binaries\\Up", "Server\\TarvokSandbox");
  std::string found;
  EXPECT_FALSE(hw::FindInstalledFile(found, serverFolder + "TarvokSandbox", "Kelvane.dll"));
  Put("Server\\TarvokSandbox\\Binaries\\Win64\\Kelvane.dll", "own");
  ASSERT_TRUE(hw::FindInstalledFile(found, serverFolder + "TarvokSandbox", "Kelvane.dll"));
  EXPECT_EQ(found, Path("Server\\TarvokSandbox\\Binaries\\Win64\\Kelvane.dll"));
}

}  // namespace
