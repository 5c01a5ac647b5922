/*
 * Converts text between UTF-8 and UTF-16, trims and compares strings, takes paths and command
 * lines apart, and reads or writes whole files through Win32. The functions share no state and are
 * inline, so several sources can include them. The file functions report failure through their
 * return value.
 */
#pragma once
// Small text helpers of the simulated server: UTF-8 inside, UTF-16 only at Win32 calls.

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  // The first call measures and the second converts. The explicit length means that no terminator
  // is needed or counted; empty text returns earlier because the API rejects a length of 0.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

inline std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

inline std::string Trim(std::string_view text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(" \t\r\n");
  // For " a b " b is 1 and e is 3, so three characters are kept.
  return std::string(text.substr(b, e - b + 1));
}

inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

inline bool IEquals(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

inline std::wstring FolderOf(const std::wstring& path) {
  size_t p = path.find_last_of(L"\\/");
  // Keeps the trailing separator, so a file name can be appended directly: "C:\a\b.txt" gives
  // "C:\a\".
  return p == std::wstring::npos ? std::wstring() : path.substr(0, p + 1);
}

inline std::wstring ModulePath(HMODULE module) {
  std::wstring buf(1024, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, buf.data(), static_cast<DWORD>(buf.size()));
    // A path that does not fit makes the call return the buffer size, so a smaller n is the
    // complete length; otherwise the buffer doubles and the call is repeated. A failed call
    // returns 0 and gives an empty string.
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// The parameter text of a command line: everything after the program token and its blanks.
inline std::wstring ParametersOf(const wchar_t* commandLine) {
  const wchar_t* p = commandLine;
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    // Steps over the closing quote; when it is missing, p already stands at the terminator and the
    // result is empty.
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

// Whole file as bytes; false when it cannot be opened. Opened with full sharing so that a
// writer elsewhere is never disturbed.
inline bool ReadWholeFile(const std::wstring& path, std::string& out) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Cleared after the open succeeded, so a failed open leaves the caller's text as it was.
  out.clear();
  char buf[16384];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return true;
}

inline bool WriteWholeFile(const std::wstring& path, std::string_view bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A write that stores fewer bytes than asked counts as a failure too.
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  CloseHandle(h);
  return ok;
}

inline bool FileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  // A folder of that name does not count as a file.
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace sim
