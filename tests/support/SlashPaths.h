#pragma once
// Test files named the way the program names them, with backslashes: outside Windows the
// backslashes become slashes before the file system sees them.

#include <filesystem>
#include <string>

#include "IoTestSupport.h"

namespace hwtest {

inline std::filesystem::path SystemPath(std::string path) {
#ifndef _WIN32
  for (char& c : path)
    if (c == '\\') c = '/';
#endif
  return NativePath(path);
}

inline void PutFileAt(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(SystemPath(path).parent_path());
  PutFile(ToUtf8(SystemPath(path)), bytes);
}

inline void MakeFolder(const std::string& path) { std::filesystem::create_directories(SystemPath(path)); }

inline bool Exists(const std::string& path) { return std::filesystem::exists(SystemPath(path)); }

inline std::string GetFileAt(const std::string& path) { return GetFile(ToUtf8(SystemPath(path))); }

}  // namespace hwtest
