/*
 * Keeps one INI document in two forms, the parsed sections and the text, with m_TextValid telling
 * whether the text may still be written as it stands. A load runs from the file's bytes through
 * DecodeFileBytes and Parse into the sections. Setters change the sections in memory and mark the
 * text stale; GetText rebuilds it on demand, and Save writes the result. SetPath has to come
 * before a reload or a save, and a reload that finds a new write time discards changes that were
 * not saved.
 */
#include "Core/IO/IniFile.h"

#include <unordered_map>

#include "Core/Debug/Logger.h"
#include "Core/IO/FileTools.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"

namespace kv {

namespace {

// The key as compared: every character lower-cased (the same rule as EqualsNoCase).
std::string FoldCase(std::string_view text) {
  // Parse finds repeated keys by this folded form, while lookups compare with EqualsNoCase. If the
  // two rules differed, a section could hold two entries of which lookups reach only the first.
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) AppendUtf8(out, ToLowerChar(DecodeUtf8(text, pos)));
  return out;
}

// "key=stored", indented by one space when the key begins like a section header (the reader
// trims the key anyway, and the game reads the line as an entry too).
std::string JoinEntryLine(std::string_view key, std::string_view stored) {
  std::string line;
  line.reserve(key.size() + stored.size() + 2);
  if (IniFile::IsSectionHeaderLine(key)) line += ' ';
  line.append(key);
  line += '=';
  line.append(stored);
  return line;
}

IniEntry* FindEntry(IniSection& section, std::string_view key) {
  for (IniEntry& entry : section.m_Entries)
    if (EqualsNoCase(entry.m_Key, key)) return &entry;
  return nullptr;
}

}  // namespace

std::string IniFile::DecodeFileBytes(std::string_view bytes) {
  if (bytes.size() < 4) return {};
  std::string text;
  if (static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    // Starts behind the two mark bytes and joins each pair low byte first: 5B 00 gives 0x005B,
    // '['. An odd last byte has no partner and is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8));
      if (c == 0) break;
      wide += c;
    }
    text = Utf16ToUtf8(wide);
  } else {
    text = std::string(bytes.substr(0, bytes.find('\0')));
  }
  // A byte-order mark (as some editors write, sometimes twice) is not part of the first line:
  // left in, it would hide the first section header, and the text as written back (without
  // one) would read differently.
  std::size_t marks = 0;
  while (text.compare(marks, 3, "\xEF\xBB\xBF") == 0) marks += 3;
  text.erase(0, marks);
  return text;
}

// One pass from left to right, in which a resolved pair is consumed whole: two backslashes and an
// n give one backslash and an n, while a single backslash and an n give "_n".
std::string IniFile::ResolveEscapes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 == value.size()) {
      out += '_';
      ++i;
      continue;
    }
    const char next = value[i + 1];
    switch (next) {
      case '"':
      case '#':
      case '=':
      case '\'':
      case '\\':
        out += next;
        i += 2;
        break;
      case '\a':
      case '\b':
        out += '_';
        i += 2;
        break;
      default:
        // The backslash becomes an underscore; the character after it is read normally.
        out += '_';
        ++i;
        break;
    }
  }
  return out;
}

bool IniFile::IsSectionHeaderLine(std::string_view line) { return !line.empty() && line.front() == '['; }

