// libFuzzer target: the HTTP request parser, the static-path check and the Host and Origin
// checks on whatever arrives.
// Built with -DHW_FUZZ=ON by clang; the corpus in corpus/ beside it is replayed by
// the unit tests in every build.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Debug/Logger.h"
#include "HttpServer/HttpHost.h"
#include "HttpServer/HttpQuery.h"
#include "HttpServer/HttpText.h"
#include "HttpServer/StaticPath.h"

namespace {

// Properties that must hold for any input, checked beside the sanitizers' own.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ParseAndCheck(std::string_view bytes, const kv::HttpLimits& limits) {
  kv::HttpQuery query;
  const kv::HttpParseResult result = query.Parse(bytes, limits);
  if (result != kv::HttpParseResult::Complete) return;
  Check(!query.m_Path.empty() && query.m_Path[0] == '/');
  Check(query.m_Body.size() <= limits.maxBodyBytes);
  for (const auto& [name, value] : query.m_Parameters) {
    for (char c : name) Check(!(c >= 'A' && c <= 'Z'));
    Check(query.GetParameter(name) == value);
  }
  const std::string_view path = std::string_view(query.m_Path).substr(1);
  if (kv::IsAllowedStaticPath(path)) {
    const std::string normalized = kv::NormalizeStaticPath(path);
    Check(normalized.find("..") == std::string::npos);
    Check(normalized.find(':') == std::string::npos);
    Check(normalized.empty() || normalized[0] != '\\');
  }
  Check(kv::HtmlEscape(query.m_Target).find('<') == std::string::npos);
  // A Host that is let in names a host; an origin names this server only when it is a plain
  // HTTP origin.
  const std::string host = query.GetHeader("Host");
  if (kv::IsAllowedHost(host, 0x0a000001, {"status.example.org"})) Check(!kv::HostNameOf(host).empty());
  const std::string origin = query.GetHeader("Origin");
  if (kv::NamesThisServer(origin, host)) Check(origin.size() > 7 && (origin[0] == 'h' || origin[0] == 'H'));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv::StartLogging(0);  // the parser's warnings are written to no sink instead of piling up
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ParseAndCheck(bytes, kv::HttpLimits{});
  // Small limits reach the limit paths with small inputs.
  kv::HttpLimits small;
  small.maxHeaderBytes = 64;
  small.maxBodyBytes = 16;
  ParseAndCheck(bytes, small);
  return 0;
}
