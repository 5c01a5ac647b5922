// Native build: the current user's registry as a table in memory, for the unit tests.
// Key paths and value names compare without regard to ASCII case, as the registry does.
#include "Win32Toolbox/Registry.h"

#include <map>
#include <mutex>
#include <utility>

namespace kv::sys {

namespace {

std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

struct MemoryRegistry {
  std::mutex lock;
  std::map<std::pair<std::string, std::string>, std::string> values;
};

MemoryRegistry& Registry() {
  static MemoryRegistry registry;
  return registry;
}

}  // namespace

std::optional<std::string> ReadUserRegistryText(const std::string& key, const std::string& name) {
  MemoryRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  const auto it = r.values.find({Folded(key), Folded(name)});
  if (it == r.values.end()) return std::nullopt;
  return it->second;
}

bool WriteUserRegistryText(const std::string& key, const std::string& name, const std::string& value) {
  MemoryRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.values[{Folded(key), Folded(name)}] = value;
  return true;
}

bool DeleteUserRegistryValue(const std::string& key, const std::string& name) {
  MemoryRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.values.erase({Folded(key), Folded(name)});
  return true;
}

}  // namespace kv::sys
