#pragma once
// The mod list: turning pasted or dropped text into a comma-separated list of Workshop item ids
// and local pak paths, and generating the game server's "modlist.txt" from that list. The
// functions take what they need of the installation and of the file system as arguments.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hw {

// The host name that marks a Steam Community address.
inline constexpr std::string_view kSteamCommunityHost = "steamcommunity.com";

// True for a non-empty text of decimal digits only.
bool IsDecimalNumber(std::string_view text);

// The Workshop item id named by `entry`: a Steam Community address whose query has a parameter
// named exactly "id" (its value must be all digits), or a path holding
// "\steamapps\workshop\content\<app id>\" followed by the id. 0 when it names none.
std::uint64_t GetWorkshopItemId(std::string_view entry, std::uint32_t workshopAppId);

// Whether a file or folder of that name exists.
using PathExists = std::function<bool(const std::string& path)>;

// Splits at commas, semicolons, CR and LF (empty pieces dropped) and turns every piece, trimmed,
// into an id or a path: a number as it is, an id found by GetWorkshopItemId, an existing path as
// it is, or a missing pak file whose name or folder name is a number. False (text unchanged)
// when a piece is none of these; otherwise, with `replace`, the text becomes the list.
bool NormalizeModList(std::string& text, bool replace, std::uint32_t workshopAppId, const PathExists& exists);

// The full paths of the pak files of one downloaded Workshop item, in the file system's order.
using ListItemPaks = std::function<std::vector<std::string>(const std::string& itemId)>;

struct ModListContent {
  std::string content;  // one pak path per line, each ended by CR LF
  std::string issues;   // one sentence per entry that is neither an id nor an existing path
};

// The content of "modlist.txt" for a list of ids and paths separated by commas.
ModListContent BuildModListContent(std::string_view modList, const ListItemPaks& listPaks, const PathExists& exists);

// Whether a file or folder exists on disk.
bool PathExistsOnDisk(const std::string& path);

struct ModListWrite {
  bool ok = true;       // false: the server must not be started
  std::string message;  // for the operator when not ok
};
// Writes the server's "modlist.txt" from the mod list: the pak files of each downloaded Workshop
// item (below `workshopContentFolder`) and the local pak paths. A read-only file is left alone
// while the list is empty.
ModListWrite WriteModListFile(const std::string& modList, const std::string& workshopContentFolder,
                              const std::string& modListPath);

}  // namespace hw
