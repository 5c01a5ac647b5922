// POSIX folder listing for the native build: backslashes are taken as separators and patterns
// match without regard to letter case, as on Windows. Symbolic links are the links here.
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

std::string Native(const std::string& path) {
  std::string native = path;
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

// A folder when the entry is one or links to one (as Windows shows a directory link); a link
// when the entry itself is a symbolic link.
void Describe(const std::string& nativePath, FolderEntry& entry) {
  struct stat info {};
  entry.isFolder = ::stat(nativePath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  struct stat own {};
  entry.isLink = ::lstat(nativePath.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
}

}  // namespace

std::vector<FolderEntry> ListFolder(const std::string& folder, const std::string& pattern) {
  std::vector<FolderEntry> entries;
  std::string native = Native(folder);
  if (native.empty()) native = ".";
  std::unique_ptr<DIR, DirCloser> dir(::opendir(native.c_str()));
  if (!dir) return entries;
  const std::u32string wanted = Decode(pattern);
  while (const dirent* found = ::readdir(dir.get())) {
    const std::string name = found->d_name;
    if (name == "." || name == ".." || !Matches(Decode(name), 0, wanted, 0)) continue;
    FolderEntry entry;
    entry.name = name;
    Describe(native + "/" + name, entry);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool GetFolderEntry(const std::string& path, FolderEntry& entry) {
  std::string native = Native(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat own {};
  if (native.empty() || ::lstat(native.c_str(), &own) != 0) return false;
  entry.name = native.substr(native.rfind('/') == std::string::npos ? 0 : native.rfind('/') + 1);
  Describe(native, entry);
  return true;
}

}  // namespace kv::win32
