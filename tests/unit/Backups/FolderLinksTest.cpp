// Folder walks and symbolic links: deleting a backup day, searching a day for a database and
// the installed-file search never go through a link, and deleting a link deletes the link only.
// Here with the POSIX backend's symbolic links; tests/win32 shows the same with the Win32 one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Core/Time/Clock.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Installation/InstallationProbe.h"
#include "Tools/Hostwarden/Backups/ServerBackup.h"
#include "Win32Toolbox/FolderSearch.h"
#include "Win32Toolbox/SystemTools.h"

namespace {

namespace fs = std::filesystem;
using hwtest::Exists;
using hwtest::PutFileAt;
using hwtest::SystemPath;

kv::DateTime At(int year, int month, int day) {
  kv::CalendarTime c;
  c.year = year, c.month = month, c.day = day, c.hour = 12;
  return kv::FromUtcCalendar(c);
}

struct FolderLinks : ::testing::Test {
  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;

  // Makes a directory symbolic link at `link` to `target`; false where none can be made from
  // here (Wine reports success for a link it never makes: tests/win32 covers Windows).
  static bool Link(const std::string& link, const std::string& target) {
    std::error_code error;
    fs::create_directory_symlink(SystemPath(target), SystemPath(link), error);
    return !error && fs::is_symlink(fs::symlink_status(SystemPath(link), error));
  }
};

#define LINK_OR_SKIP(link, target) \
  if (!Link(link, target)) GTEST_SKIP() << "no directory symbolic link can be made here"

TEST_F(FolderLinks, ListingTellsLinksFromFolders) {
  PutFileAt(folder / "Target\\file.txt", "t");
  LINK_OR_SKIP(folder / "Link", folder / "Target");
  LINK_OR_SKIP(folder / "Dangling", folder / "Missing");
  int seen = 0;
  for (const kv::win32::FolderEntry& entry : kv::win32::ListFolder(folder / "", "*")) {
    SCOPED_TRACE(entry.name);
    if (entry.name == "Target") {
      EXPECT_TRUE(entry.IsFolderToEnter());
    } else if (entry.name == "Link") {
      EXPECT_TRUE(entry.isFolder);
      EXPECT_TRUE(entry.isLink);
      EXPECT_FALSE(entry.IsFolderToEnter());
    } else {
      EXPECT_EQ(entry.name, "Dangling");
      EXPECT_TRUE(entry.isLink);
      EXPECT_FALSE(entry.isFolder);
    }
    ++seen;
  }
  EXPECT_EQ(seen, 3);
  kv::win32::FolderEntry self;
  ASSERT_TRUE(kv::win32::GetFolderEntry(folder / "Link\\", self));
  EXPECT_EQ(self.name, "Link");
  EXPECT_TRUE(self.isLink);
  ASSERT_TRUE(kv::win32::GetFolderEntry(folder / "Target", self));
  EXPECT_FALSE(self.isLink);
  EXPECT_FALSE(kv::win32::GetFolderEntry(folder / "Missing", self));
}

// Trimming a day that holds a link to a folder elsewhere deletes the day and the link, and
// leaves every file of the folder the link points to.
TEST_F(FolderLinks, DeletingABackupDayLeavesWhatALinkInsideItPointsTo) {
  const std::string root = folder / "Backups\\";
  PutFileAt(folder / "Saves\\live.db", "live");
  PutFileAt(folder / "Saves\\Config\\Game.ini", "ini");
  PutFileAt(root + "2024.03.01\\10.00.00\\game.db", "old");
  PutFileAt(root + "2024.03.09\\10.00.00\\game.db", "new");
  LINK_OR_SKIP(root + "2024.03.01\\10.00.00\\Saves", folder / "Saves");
  LINK_OR_SKIP(root + "2024.03.01\\Loop", root + "2024.03.01");  // a link to its own parent
  const std::vector<std::string> deleted = hw::TrimBackups(root, 1, At(2024, 3, 9));
  EXPECT_EQ(deleted, std::vector<std::string>{root + "2024.03.01"});
  EXPECT_FALSE(fs::exists(fs::symlink_status(SystemPath(root + "2024.03.01"))));
  EXPECT_EQ(hwtest::GetFileAt(folder / "Saves\\live.db"), "live");
  EXPECT_EQ(hwtest::GetFileAt(folder / "Saves\\Config\\Game.ini"), "ini");
}

// A link given to the deletion is deleted as a link.
TEST_F(FolderLinks, DeletingALinkDeletesTheLinkOnly) {
  PutFileAt(folder / "Target\\file.txt", "t");
  LINK_OR_SKIP(folder / "Link", folder / "Target");
  EXPECT_TRUE(kv::sys::DeleteFolderTree(folder / "Link\\"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(SystemPath(folder / "Link"))));
  EXPECT_EQ(hwtest::GetFileAt(folder / "Target\\file.txt"), "t");
  EXPECT_FALSE(kv::sys::DeleteFolderTree(folder / "Link"));  // nothing there any more
}

// A database reachable only through a link does not make a folder a backup day.
TEST_F(FolderLinks, ADatabaseBehindALinkDoesNotCount) {
  const std::string root = folder / "Backups\\";
  PutFileAt(folder / "Saves\\live.db", "live");
  PutFileAt(root + "2024.03.01\\10.00.00\\Game.ini", "ini");
  LINK_OR_SKIP(root + "2024.03.01\\10.00.00\\Saves", folder / "Saves");
  LINK_OR_SKIP(root + "2024.03.02", folder / "Saves");  // a day folder that is itself a link
  EXPECT_FALSE(hw::FolderHoldsDatabase(root + "2024.03.01"));
  EXPECT_TRUE(hw::ListBackupDays(root, At(2024, 3, 9)).empty());
  EXPECT_TRUE(hw::TrimBackups(root, 1, At(2024, 3, 9)).empty());
  EXPECT_TRUE(Exists(root + "2024.03.01\\10.00.00\\Game.ini"));
  EXPECT_EQ(hwtest::GetFileAt(folder / "Saves\\live.db"), "live");
}

// The installed-file search does not look behind links, and a link to a folder above it ends.
TEST_F(FolderLinks, InstalledFileSearchDoesNotFollowLinks) {
  const std::string serverFolder = folder / "Server\\";
  PutFileAt(folder / "Elsewhere\\Kelvane.dll", "other installation");
  PutFileAt(folder / "Server\\TarvokSandbox\\Binaries\\readme.txt", "r");
  LINK_OR_SKIP(folder / "Server\\TarvokSandbox\\Binaries\\Other", folder / "Elsewhere");
  LINK_OR_SKIP(folder / "Server\\TarvokSandbox\\Binaries\\Up", folder / "Server\\TarvokSandbox");
  std::string found;
  EXPECT_FALSE(hw::FindInstalledFile(found, serverFolder + "TarvokSandbox", "Kelvane.dll"));
  EXPECT_EQ(found, "");
  PutFileAt(folder / "Server\\TarvokSandbox\\Binaries\\Win64\\Kelvane.dll", "own");
  ASSERT_TRUE(hw::FindInstalledFile(found, serverFolder + "TarvokSandbox", "Kelvane.dll"));
  EXPECT_EQ(found, folder / "Server\\TarvokSandbox\\Binaries\\Win64\\Kelvane.dll");
}

}  // namespace