std::vector<IniSection> IniFile::Parse(std::string_view text) {
  std::vector<IniSection> sections;
  // Folded key -> entry index within the current section, for the duplicate-key rule.
  std::unordered_map<std::string, std::size_t> keyIndex;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // In a CR LF pair the CR ends the line and the LF then ends an empty one, which is skipped, so
    // CR, LF and CR LF read alike.
    start = end + 1;
    if (line.empty()) continue;
    if (IsSectionHeaderLine(line)) {
      sections.push_back(IniSection{Trim(line), {}});
      // The index holds positions within one section; kept past a header, it would point into the
      // wrong entries.
      keyIndex.clear();
      continue;
    }
    if (sections.empty()) continue;
    const std::size_t equals = line.find('=');
    // Only the first '=' splits, so "a=b=c" has the key "a" and the value "b=c". Without an '='
    // the whole line becomes the key and the empty value drops it below.
    std::string key = Trim(line.substr(0, equals));
    const std::string rawValue = equals == std::string_view::npos ? std::string() : Trim(line.substr(equals + 1));
    if (key.empty() || rawValue.empty()) continue;
    std::string value = ResolveEscapes(rawValue);
    std::vector<IniEntry>& entries = sections.back().m_Entries;
    const auto [it, inserted] = keyIndex.try_emplace(FoldCase(key), entries.size());
    if (inserted) {
      entries.push_back(IniEntry{std::move(key), std::move(value), std::string(line)});
    } else {
      // The later value in the earlier place, under the earlier key, its text as it was read.
      IniEntry& earlier = entries[it->second];
      earlier.m_Value = std::move(value);
      // Built from rawValue, whose escapes are still in place; the resolved value would be
      // resolved a second time at the next read. "Port=1" followed by "port=2" leaves one entry
      // with the key "Port", the value "2" and the line "Port=2".
      earlier.m_Line = JoinEntryLine(earlier.m_Key, rawValue);
    }
  }
  return sections;
}

std::string IniFile::EscapeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool IniFile::CanStore(std::string_view section, std::string_view key, std::string_view value) {
  // The explicit length keeps the zero byte in the set; built from the literal alone, the view
  // would end before it.
  constexpr std::string_view kLineBreaking("\r\n\0", 3);
  const auto holdsLineBreak = [&](std::string_view text) {
    return text.find_first_of(kLineBreaking) != std::string_view::npos;
  };
  const auto isTrimmed = [](std::string_view text) { return Trim(text) == text; };
  if (!IsSectionHeaderLine(section) || holdsLineBreak(section) || !isTrimmed(section)) return false;
  if (key.empty() || key.find('=') != std::string_view::npos || holdsLineBreak(key) || !isTrimmed(key))
    return false;
  return !holdsLineBreak(value) && isTrimmed(value);
}

std::string IniFile::EntryLine(std::string_view key, std::string_view value) {
  return JoinEntryLine(key, EscapeValue(value));
}

