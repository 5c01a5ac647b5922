#pragma once
// Listing a folder's entries by a file-name pattern, in the order the file system gives them.
// Implemented for Win32 in FolderSearchWin32.cpp and for POSIX in
// FolderSearchPosix.cpp.

#include <string>
#include <vector>

namespace kv::win32 {

struct FolderEntry {
  std::string name;  // the entry's name, without the folder
  // A folder, or a link that stands for one (a junction or a directory symbolic link).
  bool isFolder = false;
  // A junction, a symbolic link or another reparse point that stands for a different place (a
  // name surrogate; on POSIX a symbolic link). A walk through a folder tree never descends into
  // it, and deleting it deletes the link itself, never what it points to. Reparse points that
  // are the item itself (cloud placeholders, deduplicated files) are not links.
  bool isLink = false;

  // Whether a walk through a folder tree goes into this entry.
  bool IsFolderToEnter() const { return isFolder && !isLink; }
};

// The entries of `folder` whose names match `pattern` ("*" and "?" wildcards, letter case
// ignored); "." and ".." are left out. Empty when the folder cannot be read.
std::vector<FolderEntry> ListFolder(const std::string& folder, const std::string& pattern);

// The entry of `path` itself (the link when `path` is a link); false when nothing is there.
bool GetFolderEntry(const std::string& path, FolderEntry& entry);

}  // namespace kv::win32
