#pragma once
// One INI document in memory: read from its file when the file's last-write time changed,
// looked up and changed by section and key, and written back as a whole.
//
// Reading rules (the format the game server reads and writes):
// - A file starting with FF FE is UTF-16 little-endian; any other is UTF-8 up to its first
//   zero byte (or zero character). Files of fewer than 4 bytes are empty.
// - Lines end at every CR and LF; empty lines are ignored.
// - A line whose very first character is '[' (IsSectionHeaderLine) opens a section named by
//   the trimmed line, brackets and anything after the closing bracket included; an indented
//   "[...]" line is an ordinary line. Lines before the first section are ignored.
// - Other lines are "key=value", both trimmed; a line with an empty key or value is dropped.
//   Backslashes in the value are resolved (see ResolveEscapes).
// - A repeated key replaces the earlier value in the earlier place; a repeated section name
//   gives a second section that lookups never find.
// Section names (with their brackets) and keys compare case-insensitively.
//
// Writing: each section as its name, its entry lines and an empty line, all ending in CR LF.
// Until something changes, the text is the file's own text, comments and dropped lines
// included, and Save writes it back unchanged. After a change, an entry the program has not
// set keeps its line exactly as read; an entry it has set is written as "key=value" with the
// value escaped (EscapeValue) so that reading it back gives exactly what was set, and indented
// by one space when the line would otherwise be taken for a section header (a key such as
// "[Note]"). Whatever cannot be written so that it reads back the same (a line break, a zero
// byte, white space at either end of a value, an '=' in a key) is refused by the setters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct IniEntry {
  std::string m_Key;
  std::string m_Value;  // escapes resolved
  // The entry's line as it stands in the file (without its line end), written back unchanged;
  // empty once the program has set the value.
  std::string m_Line;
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
  // document's text when it reads back as itself (see DecodeFileBytes), else the sections are
  // serialised when the text is asked for. The loaded time is not touched.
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
  // new section at the end. Any actual change makes the text stale. False, and nothing
  // changes, when the section name, the key or the value could not be written so that the
  // file reads back the same (see CanStore).
  [[nodiscard]] bool SetValue(std::string_view section, std::string_view key, std::string_view value);
  [[nodiscard]] bool SetBool(std::string_view section, std::string_view key, bool flag);
  [[nodiscard]] bool SetInt(std::string_view section, std::string_view key, std::int64_t number);
  // Whole seconds of `duration` (100-ns units) plus 86400, so that 00:00:00 is never 0.
  [[nodiscard]] bool SetDuration(std::string_view section, std::string_view key, std::uint64_t duration);
  // Removes the first matching entry of the first matching section; true when one was removed.
  bool RemoveKey(std::string_view section, std::string_view key);

  // The document's text, serialised first if something changed since it was loaded or written.
  const std::string& GetText();
  // Writes the text as the whole file (replacing it in one step). The loaded time stays, so the
  // next ReloadIfChanged reads the file just written. Logs and returns false on failure.
  [[nodiscard]] bool Save();

  // The reading rules, usable on their own.
  static std::string DecodeFileBytes(std::string_view bytes);
  static std::string ResolveEscapes(std::string_view value);
  // True when the line opens a section: its first character is '[' (decided before trimming,
  // so an indented "[...]" line is an entry). The reader and the writer both decide by this.
  static bool IsSectionHeaderLine(std::string_view line);
  static std::vector<IniSection> Parse(std::string_view text);
  static std::string Serialize(const std::vector<IniSection>& sections);

  // The writing rules. EscapeValue doubles every backslash (the only character the reader
  // changes). CanStore says whether a section name, key and value can be written so that
  // reading the file gives them back unchanged: the name starts with '[', the key is not
  // empty and has no '=', neither has white space at its ends, and none holds CR, LF or a zero
  // byte; the value may be empty (the line is then dropped by the next read, which gives the
  // same empty value).
  static std::string EscapeValue(std::string_view value);
  static bool CanStore(std::string_view section, std::string_view key, std::string_view value);
  // The line written for an entry the program has set.
  static std::string EntryLine(std::string_view key, std::string_view value);

 private:
  IniSection* FindSectionMutable(std::string_view section);

  std::string m_Path;
  std::uint64_t m_LoadedTime = 0;
  std::vector<IniSection> m_Sections;
  std::string m_Text;
  bool m_TextValid = true;
};

}  // namespace kv
