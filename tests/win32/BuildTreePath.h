#pragma once
// A build-tree path as a Windows program under Wine sees it: "/work/x" is "Z:\work\x".

#include <filesystem>
#include <string>

#include "Win32Toolbox/Wide.h"

namespace hwtest {

inline std::filesystem::path BuildPath(const char* path) {
  std::string text = path;
  if (!text.empty() && text.front() == '/') {
    text = "Z:" + text;
    for (char& c : text)
      if (c == '/') c = '\\';
  }
  return std::filesystem::path(kv::win32::Widen(text));
}

}  // namespace hwtest
