/*
 * Exercises folder creation and whole-file writing against the real file system. The tests that
 * need a place to write build it in a scratch folder, call the functions in kv, then look at what
 * is on disk through the hwtest helpers. Where logging matters, a capture is started before the
 * call and its lines are filtered by how they begin. The platform split covers a read-only file
 * and a full device on Windows, and open readers, file-size limits, permissions and symbolic links
 * elsewhere. The size-limit tests write from a forked child, which reports back through its exit
 * status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Core/IO/FileTools.h"
#include "Core/System.h"
#include "IoTestSupport.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

using hwtest::GetFile;
using hwtest::PutFile;
using hwtest::ScratchFolder;

// Searching backwards from position 0 can match only at the very start, so this is a prefix test.
// Matches keep their logged order, which lets callers index them by creation step.
std::vector<hwtest::CapturedLine> WithMessage(const std::vector<hwtest::CapturedLine>& lines,
                                              const std::string& start) {
  std::vector<hwtest::CapturedLine> found;
  for (const auto& line : lines)
    if (line.message.rfind(start, 0) == 0) found.push_back(line);
  return found;
}

TEST(FileToolsFolderChain, CreatesEveryMissingLevelOnceAndLogsEach) {
  ScratchFolder scratch;
  hwtest::LogCapture log;
  // Mixed and doubled separators and one trailing separator name the same folder.
  const std::string requested = scratch / "a" + "//b\\/c\\";
  ASSERT_TRUE(kv::CreateFolderChain(requested));
  EXPECT_TRUE(std::filesystem::is_directory(scratch.Path() / "a" / "b" / "c"));

  const auto created = WithMessage(log.Lines(), "INFO: Created directory '");
  // One line for each of a, b and c: the empty pieces between doubled separators must not count as
  // levels.
  ASSERT_EQ(created.size(), 3u);
  EXPECT_EQ(created[0].level, kv::INFO2);
  EXPECT_EQ(created[0].category, kv::e_IOFIle);
  // The last line names the deepest folder, and the path is logged with backslashes whatever
  // separators the caller used. The closing quote in the pattern proves that the trailing
  // separator was dropped.
  EXPECT_NE(created[2].message.find("a\\b\\c'"), std::string::npos) << created[2].message;

  // Existing now: true without creating or logging anything.
  ASSERT_TRUE(kv::CreateFolderChain(scratch / "a/b/c"));
  ASSERT_TRUE(kv::CreateFolderChain(scratch / "a"));
  // The capture still holds the first three lines, so an unchanged count means that the two later
  // calls logged no creation.
  EXPECT_EQ(WithMessage(log.Lines(), "INFO: Created directory '").size(), 3u);
}

TEST(FileToolsFolderChain, RootsAreNeverCreated) {
  hwtest::LogCapture log;
  // Drive roots and the server\share prefix of a network path exist by definition; natively
  // "\\server\share" would otherwise be an attempt to create "/server".
  for (const char* root : {"C:", "C:\\", "c:/", "\\\\server\\share", "//server/share/", "\\\\server",
                           "\\\\?\\C:\\"}) {
    EXPECT_TRUE(kv::CreateFolderChain(root)) << root;
  }
  EXPECT_TRUE(WithMessage(log.Lines(), "INFO: Created").empty());
  EXPECT_TRUE(WithMessage(log.Lines(), "ERROR:").empty());
#ifndef _WIN32
  // Outside Windows "C:" is an ordinary relative name, so a root that was not recognised would
  // show up as a folder in the working directory.
  EXPECT_FALSE(std::filesystem::exists("C:"));
#endif
}

TEST(FileToolsFolderChain, AbsolutePathOfTheTemporaryFolderIsFound) {
  // The system's own absolute form ("/tmp/..." natively, "C:\...\Temp\..." on Windows) must
  // walk up to its root without trying to create it.
  ScratchFolder scratch;
  EXPECT_TRUE(kv::CreateFolderChain(hwtest::ToUtf8(scratch.Path())));
  EXPECT_TRUE(kv::CreateFolderChain(scratch / "x" + "/"));
  EXPECT_TRUE(std::filesystem::is_directory(scratch.Path() / "x"));
}

TEST(FileToolsFolderChain, PathOfThousandBytesIsRefusedBeforeAnythingIsCreated) {
  ScratchFolder scratch;
  std::string path = scratch / "first";
  while (path.size() < kv::kMaxFolderPathBytes) path += "/abcdefgh";
  // The loop adds 9 bytes at a time and may overshoot, so the path is cut to exactly the limit.
  // Refusing it here shows that the limit itself is already too long.
  path.resize(kv::kMaxFolderPathBytes);
  EXPECT_FALSE(kv::CreateFolderChain(path));
  // The first level would be easy to create, so its absence shows that the length is checked
  // before the walk begins.
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "first"));
}

TEST(FileToolsFolderChain, FileInTheWayFailsWithTheSystemsReason) {
  ScratchFolder scratch;
  PutFile(scratch / "blocker", "x");
  hwtest::LogCapture log;
  EXPECT_FALSE(kv::CreateFolderChain(scratch / "blocker/sub/deeper"));
  // Asking about a path below a regular file gives false rather than an exception, because the
  // system reports it as not found.
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "blocker" / "sub"));

  const auto failed = WithMessage(log.Lines(), "ERROR: Failed to create directory '");
  ASSERT_EQ(failed.size(), 1u);  // the parent failed; the child was not attempted
  EXPECT_EQ(failed[0].level, kv::CODEERROR);
  EXPECT_EQ(failed[0].category, kv::e_IOFIle);
  const std::string& text = failed[0].message;
  EXPECT_NE(text.find("blocker': '"), std::string::npos) << text;
  // The separator takes 4 characters and the closing quote 1, so an empty reason would give a size
  // of exactly the found position plus 5. Anything greater means at least one character of reason.
  EXPECT_GT(text.size(), text.find("': '") + 5) << "system message text missing: " << text;
  EXPECT_EQ(text.back(), '\'');
}

TEST(FileToolsWholeFile, CreatesFoldersAndWritesBytesExactly) {
  ScratchFolder scratch;
  // The explicit length of 21 carries the bytes past the embedded zero into the string; without it
  // the text would end after "line2\n".
  const std::string bytes = std::string("line1\r\nline2\n\0binary\xFF", 21);
  ASSERT_TRUE(kv::WriteWholeFile(scratch / "new//deep\\" + "out.txt", bytes));
  EXPECT_EQ(GetFile(scratch / "new/deep/out.txt"), bytes);

  // A shorter content replaces a longer one completely.
  ASSERT_TRUE(kv::WriteWholeFile(scratch / "new/deep/out.txt", "short"));
  EXPECT_EQ(GetFile(scratch / "new/deep/out.txt"), "short");
  ASSERT_TRUE(kv::WriteWholeFile(scratch / "new/deep/out.txt", ""));
  EXPECT_EQ(GetFile(scratch / "new/deep/out.txt"), "");
  EXPECT_EQ(scratch.List("new/deep"), std::vector<std::string>{"out.txt"}) << "temporary file left behind";

  // The old content makes sure that reading an empty file replaces the string instead of leaving
  // it as it was.
  std::string read = "stale";
  ASSERT_TRUE(kv::ReadWholeFile(scratch / "new/deep/out.txt", read));
  EXPECT_EQ(read, "");
  EXPECT_FALSE(kv::ReadWholeFile(scratch / "missing.txt", read));
  EXPECT_EQ(read, "");
}

TEST(FileToolsWholeFile, UnwritableTargetFailsAndLeavesNothingBehind) {
  ScratchFolder scratch;
  ASSERT_TRUE(kv::CreateFolderChain(scratch / "taken"));
  // The target name belongs to a folder, so there is no file to replace; the folder has to survive
  // the attempt.
  EXPECT_FALSE(kv::WriteWholeFile(scratch / "taken", "data"));
  EXPECT_TRUE(std::filesystem::is_directory(scratch.Path() / "taken"));
  PutFile(scratch / "file", "x");
  EXPECT_FALSE(kv::WriteWholeFile(scratch / "file/inside.txt", "data"));
  std::vector<std::string> names = scratch.List();
  // Directory iteration has no fixed order, so the names are sorted before they are compared. A
  // leftover temporary file would appear as a third name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "taken"}));
}

#ifdef _WIN32
TEST(FileToolsWholeFile, ReadOnlyFileIsLeftAlone) {
  ScratchFolder scratch;
  const std::string path = scratch / "Game.ini";
  PutFile(path, "[A]\r\n");
  const auto native = hwtest::NativePath(path);
  std::filesystem::permissions(native, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  EXPECT_FALSE(kv::WriteWholeFile(path, "changed"));
  // Windows does not normally delete a read-only file, so the write permission is given back
  // before the test ends.
  std::filesystem::permissions(native, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  EXPECT_EQ(GetFile(path), "[A]\r\n");
  EXPECT_EQ(scratch.List(), std::vector<std::string>{"Game.ini"});
}

TEST(FileToolsWholeFile, WritesToAFullDeviceAreFailures) {
  // Under Wine the host's device that takes nothing stands in for a full disk.
  const std::string full = "Z:\\dev\\full";
  kv::sys::AppendFile file;
  if (!file.Open(full, false)) GTEST_SKIP() << "no full device here";
  // Starts at a value other than the expected 0, so the check below passes only if Write really
  // stores its count.
  std::size_t written = 1;
  EXPECT_FALSE(file.Write("x", &written));
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(kv::sys::WriteFileBytes(full, "x"));
}
#else
TEST(FileToolsWholeFile, ReaderOfTheOldFileSeesItWhole) {
  ScratchFolder scratch;
  const std::string path = scratch / "modlist.txt";
  PutFile(path, "old content");
  // Opened before the replacement and read after it. Had the old file been truncated and rewritten
  // in place, this stream would deliver the new bytes.
  std::ifstream reader(hwtest::NativePath(path), std::ios::binary);
  ASSERT_TRUE(kv::WriteWholeFile(path, "new"));
  const std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "old content");
  EXPECT_EQ(GetFile(path), "new");
}

TEST(FileToolsWholeFile, WriteCutShortKeepsTheOldFile) {
  // A child process may only write 16 bytes per file: its write of a longer content fails in
  // the middle, as when the disk fills or the process dies while writing.
  ScratchFolder scratch;
  const std::string path = scratch / "ServerSettings.ini";
  const std::string old = "[ServerSettings]\r\nAdminPassword=secret\r\n\r\n";
  PutFile(path, old);
  ::chmod(hwtest::NativePath(path).c_str(), 0600);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process when a write passes the size limit. Ignored, the
    // write fails with an error that the code under test has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 16 bytes. The limit belongs to the process, which is why it is
    // set in a child and not in the test runner.
    rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool written = kv::WriteWholeFile(path, std::string(200, 'x'));
    ::_exit(written ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status, so this must hold before WEXITSTATUS means
  // anything.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short write was reported as success";
  EXPECT_EQ(GetFile(path), old);
  // The failed attempt must also clear away its partly written temporary file.
  EXPECT_EQ(scratch.List(), std::vector<std::string>{"ServerSettings.ini"});

  // A successful replace keeps the file private.
  ASSERT_TRUE(kv::WriteWholeFile(path, "[ServerSettings]\r\n"));
  struct stat info {};
  ASSERT_EQ(::stat(hwtest::NativePath(path).c_str(), &info), 0);
  // The mask keeps the nine permission bits and drops the file type, which st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FileToolsWholeFile, ShortWritesOfTheBackendAreFailures) {
  // As above, 16 bytes per file: a plain write and an append stop short and must say so.
  ScratchFolder scratch;
  const std::string plain = scratch / "plain.bin";
  const std::string appended = scratch / "appended.log";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Each failed expectation sets its own bit, so one exit status can report several: a wrong
    // count and a failed last write give 8 + 16 = 24. The largest sum, 31, fits the 8 bits that a
    // parent receives.
    int faults = 0;
    if (kv::sys::WriteFileBytes(plain, std::string(200, 'x'))) faults |= 1;
    kv::sys::AppendFile file;
    if (!file.Open(appended, false)) faults |= 2;
    std::size_t written = 0;
    if (file.Write(std::string(200, 'y'), &written)) faults |= 4;
    // The call fails, yet the count must tell how much reached the file: 16 of the 200 bytes.
    if (written != 16) faults |= 8;
    if (!kv::sys::WriteFileBytes(plain, "short")) faults |= 16;
    ::_exit(faults);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: short write reported as success, 2: append open failed, "
                                       "4: short append reported as success, 8: wrong count, 16: a write "
                                       "that fits failed";
  // The last write replaced the 16 bytes left by the failed one, so none of those x characters may
  // remain after "short".
  EXPECT_EQ(GetFile(plain), "short");
  EXPECT_EQ(GetFile(appended), std::string(16, 'y'));
}

// Renaming a temporary file over the link would turn the link into a regular file and leave its
// target old, so the write has to go to the file that the link points at.
TEST(FileToolsWholeFile, SymbolicLinkStaysALink) {
  ScratchFolder scratch;
  PutFile(scratch / "real.ini", "old");
  std::filesystem::create_symlink(scratch.Path() / "real.ini", scratch.Path() / "link.ini");
  ASSERT_TRUE(kv::WriteWholeFile(scratch / "link.ini", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(scratch.Path() / "link.ini"));
  EXPECT_EQ(GetFile(scratch / "real.ini"), "new");
}
#endif

}  // namespace
