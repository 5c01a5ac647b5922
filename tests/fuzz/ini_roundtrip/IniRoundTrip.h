#pragma once
// The INI round trip checked by the fuzz target and by the corpus replay test: read a file,
// apply the program's edits, write it, read it again; what was read or set must come back.
//
// Input: the file's bytes, optionally followed by kEditMarker and an edit script. The script
// is records separated by kRecordSeparator; a record of three fields (separated by
// kFieldSeparator) is SetValue(section, key, value), one of two fields RemoveKey(section, key).

#include <string>
#include <string_view>
#include <vector>

#include "Core/IO/IniFile.h"

namespace initrip {

inline constexpr std::string_view kEditMarker{"\0EDITS\0", 7};
inline constexpr char kRecordSeparator = '\x1e';
inline constexpr char kFieldSeparator = '\x1f';

inline std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

inline std::string Quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '\\') {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Empty when the round trip holds; otherwise what went wrong.
inline std::string CheckIniRoundTrip(std::string_view input) {
  using kv::IniFile;
  const std::size_t marker = input.find(kEditMarker);
  const std::string_view fileBytes = input.substr(0, marker);
  const std::string_view script =
      marker == std::string_view::npos ? std::string_view() : input.substr(marker + kEditMarker.size());

  IniFile first;
  first.ParseText(IniFile::DecodeFileBytes(fileBytes));
  if (!script.empty()) {
    for (const std::string_view record : Split(script, kRecordSeparator)) {
      const std::vector<std::string_view> fields = Split(record, kFieldSeparator);
      const std::string before = first.GetText();
      if (fields.size() == 3) {
        const bool storable = IniFile::CanStore(fields[0], fields[1], fields[2]);
        const bool stored = first.SetValue(fields[0], fields[1], fields[2]);
        if (stored != storable) return "SetValue and CanStore disagree on " + Quote(record);
        if (!stored && first.GetText() != before) return "a refused SetValue changed the text: " + Quote(record);
        if (stored && first.GetValue(fields[0], fields[1]) != fields[2])
          return "SetValue did not take " + Quote(record);
      } else if (fields.size() == 2) {
        (void)first.RemoveKey(fields[0], fields[1]);
      }
    }
  }

  // Written and read again, as Save and the next ReloadIfChanged do.
  const std::string written = first.GetText();
  IniFile second;
  second.ParseText(IniFile::DecodeFileBytes(written));

  const auto& a = first.GetSections();
  const auto& b = second.GetSections();
  if (written.size() < 4) {
    // Too short to be read at all: then it held no entry either.
    for (const kv::IniSection& section : a)
      if (!section.m_Entries.empty()) return "entries in a text of fewer than 4 bytes";
    return {};
  }
  if (a.size() != b.size())
    return "section count " + std::to_string(a.size()) + " became " + std::to_string(b.size()) + " in " +
           Quote(written);
  for (std::size_t s = 0; s < a.size(); ++s) {
    if (a[s].m_Name != b[s].m_Name) return "section " + Quote(a[s].m_Name) + " became " + Quote(b[s].m_Name);
    // An entry set to an empty value is written as "key=", which the reader drops: the value
    // read is the same empty text.
    std::vector<const kv::IniEntry*> expected;
    for (const kv::IniEntry& entry : a[s].m_Entries)
      if (!entry.m_Value.empty()) expected.push_back(&entry);
    if (expected.size() != b[s].m_Entries.size())
      return "entry count of " + Quote(a[s].m_Name) + " changed in " + Quote(written);
    for (std::size_t e = 0; e < expected.size(); ++e) {
      const kv::IniEntry& before = *expected[e];
      const kv::IniEntry& after = b[s].m_Entries[e];
      if (before.m_Key != after.m_Key || before.m_Value != after.m_Value)
        return "entry " + Quote(before.m_Key) + "=" + Quote(before.m_Value) + " came back as " +
               Quote(after.m_Key) + "=" + Quote(after.m_Value);
      const std::string line = before.m_Line.empty() ? IniFile::EntryLine(before.m_Key, before.m_Value) : before.m_Line;
      if (after.m_Line != line) return "line " + Quote(line) + " came back as " + Quote(after.m_Line);
    }
  }
  return {};
}

}  // namespace initrip
