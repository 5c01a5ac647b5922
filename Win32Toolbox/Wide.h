#pragma once
// UTF-16 only at the Win32 call: conversions between the program's UTF-8 and wide strings.
#include <string>
#include <string_view>

#include "Core/String/StringTools.h"

namespace kv::win32 {

inline std::wstring Widen(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

inline std::string Narrow(std::wstring_view text) {
  return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

}  // namespace kv::win32
