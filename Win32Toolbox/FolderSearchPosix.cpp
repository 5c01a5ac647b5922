// POSIX folder listing for the native build: backslashes are taken as separators and patterns
// match without regard to letter case, as on Windows.
#include "Win32Toolbox/FolderSearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "Core/String/StringTools.h"

namespace kv::win32 {

namespace {

std::u32string Decode(const std::string& text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(ToLowerChar(DecodeUtf8(text, pos)));
  return out;
}

bool Matches(const std::u32string& name, std::size_t n, const std::u32string& pattern, std::size_t p) {
  while (p < pattern.size()) {
    if (pattern[p] == U'*') {
      for (std::size_t skip = n; skip <= name.size(); ++skip)
        if (Matches(name, skip, pattern, p + 1)) return true;
      return false;
    }
    if (n >= name.size() || (pattern[p] != U'?' && pattern[p] != name[n])) return false;
    ++n;
    ++p;
  }
  return n == name.size();
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::vector<FolderEntry> ListFolder(const std::string& folder, const std::string& pattern) {
  std::vector<FolderEntry> entries;
  std::string native = folder;
  for (char& c : native)
    if (c == '\\') c = '/';
  if (native.empty()) native = ".";
  std::unique_ptr<DIR, DirCloser> dir(::opendir(native.c_str()));
  if (!dir) return entries;
  const std::u32string wanted = Decode(pattern);
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !Matches(Decode(name), 0, wanted, 0)) continue;
    struct stat info {};
    const bool isFolder = ::stat((native + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    entries.push_back({name, isFolder});
  }
  return entries;
}

}  // namespace kv::win32
