#pragma once
// Listing a folder's entries by a file-name pattern, in the order the file system gives them.
// Implemented for Win32 in FolderSearchWin32.cpp and for POSIX in
// FolderSearchPosix.cpp.

#include <string>
#include <vector>

namespace kv::win32 {

struct FolderEntry {
  std::string name;  // the entry's name, without the folder
  bool isFolder = false;
};

// The entries of `folder` whose names match `pattern` ("*" and "?" wildcards, letter case
// ignored); "." and ".." are left out. Empty when the folder cannot be read.
std::vector<FolderEntry> ListFolder(const std::string& folder, const std::string& pattern);

}  // namespace kv::win32
