/*
 * Turns INI text into section and key lookups and answers typed queries over several documents in
 * order of precedence. Load decodes the file and hands it to Parse, which stores names in lower
 * case; Get lowers its arguments too, so case does not matter. Number and Flag build on Text,
 * which takes the first layer that has the key.
 */
#include "SimIni.h"

#include "SimText.h"

#include <cstdlib>

namespace sim {

// FF FE marks UTF-16 little endian, which is joined from byte pairs; an odd last byte is dropped.
// A UTF-8 mark is only removed.
std::string DecodeTextFile(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::wstring wide((bytes.size() - 2) / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                     (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    return Narrow(wide);
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return bytes;
}

void IniDocument::Parse(std::string_view text) {
  m_Values.clear();
  std::string section;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Lower(Trim(std::string_view(line).substr(1, line.size() - 2)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Lower(Trim(std::string_view(line).substr(0, eq)));
    // "+Key=1" is stored like "Key=1".
    if (!key.empty() && (key[0] == '+' || key[0] == '-' || key[0] == '.')) key.erase(0, 1);
    // A repeated key keeps its last value.
    m_Values[section][key] = Trim(std::string_view(line).substr(eq + 1));
  }
}

bool IniDocument::Load(const std::wstring& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  Parse(DecodeTextFile(bytes));
  return true;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  auto s = m_Values.find(Lower(section));
  if (s == m_Values.end()) return std::nullopt;
  auto k = s->second.find(Lower(key));
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

// A key present but empty still hides lower layers.
std::string LayeredIni::Text(std::string_view section, std::string_view key,
                             std::string_view fallback) const {
  for (int i = 0; i < m_Count; ++i)
    if (auto v = m_Layers[i]->Get(section, key)) return *v;
  return std::string(fallback);
}

int LayeredIni::Number(std::string_view section, std::string_view key, int fallback) const {
  std::string t = Text(section, key, "");
  if (t.empty()) return fallback;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  // The whole value must be a number: "40" gives 40, "40x" the fallback.
  if (end == t.c_str() || *end != '\0') return fallback;
  return static_cast<int>(v);
}

bool LayeredIni::Flag(std::string_view section, std::string_view key, bool fallback) const {
  std::string t = Text(section, key, "");
  if (t.empty()) return fallback;
  return t == "True" || t == "true" || t == "1";
}

}  // namespace sim
