#pragma once
// Text values of the current user's registry, by key path below HKEY_CURRENT_USER (backslash
// separated) and value name. Win32 implementation in RegistryWin32.cpp; the native build
// keeps the values in memory (RegistryPosix.cpp) so that the program's logic can be tested.

#include <optional>
#include <string>

namespace kv::sys {

// The value's text, or nothing when the key or the value does not exist (or is not text).
std::optional<std::string> ReadUserRegistryText(const std::string& key, const std::string& name);
// Creates the key when needed and writes the value as a string; false on failure.
bool WriteUserRegistryText(const std::string& key, const std::string& name, const std::string& value);
// Removes the value; true when it is gone afterwards (also when it never existed).
bool DeleteUserRegistryValue(const std::string& key, const std::string& name);

}  // namespace kv::sys
