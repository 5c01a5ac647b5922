// Win32 implementation of the current user's registry text values.
#include "Win32Toolbox/Registry.h"

#include <windows.h>

#include "Win32Toolbox/Wide.h"

namespace kv::sys {

using kv::win32::Narrow;
using kv::win32::Widen;

std::optional<std::string> ReadUserRegistryText(const std::string& key, const std::string& name) {
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, Widen(key).c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
    return std::nullopt;
  const std::wstring wideName = Widen(name);
  DWORD type = 0;
  DWORD size = 0;
  std::optional<std::string> result;
  if (::RegQueryValueExW(handle, wideName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(handle, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) ==
        ERROR_SUCCESS) {
      text.resize(bytes / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      result = Narrow(text);
    }
  }
  ::RegCloseKey(handle);
  return result;
}

bool WriteUserRegistryText(const std::string& key, const std::string& name, const std::string& value) {
  HKEY handle = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, Widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS)
    return false;
  const std::wstring text = Widen(value);
  const LONG status = ::RegSetValueExW(handle, Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

bool DeleteUserRegistryValue(const std::string& key, const std::string& name) {
  HKEY handle = nullptr;
  const LONG open = ::RegOpenKeyExW(HKEY_CURRENT_USER, Widen(key).c_str(), 0, KEY_SET_VALUE, &handle);
  if (open == ERROR_FILE_NOT_FOUND) return true;
  if (open != ERROR_SUCCESS) return false;
  const LONG status = ::RegDeleteValueW(handle, Widen(name).c_str());
  ::RegCloseKey(handle);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace kv::sys