std::string IniFile::Serialize(const std::vector<IniSection>& sections) {
  std::string out;
  for (const IniSection& section : sections) {
    out += section.m_Name;
    out += "\r\n";
    for (const IniEntry& entry : section.m_Entries) {
      // A kept line still carries its escapes as read, so escaping it again would double its
      // backslashes.
      out += entry.m_Line.empty() ? EntryLine(entry.m_Key, entry.m_Value) : entry.m_Line;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

void IniFile::SetPath(std::string_view path) {
  m_Path = std::string(path);
  // Resetting the time makes the next ReloadIfChanged read an existing file at the new path even
  // if its write time equals the old file's.
  m_LoadedTime = 0;
  Clear();
}

void IniFile::Clear() {
  m_Sections.clear();
  m_Text.clear();
  m_TextValid = true;
}

void IniFile::ParseText(std::string_view text) {
  // The sections hold no comments or dropped lines, so a text that fails the check below loses
  // them when it is written.
  m_Sections = Parse(text);
  m_Text = std::string(text);
  // The text is written back as it is only when reading it gives it back (not so for a text
  // that begins like UTF-16 or with a byte-order mark after the one removed, or is too short
  // to be read at all); otherwise the sections are written.
  m_TextValid = DecodeFileBytes(m_Text) == m_Text;
}

bool IniFile::ReloadIfChanged() {
  // The time is taken before the bytes are read: a write in between leaves the older time
  // recorded, and the next call reads again. The other order could pair old content with the new
  // time and miss the change.
  const std::uint64_t time = sys::GetFileWriteTime(m_Path);
  if (time == m_LoadedTime) return false;
  Clear();
  std::string bytes;
  if (!ReadWholeFile(m_Path, bytes)) return false;
  ParseText(DecodeFileBytes(bytes));
  m_LoadedTime = time;
  return true;
}

const IniSection* IniFile::FindSection(std::string_view section) const {
  for (const IniSection& s : m_Sections)
    if (EqualsNoCase(s.m_Name, section)) return &s;
  return nullptr;
}

IniSection* IniFile::FindSectionMutable(std::string_view section) {
  for (IniSection& s : m_Sections)
    if (EqualsNoCase(s.m_Name, section)) return &s;
  return nullptr;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  const IniSection* s = FindSection(section);
  if (!s) return false;
  for (const IniEntry& entry : s->m_Entries)
    if (EqualsNoCase(entry.m_Key, key)) return true;
  return false;
}

std::string IniFile::GetValue(std::string_view section, std::string_view key) const {
  const IniSection* s = FindSection(section);
  if (!s) return {};
  for (const IniEntry& entry : s->m_Entries)
    if (EqualsNoCase(entry.m_Key, key)) return entry.m_Value;
  return {};
}

bool IniFile::GetBool(std::string_view section, std::string_view key) const {
  const std::string value = GetValue(section, key);
  return value == "True" || value == "true" || value == "1";
}

bool IniFile::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  if (!CanStore(section, key, value)) return false;
  IniSection* s = FindSectionMutable(section);
  if (!s) {
    m_Sections.push_back(IniSection{std::string(section), {IniEntry{std::string(key), std::string(value), {}}}});
    m_TextValid = false;
    return true;
  }
  if (IniEntry* entry = FindEntry(*s, key)) {
    // Setting an equal value leaves the entry's line and the text alone, so comments survive a
    // Save after which nothing really changed.
    if (entry->m_Value == value) return true;
    entry->m_Value = std::string(value);
    // With the old line left in place, Serialize would write the old value.
    entry->m_Line.clear();
  } else {
    s->m_Entries.push_back(IniEntry{std::string(key), std::string(value), {}});
  }
  m_TextValid = false;
  return true;
}

bool IniFile::SetBool(std::string_view section, std::string_view key, bool flag) {
  return SetValue(section, key, flag ? "True" : "False");
}

bool IniFile::SetInt(std::string_view section, std::string_view key, std::int64_t number) {
  return SetValue(section, key, std::to_string(number));
}

bool IniFile::SetDuration(std::string_view section, std::string_view key, std::uint64_t duration) {
  // Ten million units make one second and a fraction is cut off: one hour, 36,000,000,000 units,
  // gives 3600 + 86400 = 90000.
  return SetValue(section, key, std::to_string(duration / 10'000'000ULL + 86'400ULL));
}

bool IniFile::RemoveKey(std::string_view section, std::string_view key) {
  IniSection* s = FindSectionMutable(section);
  if (!s) return false;
  for (auto it = s->m_Entries.begin(); it != s->m_Entries.end(); ++it) {
    if (EqualsNoCase(it->m_Key, key)) {
      // Erasing invalidates the iterator, so the loop must end here. Parse and SetValue keep one
      // entry per key in a section, so no second match remains in it; a later section of the same
      // name is not touched.
      s->m_Entries.erase(it);
      m_TextValid = false;
      return true;
    }
  }
  return false;
}

// The reference is to m_Text itself, so its content changes with a later Clear, ParseText or
// GetText after an edit.
const std::string& IniFile::GetText() {
  if (!m_TextValid) {
    m_Text = Serialize(m_Sections);
    m_TextValid = true;
  }
  return m_Text;
}

bool IniFile::Save() {
  // A failed write leaves the sections and the text in memory, so Save can be called again.
  if (WriteWholeFile(m_Path, GetText())) return true;
  Log(DATAERROR, e_Hostwarden, "IniFile::Save: Failed saving ini file content to '%s'", m_Path);
  return false;
}

}  // namespace kv
