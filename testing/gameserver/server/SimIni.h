#pragma once
// Read-only INI documents as the simulated server reads its configuration: UTF-8 (with or
// without BOM) or UTF-16LE with BOM; sections and keys compared without regard to case; the
// last occurrence of a key wins. The server never writes these files.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// Turns the bytes of a text file into UTF-8 (UTF-16LE is recognised by its BOM).
std::string DecodeTextFile(const std::string& bytes);

class IniDocument {
 public:
  void Parse(std::string_view utf8Text);
  // Loads a file; false (and nothing changed) when it cannot be read.
  bool Load(const std::wstring& path);
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

 private:
  std::map<std::string, std::map<std::string, std::string>> m_Values;  // lower-case names
};

// Lookups across layers: the first document that holds the key answers.
class LayeredIni {
 public:
  void Add(const IniDocument* doc) { m_Layers[m_Count++] = doc; }
  std::string Text(std::string_view section, std::string_view key, std::string_view fallback) const;
  int Number(std::string_view section, std::string_view key, int fallback) const;
  bool Flag(std::string_view section, std::string_view key, bool fallback) const;

 private:
  const IniDocument* m_Layers[4] = {};
  int m_Count = 0;
};

}  // namespace sim
