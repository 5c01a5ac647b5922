#pragma once
// One INI document in memory: read from its file when the file's last-write time changed,
// looked up and changed by section and key, and written back as a whole.
//
// Reading rules (the format the game server reads and writes):
// - A file starting with FF FE is UTF-16 little-endian; any other is UTF-8 up to its first
//   zero byte (or zero character). Files of fewer than 4 bytes are empty.
// - Lines end at every CR and LF; empty lines are ignored.
// - A line starting with '[' opens a section named by the trimmed line, brackets and anything
//   after the closing bracket included. Lines before the first section are ignored.
// - Other lines are "key=value", both trimmed; a line with an empty key or value is dropped.
//   Backslashes in the value are resolved (see ResolveEscapes).
// - A repeated key replaces the earlier value in the earlier place; a repeated section name
//   gives a second section that lookups never find.
// Section names (with their brackets) and keys compare case-insensitively.
//
// Writing: each section as its name, its "key=value" lines and an empty line, all ending in
// CR LF; values are written as they are (no escaping), so the program stores paths with
// forward slashes. Until something changes, the text is the file's own text, comments and
// dropped lines included, and Save writes it back unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct IniEntry {
  std::string m_Key;
  std::string m_Value;
};

struct IniSection {
  std::string m_Name;  // with its brackets, e.g. "[ServerSettings]"
  std::vector<IniEntry> m_Entries;
};

class IniFile {
 public:
  // Remembers the path and forgets everything else (content and loaded time). Reads nothing.
  void SetPath(std::string_view path);
  const std::string& GetPath() const { return m_Path; }
  // Last-write time of the file at the last load (100-ns units since 1601); 0 = never loaded.
  std::uint64_t GetLoadedTime() const { return m_LoadedTime; }

  // Re-reads the file when its last-write time differs from the loaded time (a missing file
  // has time 0). True when the content was (re)loaded. On a read failure the content is left
  // empty and the loaded time unchanged, so the next call tries again.
  bool ReloadIfChanged();
  // Replaces the content by the parse of `text` (already decoded UTF-8); `text` becomes the
  // document's text. The loaded time is not touched.
  void ParseText(std::string_view text);
  // Drops every section and the text.
  void Clear();

  const std::vector<IniSection>& GetSections() const { return m_Sections; }
  // The first section of that name, or null.
  const IniSection* FindSection(std::string_view section) const;
  bool HasSection(std::string_view section) const { return FindSection(section) != nullptr; }
  bool HasKey(std::string_view section, std::string_view key) const;
  // The value of the first matching entry of the first matching section, or empty text.
  std::string GetValue(std::string_view section, std::string_view key) const;
  // True exactly for "True", "true" and "1".
  bool GetBool(std::string_view section, std::string_view key) const;

  // Replaces the value (only when it differs), appends the key to the section or appends a
  // new section at the end. Any actual change makes the text stale.
  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  void SetBool(std::string_view section, std::string_view key, bool flag);
  void SetInt(std::string_view section, std::string_view key, std::int64_t number);
  // Whole seconds of `duration` (100-ns units) plus 86400, so that 00:00:00 is never 0.
  void SetDuration(std::string_view section, std::string_view key, std::uint64_t duration);
  // Removes the first matching entry of the first matching section.
  void RemoveKey(std::string_view section, std::string_view key);

  // The document's text, serialised first if something changed since it was loaded or written.
  const std::string& GetText();
  // Writes the text as the whole file (replacing it in one step). The loaded time stays, so the
  // next ReloadIfChanged reads the file just written. Logs and returns false on failure.
  [[nodiscard]] bool Save();

  // The reading rules, usable on their own.
  static std::string DecodeFileBytes(std::string_view bytes);
  static std::string ResolveEscapes(std::string_view value);
  static std::vector<IniSection> Parse(std::string_view text);
  static std::string Serialize(const std::vector<IniSection>& sections);

 private:
  IniSection* FindSectionMutable(std::string_view section);

  std::string m_Path;
  std::uint64_t m_LoadedTime = 0;
  std::vector<IniSection> m_Sections;
  std::string m_Text;
  bool m_TextValid = true;
};

}  // namespace kv
