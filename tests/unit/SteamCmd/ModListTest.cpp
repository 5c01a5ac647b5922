// The mod list: Workshop ids from addresses and paths, normalising pasted text, writing
// "modlist.txt" from the list, and in the main window the paste filter of the mod list box and
// dropping a "modlist.txt" on the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"
#include "WindowRig.h"

namespace {

constexpr std::uint32_t kApp = 123450;

TEST(ModListIds, FromAddressesAndContentPaths) {
  const struct {
    const char* entry;
    std::uint64_t id;
  } cases[] = {
      {"https://steamcommunity.com/sharedfiles/filedetails/?id=42&searchtext=x", 42},
      {"HTTPS://SteamCommunity.COM/workshop/filedetails/?ID=3001", 3001},
      {"https://steamcommunity.com/sharedfiles/filedetails/?id=42x", 0},   // not a number up to "&"
      {"https://steamcommunity.com/sharedfiles/filedetails/", 0},         // no "id="
      {"https://example.com/?id=42", 0},                                  // not a Steam address
      {"C:\\srv\\steamapps\\workshop\\content\\123450\\77\\Mod.pak", 77},
      {"c:\\SRV\\SteamApps\\Workshop\\Content\\123450\\78", 78},
      {"C:\\srv\\steamapps\\workshop\\content\\999\\77\\Mod.pak", 0},      // another app's items
      {"C:\\srv\\steamapps\\workshop\\content\\123450\\abc\\Mod.pak", 0},
      {"https://steamcommunity.com/sharedfiles/filedetails/?id=99999999999999999999", 0},  // too large
      // The parameter named exactly "id", wherever it stands in the query.
      {"https://steamcommunity.com/sharedfiles/filedetails/?appid=440900&id=2941234567", 2941234567},
      {"https://steamcommunity.com/sharedfiles/filedetails/?searchtext=mod&id=77#comments", 77},
      {"https://steamcommunity.com/sharedfiles/filedetails/?publishedfileid=5", 0},
      {"https://steamcommunity.com/sharedfiles/filedetails/?x=1#id=5", 0},
      {"https://steamcommunity.com/id=5/filedetails/", 0},
      {"12345", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(hw::GetWorkshopItemId(c.entry, kApp), c.id) << c.entry;
}

TEST(ModListNormalize, PiecesBecomeIdsOrPaths) {
  const std::set<std::string> existing = {"D:\\Mods\\Local.pak", "D:\\Mods\\Folder"};
  const hw::PathExists exists = [&](const std::string& p) { return existing.count(p) > 0; };
  const struct {
    std::string text;
    bool ok;
    std::string result;
  } cases[] = {
      // An id, a Steam address with id=42 and more, and a content path of item 77: one list.
      {"1001\r\nhttps://steamcommunity.com/sharedfiles/filedetails/?id=42&searchtext=x\r\n"
       "C:\\srv\\steamapps\\workshop\\content\\123450\\77\\Mod.pak",
       true, "1001,42,77"},
      {"1;2,,3\n\n 4 ", true, "1,2,3,4"},
      {"D:\\Mods\\Local.pak, D:\\Mods\\Folder", true, "D:\\Mods\\Local.pak,D:\\Mods\\Folder"},
      {"E:\\Missing\\555.PAK", true, "555"},          // the missing pak's name is a number
      {"E:\\Missing\\556\\SomeMod.pak", true, "556"},  // its folder's name is a number
      {"E:/Missing/557/SomeMod.pak", true, "557"},
      {"", true, ""},
      {"some words", false, ""},
      {"1, , 2", false, ""},                          // a blank piece is not understood
      {"E:\\Missing\\Mods\\SomeMod.pak", false, ""},  // neither name nor folder is a number
      {"SomeMod.pak", false, ""},
      {"1,E:\\Missing\\readme.txt", false, ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(hw::NormalizeModList(text, false, kApp, exists), c.ok) << c.text;
    EXPECT_EQ(text, c.text) << "without replace the text stays";
    EXPECT_EQ(hw::NormalizeModList(text, true, kApp, exists), c.ok) << c.text;
    EXPECT_EQ(text, c.ok ? c.result : c.text) << c.text;
  }
}

TEST(ModListFileContent, IdsListTheirPaksAndPathsStayAsWritten) {
  const hw::ListItemPaks paks = [](const std::string& id) {
    if (id == "42") return std::vector<std::string>{"C:\\c\\42\\A.pak", "C:\\c\\42\\B.pak"};
    return std::vector<std::string>{};  // not downloaded
  };
  const hw::PathExists exists = [](const std::string& p) { return p == "D:\\Local.pak"; };
  auto list = hw::BuildModListContent("42, 7 ,D:\\Local.pak,,", paks, exists);
  EXPECT_EQ(list.content, "C:\\c\\42\\A.pak\r\nC:\\c\\42\\B.pak\r\nD:\\Local.pak\r\n");
  EXPECT_EQ(list.issues, "");
  list = hw::BuildModListContent("https://steamcommunity.com/?id=1,X.pak", paks, exists);
  EXPECT_EQ(list.content, "");
  EXPECT_EQ(list.issues,
            "The entry 'https://steamcommunity.com/?id=1' is neither a mod id or valid path to a pak file"
            "The entry 'X.pak' is neither a mod id or valid path to a pak file");
}

// "modlist.txt" written from the list: a Workshop content folder and the file's path in a
// scratch folder.
struct ModListFileTest : ::testing::Test {
  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  std::string contentFolder;
  std::string modListPath;

  void SetUp() override {
    contentFolder = folder / "content\\";
    modListPath = folder / "Mods\\modlist.txt";
    hwtest::MakeFolder(folder / "Mods");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(hwtest::SystemPath(modListPath), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  }
  void MakeReadOnly(const std::string& path) {
    std::filesystem::permissions(hwtest::SystemPath(path), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }
  hw::ModListWrite Write(const std::string& modList) { return hw::WriteModListFile(modList, contentFolder, modListPath); }
};

TEST_F(ModListFileTest, WritesOnePakPathPerLine) {
  hwtest::MakeFolder(folder / "content\\42");
  hwtest::PutFileAt(folder / "content\\42\\A.pak", "a");
  hwtest::PutFileAt(folder / "content\\42\\B.pak", "b");
  hwtest::PutFileAt(folder / "content\\42\\notes.txt", "n");
  hwtest::MakeFolder(folder / "content\\42\\Sub.pak");  // a folder
  const std::string local = folder / "Local.pak";
  hwtest::PutFileAt(local, "l");

  const hw::ModListWrite result = Write("42,9," + local);  // 9 is not downloaded: nothing listed
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "");
  const std::string content = hwtest::GetFileAt(modListPath);
  const std::string a = contentFolder + "42\\A.pak\r\n";
  const std::string b = contentFolder + "42\\B.pak\r\n";
  EXPECT_TRUE(content == a + b + local + "\r\n" || content == b + a + local + "\r\n") << content;
}

TEST_F(ModListFileTest, AnEntryThatIsNeitherIdNorPathStopsTheStart) {
  const hw::ModListWrite result = Write("https://steamcommunity.com/sharedfiles/filedetails/?id=42");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "Found some issues while generating the list of mods:\r\n The entry "
            "'https://steamcommunity.com/sharedfiles/filedetails/?id=42' is neither a mod id or valid path to a pak "
            "file");
  EXPECT_TRUE(hwtest::Exists(modListPath));  // still written
  EXPECT_EQ(hwtest::GetFileAt(modListPath), "");
}

TEST_F(ModListFileTest, EmptyListAndTheReadOnlyFile) {
  hw::ModListWrite result = Write("");
  EXPECT_TRUE(result.ok);  // no file yet: an empty one is written
  EXPECT_TRUE(hwtest::Exists(modListPath));

  hwtest::PutFileAt(modListPath, "C:\\hand\\made.pak\r\n");
  MakeReadOnly(modListPath);
  result = Write("");
  EXPECT_TRUE(result.ok);  // left alone
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(hwtest::GetFileAt(modListPath), "C:\\hand\\made.pak\r\n");
  int skipped = 0;
  for (const auto& line : log.Lines())
    if (line.message == "The file '" + modListPath +
                            "' is read-only, and there are no mods specified in the UI: Skipping the modlist.txt update.")
      ++skipped;
  EXPECT_EQ(skipped, 1);

  // Mods to list, but the file cannot be replaced: the start stops, the file stays.
  const std::string local = folder / "Local.pak";
  hwtest::PutFileAt(local, "l");
  result = Write(local);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Could not save " + modListPath);
  EXPECT_EQ(hwtest::GetFileAt(modListPath), "C:\\hand\\made.pak\r\n");

  // Both at once: one message with both parts.
  result = Write(local + ",nothing.pak");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "Found some issues while generating the list of mods:\r\n The entry 'nothing.pak' is neither a mod id or "
            "valid path to a pak file\r\nCould not save " + modListPath);
}

// ---- In the main window ----

TEST(ModListWindow, PasteFilterInsertsTheListOrRefuses) {
  hwtest::WindowRig rig;
  kv::win32::MemoryDialogControls& controls = *rig.controls;
  rig.messages.clear();
  controls.SetText(IDC_MOD_LIST, "5,");
  // The Workshop app of the installation's branch names the content folder.
  EXPECT_TRUE(controls.Paste(IDC_MOD_LIST,
                             "1\r\nhttps://steamcommunity.com/sharedfiles/filedetails/?id=42&x=1\r\n"
                             "C:\\s\\steamapps\\workshop\\content\\" +
                                 std::to_string(rig.Layout().m_WorkshopAppId) + "\\77\r\n"));
  EXPECT_EQ(controls.GetText(IDC_MOD_LIST), "5,1,42,77");
  EXPECT_TRUE(rig.messages.empty());

  EXPECT_FALSE(controls.Paste(IDC_MOD_LIST, "plain words"));
  EXPECT_EQ(controls.GetText(IDC_MOD_LIST), "5,1,42,77");
  ASSERT_EQ(rig.messages.size(), 1u);
  EXPECT_EQ(rig.messages[0],
            "You can only paste a mod ID (workshop steam id), a full path to a local pak file, or a steam url pointing "
            "to the mod you want to install.");
}

TEST(ModListWindow, DroppedModListFileBecomesTheBoxTextOnYes) {
  hwtest::WindowRig rig;
  kv::win32::MemoryDialogControls& controls = *rig.controls;
  rig.messages.clear();
  controls.SetText(IDC_MOD_LIST, "");
  const std::string dropped = rig.folder / "ModList.TXT";
  hwtest::PutFileAt(dropped, "C:\\s\\steamapps\\workshop\\content\\" + std::to_string(rig.Layout().m_WorkshopAppId) +
                                 "\\77\\A.pak\r\n88\r\n");
  const std::string other = rig.folder / "mods.txt";
  hwtest::PutFileAt(other, "99\r\n");

  rig.answer = kv::sys::mb::kAnswerNo;
  rig.window.OnDropFiles({dropped});
  EXPECT_EQ(controls.GetText(IDC_MOD_LIST), "");
  rig.answer = kv::sys::mb::kAnswerYes;
  rig.window.OnDropFiles({other, dropped});  // only a file named modlist.txt counts
  EXPECT_EQ(controls.GetText(IDC_MOD_LIST), "77,88");
  EXPECT_EQ(rig.messages, (std::vector<std::string>(2, "Are you sure you want to set '77,88' as your new mod list")));

  hwtest::PutFileAt(dropped, "not a mod");  // cannot be normalised: ignored without a message
  rig.window.OnDropFiles({dropped, rig.folder / "missing\\modlist.txt"});
  EXPECT_EQ(rig.messages.size(), 2u);
  EXPECT_EQ(controls.GetText(IDC_MOD_LIST), "77,88");
}

}  // namespace
