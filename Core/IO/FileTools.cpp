#include "Core/IO/FileTools.h"

#include <cctype>

#include "Core/Debug/Logger.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"

namespace kv {

namespace {

bool IsDriveName(std::string_view p) {
  return p.size() == 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// True for the parts of a normalised path that exist without being created: the empty path
// (the root of "\folder", or no folder at all), a drive ("C:"), and the "\\server" and
// "\\server\share" prefixes of a network path, also behind "\\?\" and "\\?\UNC\".
bool IsRootPath(std::string_view p) {
  if (p.empty() || IsDriveName(p)) return true;
  if (p.size() < 2 || p[0] != '\\' || p[1] != '\\') return false;
  std::string_view rest = p.substr(2);
  if (rest.size() >= 2 && (rest[0] == '?' || rest[0] == '.') && rest[1] == '\\') {
    rest.remove_prefix(2);
    if (rest.empty() || IsDriveName(rest)) return true;
    if (!StartsWithNoCase(rest, "UNC\\") && !EqualsNoCase(rest, "UNC")) return false;
    rest.remove_prefix(rest.size() > 3 ? 4 : 3);
  }
  std::size_t separators = 0;
  for (const char c : rest) separators += c == '\\' ? 1 : 0;
  return separators <= 1;
}

bool CreateNormalizedChain(const std::string& path) {
  if (IsRootPath(path) || sys::FolderExists(path)) return true;
  const std::size_t slash = path.rfind('\\');
  if (slash != std::string::npos && !CreateNormalizedChain(path.substr(0, slash))) return false;
  std::uint32_t error = 0;
  if (sys::CreateSingleFolder(path, error)) {
    Log(INFO2, e_IOFIle, "INFO: Created directory '%s'", path);
    return true;
  }
  // Another thread or process may have created it in the meantime.
  if (sys::FolderExists(path)) return true;
  Log(CODEERROR, e_IOFIle, "ERROR: Failed to create directory '%s': '%s'", path,
      sys::GetErrorText(error));
  return false;
}

}  // namespace

bool CreateFolderChain(std::string_view path) {
  if (path.size() >= kMaxFolderPathBytes) return false;
  std::string normalized = NormalizeSeparators(path, true);
  // One trailing separator names the same folder; the leading pair of a network path stays.
  if (!normalized.empty() && normalized.back() == '\\' && normalized != "\\\\") normalized.pop_back();
  return CreateNormalizedChain(normalized);
}

std::string GetParentFolder(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool WriteWholeFile(std::string_view path, std::string_view bytes) {
  // The leading pair of a network path is kept: collapsing it would name a local folder.
  const std::string normalized = NormalizeSeparators(path, true);
  const std::string folder = GetParentFolder(normalized);
  if (!folder.empty()) (void)CreateFolderChain(folder);
  return sys::ReplaceFileBytes(normalized, bytes);
}

bool ReadWholeFile(std::string_view path, std::string& bytes) {
  bytes.clear();
  if (sys::ReadWholeFile(std::string(path), bytes)) return true;
  bytes.clear();
  return false;
}

}  // namespace kv
