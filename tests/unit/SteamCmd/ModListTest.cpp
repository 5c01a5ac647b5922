// The mod list: Workshop ids from addresses and paths, normalising pasted text, "modlist.txt",
// the paste filter of the mod list box and dropping a "modlist.txt" on the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/MessageBox.h"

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

struct ModListFixture : ::testing::Test {
  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  Hostwarden hw;
  kv::win32::MemoryDialogControls* controls = nullptr;
  std::vector<std::string> boxes;
  int answer = kv::sys::mb::kAnswerYes;

  void SetUp() override {
    auto memory = std::make_unique<kv::win32::MemoryDialogControls>();
    controls = memory.get();
    hw.SetControls(std::move(memory));
    hw.m_WorkshopAppId = kApp;
    hw.m_WorkshopContentFolder = folder / "content\\";
    hw.m_ModListPath = folder / "Mods\\modlist.txt";
    hwtest::MakeFolder((folder / "Mods"));
    kv::SetMessageBoxHandlerForTesting([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return answer;
    });
  }
  void TearDown() override {
    kv::SetMessageBoxHandlerForTesting({});
    std::error_code ignored;
    std::filesystem::permissions(hwtest::SystemPath(hw.m_ModListPath), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  }
  void MakeReadOnly(const std::string& path) {
    std::filesystem::permissions(hwtest::SystemPath(path), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }
};

TEST_F(ModListFixture, WritesOnePakPathPerLine) {
  const std::string item = folder / "content\\42";
  hwtest::MakeFolder((item));
  hwtest::PutFileAt(folder / "content\\42\\A.pak", "a");
  hwtest::PutFileAt(folder / "content\\42\\B.pak", "b");
  hwtest::PutFileAt(folder / "content\\42\\notes.txt", "n");
  hwtest::MakeFolder((folder / "content\\42\\Sub.pak"));  // a folder
  const std::string local = folder / "Local.pak";
  hwtest::PutFileAt(local, "l");
  hw.m_ModList = "42,9," + local;
  hw.m_StartPending = true;

  ASSERT_TRUE(hw.WriteModListFile());
  const std::string content = hwtest::GetFileAt(hw.m_ModListPath);
  const std::string a = hw.m_WorkshopContentFolder + "42\\A.pak\r\n";
  const std::string b = hw.m_WorkshopContentFolder + "42\\B.pak\r\n";
  EXPECT_TRUE(content == a + b + local + "\r\n" || content == b + a + local + "\r\n") << content;
  EXPECT_TRUE(hw.m_StartPending);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ModListFixture, AnEntryThatIsNeitherIdNorPathStopsTheStart) {
  hw.m_ModList = "https://steamcommunity.com/sharedfiles/filedetails/?id=42";
  hw.m_StartPending = true;
  EXPECT_FALSE(hw.WriteModListFile());
  EXPECT_FALSE(hw.m_StartPending);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Found some issues while generating the list of mods:\r\n The entry "
            "'https://steamcommunity.com/sharedfiles/filedetails/?id=42' is neither a mod id or valid path to a pak "
            "file");
  EXPECT_EQ(hwtest::GetFileAt(hw.m_ModListPath), "");  // still written
}

TEST_F(ModListFixture, EmptyListAndTheReadOnlyFile) {
  hw.m_ModList = "";
  EXPECT_TRUE(hw.WriteModListFile());  // no file yet: an empty one is written
  EXPECT_TRUE(hwtest::Exists((hw.m_ModListPath)));

  hwtest::PutFileAt(hw.m_ModListPath, "C:\\hand\\made.pak\r\n");
  MakeReadOnly(hw.m_ModListPath);
  EXPECT_TRUE(hw.WriteModListFile());  // left alone
  EXPECT_EQ(hwtest::GetFileAt(hw.m_ModListPath), "C:\\hand\\made.pak\r\n");
  int skipped = 0;
  for (const auto& line : log.Lines())
    if (line.message.find("is read-only, and there are no mods specified in the UI") != std::string::npos) ++skipped;
  EXPECT_EQ(skipped, 1);

  const std::string local = folder / "Local.pak";
  hwtest::PutFileAt(local, "l");
  hw.m_ModList = local;
  hw.m_StartPending = true;
  EXPECT_FALSE(hw.WriteModListFile());  // mods to list but the file cannot be replaced
  EXPECT_FALSE(hw.m_StartPending);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Could not save " + hw.m_ModListPath);
  EXPECT_EQ(hwtest::GetFileAt(hw.m_ModListPath), "C:\\hand\\made.pak\r\n");
}

TEST_F(ModListFixture, PasteFilterInsertsTheListOrRefuses) {
  controls->SetPasteFilter(IDC_MOD_LIST, [this](const std::string& text, std::string& insert) {
    return hw.ModListEditProc(text, insert);
  });
  controls->SetText(IDC_MOD_LIST, "5,");
  EXPECT_TRUE(controls->Paste(IDC_MOD_LIST,
                              "1\r\nhttps://steamcommunity.com/sharedfiles/filedetails/?id=42&x=1\r\n"
                              "C:\\s\\steamapps\\workshop\\content\\123450\\77\r\n"));
  EXPECT_EQ(controls->GetText(IDC_MOD_LIST), "5,1,42,77");
  EXPECT_TRUE(boxes.empty());

  EXPECT_FALSE(controls->Paste(IDC_MOD_LIST, "plain words"));
  EXPECT_EQ(controls->GetText(IDC_MOD_LIST), "5,1,42,77");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("You can only paste a mod ID (workshop steam id)", 0), 0u);
}

TEST_F(ModListFixture, DroppedModListFileBecomesTheBoxTextOnYes) {
  const std::string dropped = folder / "ModList.TXT";
  hwtest::PutFileAt(dropped, "C:\\s\\steamapps\\workshop\\content\\123450\\77\\A.pak\r\n88\r\n");
  const std::string other = folder / "mods.txt";
  hwtest::PutFileAt(other, "99\r\n");

  answer = kv::sys::mb::kAnswerNo;
  hw.OnDropFiles({dropped});
  EXPECT_EQ(controls->GetText(IDC_MOD_LIST), "");
  answer = kv::sys::mb::kAnswerYes;
  hw.OnDropFiles({other, dropped});
  EXPECT_EQ(controls->GetText(IDC_MOD_LIST), "77,88");
  EXPECT_EQ(boxes, (std::vector<std::string>(2, "Are you sure you want to set '77,88' as your new mod list")));

  hwtest::PutFileAt(dropped, "not a mod");  // cannot be normalised: ignored without a message
  hw.OnDropFiles({dropped, folder / "missing\\modlist.txt"});
  EXPECT_EQ(boxes.size(), 2u);
}

}  // namespace
