// The request parser: request line, query strings, headers, form bodies and the limits, on
// in-memory bytes; and the fixed texts of an answer.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "HttpServer/HttpQuery.h"
#include "HttpServer/HttpResponse.h"
#include "HttpServer/HttpText.h"

namespace {

using kv::HttpMethod;
using kv::HttpParseResult;
using Params = std::map<std::string, std::string>;

// Turns a result into text so that a failed comparison prints a name instead of a raw enum value.
// The switch has no default; the "?" after it is reached only by a value outside the listed
// enumerators.
const char* Name(HttpParseResult r) {
  switch (r) {
    case HttpParseResult::Complete: return "Complete";
    case HttpParseResult::Incomplete: return "Incomplete";
    case HttpParseResult::Malformed: return "Malformed";
    case HttpParseResult::UnsupportedContentType: return "UnsupportedContentType";
    case HttpParseResult::HeaderTooLarge: return "HeaderTooLarge";
    case HttpParseResult::BodyTooLarge: return "BodyTooLarge";
  }
  return "?";
}

// Builds a form POST. An empty length declares the real body size; anything else is sent as given,
// so a case can make the header disagree with the body: Form("/r", "a=1", "10") promises ten bytes
// and delivers three.
std::string Form(const std::string& target, const std::string& body, const std::string& length = {}) {
  return "POST " + target + " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         (length.empty() ? std::to_string(body.size()) : length) + "\r\n\r\n" + body;
}

// One row of the table. The request is a std::string, not a C string, because one case carries a
// NUL byte.
struct ParseCase {
  const char* what;
  std::string request;
  HttpParseResult result;
  const char* path;  // checked when complete
  Params parameters;
};

TEST(HttpQueryTest, RequestsTable) {
  // 71680 bytes, used to overrun the header limit. The body limit needs no such data: that case
  // declares 70000 bytes and sends none, so the refusal has to come from the declared length
  // alone.
  const std::string big(70 * 1024, 'x');
  // The NUL case passes its length, 21, explicitly: 4 bytes for "GET ", 4 for the target, 1 space,
  // 8 for the version and 4 for the line ends. Without it the string would stop at the NUL, and
  // the test would see an unfinished header instead of a bad target. Field names are lower-cased
  // and never percent-decoded, while values are decoded, with a plus sign read as a space.
  const ParseCase cases[] = {
      {"plain GET", "GET / HTTP/1.1\r\nHost: a\r\nAccept: */*\r\n\r\n", HttpParseResult::Complete, "/", {}},
      {"query decoded, names lower-cased",
       "GET /remote?Operation=stop&x=a+b%21 HTTP/1.1\r\n\r\n", HttpParseResult::Complete, "/remote",
       {{"operation", "stop"}, {"x", "a b!"}}},
      {"repeated name joined with a bar", "GET /?a=1&a=2 HTTP/1.1\r\n\r\n", HttpParseResult::Complete, "/",
       {{"a", "1|2"}}},
      {"bad escapes stay as they are", "GET /?a=%zz%4&b=%&c=%4a%4A HTTP/1.1\r\n\r\n", HttpParseResult::Complete, "/",
       {{"a", "%zz%4"}, {"b", "%"}, {"c", "JJ"}}},
      {"name without value, empty pieces", "GET /p?flag&&=v&n= HTTP/1.0\r\n\r\n", HttpParseResult::Complete, "/p",
       {{"flag", ""}, {"", "v"}, {"n", ""}}},
      {"names are not decoded", "GET /?A%41=1 HTTP/1.1\r\n\r\n", HttpParseResult::Complete, "/", {{"a%41", "1"}}},
      {"tabs separate the request line", "GET\t/x\tHTTP/1.1\r\n\r\n", HttpParseResult::Complete, "/x", {}},
      {"OPTIONS", "OPTIONS /x HTTP/1.1\r\n\r\n", HttpParseResult::Complete, "/x", {}},
      {"header block not ended yet", "GET / HTTP/1.1\r\nHost: a\r\n", HttpParseResult::Incomplete, "", {}},
      {"nothing yet", "", HttpParseResult::Incomplete, "", {}},
      {"DELETE", "DELETE / HTTP/1.1\r\n\r\n", HttpParseResult::Malformed, "", {}},
      {"lower-case method", "get / HTTP/1.1\r\n\r\n", HttpParseResult::Malformed, "", {}},
      {"HEAD", "HEAD / HTTP/1.1\r\n\r\n", HttpParseResult::Malformed, "", {}},
      {"two tokens", "GET /\r\n\r\n", HttpParseResult::Malformed, "", {}},
      {"blank request line", "\r\n\r\n", HttpParseResult::Malformed, "", {}},
      {"target without slash", "GET index.html HTTP/1.1\r\n\r\n", HttpParseResult::Malformed, "", {}},
      {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", HttpParseResult::Malformed, "", {}},
      {"control byte in the target", std::string("GET /a\x01 HTTP/1.1\r\n\r\n"), HttpParseResult::Malformed, "", {}},
      {"NUL in the target", std::string("GET /a\0b HTTP/1.1\r\n\r\n", 21), HttpParseResult::Malformed, "", {}},
      {"form body", Form("/loginResult", "password=se%26cret&operation=Log+in"), HttpParseResult::Complete,
       "/loginResult", {{"password", "se&cret"}, {"operation", "Log in"}}},
      {"form body after the query", Form("/r?a=1", "a=2"), HttpParseResult::Complete, "/r", {{"a", "1|2"}}},
      {"form body with a control byte is not read as fields", Form("/r", "a=1\r\n"), HttpParseResult::Complete, "/r",
       {}},
      {"body shorter than its length", Form("/r", "a=1", "10"), HttpParseResult::Incomplete, "", {}},
      {"length not a number", Form("/r", "a=1", "3x"), HttpParseResult::Malformed, "", {}},
      {"negative length", Form("/r", "a=1", "-3"), HttpParseResult::Malformed, "", {}},
      {"huge length", Form("/r", "a=1", "99999999999999999999"), HttpParseResult::Malformed, "", {}},
      {"POST without length", "POST /r HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\na=1",
       HttpParseResult::Malformed, "", {}},
      {"POST without type", "POST /r HTTP/1.1\r\nContent-Length: 3\r\n\r\na=1", HttpParseResult::Malformed, "", {}},
      {"chunked POST", "POST /r HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\na=1",
       HttpParseResult::Malformed, "", {}},
      {"multipart POST",
       "POST /r HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=x\r\nContent-Length: 3\r\n\r\na=1",
       HttpParseResult::UnsupportedContentType, "", {}},
      {"form type with charset, any case",
       "POST /r HTTP/1.1\r\ncontent-type: Application/X-WWW-Form-Urlencoded; charset=UTF-8\r\ncontent-length: 3\r\n\r\na=1",
       HttpParseResult::Complete, "/r", {{"a", "1"}}},
      {"body over the limit", Form("/r", "", "70000"), HttpParseResult::BodyTooLarge, "", {}},
      {"header over the limit, unfinished", "GET / HTTP/1.1\r\nX: " + big, HttpParseResult::HeaderTooLarge, "", {}},
      {"header over the limit, finished", "GET / HTTP/1.1\r\nX: " + big + "\r\n\r\n", HttpParseResult::HeaderTooLarge,
       "", {}},
  };
  // The default limits apply to the whole table, so the oversized rows depend on them staying
  // below 70000 bytes.
  const kv::HttpLimits limits;
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object for each row keeps parameters of one request from showing up in the next.
    kv::HttpQuery q;
    const HttpParseResult r = q.Parse(c.request, limits);
    // Both sides are C strings, so the contents must be compared; EXPECT_EQ would compare the
    // pointers.
    EXPECT_STREQ(Name(r), Name(c.result));
    // After any other result the path and parameters are not checked, which is why those rows
    // leave them empty.
    if (r == HttpParseResult::Complete) {
      EXPECT_EQ(q.m_Path, c.path);
      EXPECT_EQ(q.m_Parameters, c.parameters);
    }
  }
}

TEST(HttpQueryTest, RequestLineHeadersAndBody) {
  kv::HttpQuery q;
  // One request with several oddities: blanks and a tab around a header value are trimmed, a line
  // without a colon is skipped rather than failing the request, and bytes after the declared body
  // length do not spoil it.
  ASSERT_EQ(q.Parse("POST /a/b?x=1 HTTP/1.0\r\nHost:  example \t\r\nX-Twice: one\r\nx-twice: two\r\nno colon here\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\ny=2trailing",
                    kv::HttpLimits{}),
            HttpParseResult::Complete);
  EXPECT_EQ(q.m_Method, HttpMethod::Post);
  // The target keeps its query string as sent; only m_Path has it cut off.
  EXPECT_EQ(q.m_Target, "/a/b?x=1");
  EXPECT_EQ(q.m_Version, "HTTP/1.0");
  EXPECT_EQ(q.GetHeader("Host"), "example");
  EXPECT_EQ(q.GetHeader("HOST"), "example");  // names in any case
  EXPECT_EQ(q.GetHeader("X-Twice"), "two");   // a later line replaces the value
  EXPECT_EQ(q.GetHeader("Missing"), "");
  EXPECT_EQ(q.m_Body, "y=2");                 // the declared length, not more
  EXPECT_EQ(q.GetParameter("y"), "2");
  // The second argument is returned only when the name is absent.
  EXPECT_EQ(q.GetParameter("absent", "<none>"), "<none>");
}

TEST(HttpQueryTest, BodyArrivingInPiecesIsCompleteOnceAllIsThere) {
  const std::string request = Form("/r", "a=12345");
  kv::HttpQuery q;
  // Tries each proper prefix, from zero bytes to one short of the full request. A cut anywhere, in
  // the request line, between CR and LF or within the body, must ask for more data and never be
  // reported as malformed. The same object is parsed again each time, so the final result must not
  // contain leftovers of earlier calls.
  for (std::size_t n = 0; n < request.size(); ++n) {
    ASSERT_EQ(q.Parse(request.substr(0, n), kv::HttpLimits{}), HttpParseResult::Incomplete) << n;
  }
  EXPECT_EQ(q.Parse(request, kv::HttpLimits{}), HttpParseResult::Complete);
  EXPECT_EQ(q.GetParameter("a"), "12345");
}

TEST(HttpQueryTest, HeaderLimitCountsTheWholeBlock) {
  kv::HttpLimits limits;
  limits.maxHeaderBytes = 64;
  const std::string head = "GET / HTTP/1.1\r\nX: ";
  // The closing blank line counts towards the limit. The head is 19 bytes, so 41 letters and the 4
  // end bytes make exactly 64, which still fits.
  const std::string fits = head + std::string(64 - head.size() - 4, 'a') + "\r\n\r\n";
  kv::HttpQuery q;
  EXPECT_EQ(q.Parse(fits, limits), HttpParseResult::Complete);
  // One letter more, 42, makes 65 bytes and is refused, although the block is finished.
  EXPECT_EQ(q.Parse(head + std::string(64 - head.size() - 3, 'a') + "\r\n\r\n", limits), HttpParseResult::HeaderTooLarge);
}

TEST(HttpResponseTest, HeaderBlock) {
  // The whole text is compared, so the order of the lines, the charset added to the type and the
  // closing blank line are all fixed here. The extra header is passed without a line end; the
  // builder adds it.
  EXPECT_EQ(kv::BuildResponseHeader(200, 12, "text/css", "Cache-Control: max-age=3600"),
            "HTTP/1.1 200 OK\r\n"
            "Server: KV5 Minimalistic HTTP Server\r\n"
            "Connection: close\r\n"
            "Accept-Ranges: none\r\n"
            "Access-Control-Allow-Headers: access-control-allow-origin\r\n"
            "Access-Control-Allow-Origin: *\r\n"
            "X-Frame-Options: DENY\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Content-Security-Policy: default-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri "
            "'none'\r\n"
            "Cache-Control: max-age=3600\r\n"
            "Content-Length: 12\r\n"
            "Content-Type: text/css; charset=utf-8\r\n"
            "\r\n");
  // kNoContentLength and an empty type each leave out their own line.
  const std::string noLength = kv::BuildResponseHeader(204, kv::kNoContentLength, "", "");
  EXPECT_EQ(noLength.find("\r\nContent-Length"), std::string::npos);
  // The search includes the preceding line break because the X-Content-Type-Options line also
  // contains "Content-Type" and would match a bare search.
  EXPECT_EQ(noLength.find("\r\nContent-Type"), std::string::npos);
  EXPECT_EQ(noLength.rfind("HTTP/1.1 204 No Content\r\n", 0), 0u);
  // A length of 0 also leaves the line out, just as kNoContentLength does.
  EXPECT_EQ(kv::BuildResponseHeader(200, 0, "text/html", "").find("Content-Length"), std::string::npos);

  // 418 stands for a status the server has no text for: it is sent as a 500, number included.
  const std::map<int, const char*> lines = {
      {200, "HTTP/1.1 200 OK\r\n"},          {201, "HTTP/1.1 201 Created\r\n"},
      {202, "HTTP/1.1 202 Accepted\r\n"},    {204, "HTTP/1.1 204 No Content\r\n"},
      {303, "HTTP/1.1 303 See Other\r\n"},
      {400, "HTTP/1.1 400 Bad Request\r\n"}, {404, "HTTP/1.1 404 Not Found\r\n"},
      {429, "HTTP/1.1 429 Too Many Requests\r\n"},
      {501, "HTTP/1.1 501 Method Not Implemented\r\n"}, {503, "HTTP/1.1 503 Service Unavailable\r\n"},
      {500, "HTTP/1.1 500 Internal Server Error\r\n"},  {418, "HTTP/1.1 500 Internal Server Error\r\n"},
  };
  for (const auto& [status, line] : lines) EXPECT_EQ(kv::StatusLine(status), line) << status;
}

TEST(HttpResponseTest, MimeTable) {
  struct Case {
    const char* path;
    const char* type;
    int age;
  };
  // The extension is matched in any case, and a name without a known one falls back to
  // application/octet-stream. An age of 0 is for HTML pages; the other types here may be kept for
  // an hour.
  const Case cases[] = {
      {"index.html", "text/html", 0},      {"INDEX.HTML", "text/html", 0},
      {"a.txt", "text/plain", 3600},       {"a.nfo", "text/plain", 3600},
      {"favicon.ico", "image/x-icon", 3600}, {"a.gif", "image/gif", 3600},
      {"a.PNG", "image/png", 3600},        {"a.jpg", "image/jpeg", 3600},
      {"a.bmp", "image/bmp", 3600},        {"style.css", "text/css", 3600},
      {"app.js", "application/javascript", 3600}, {"a.swf", "application/x-shockwave-flash", 3600},
      {"a.exe", "application/octet-stream", 3600}, {"noextension", "application/octet-stream", 3600},
  };
  for (const Case& c : cases) {
    const kv::MimeType m = kv::GetMimeType(c.path);
    EXPECT_STREQ(m.type, c.type) << c.path;
    EXPECT_EQ(m.cacheSeconds, c.age) << c.path;
  }
}

TEST(HttpTextTest, EscapingAndLogText) {
  // The ampersand in the input is escaped once, and those of the entities produced are not escaped
  // again.
  EXPECT_EQ(kv::HtmlEscape("<script>alert('x&y')</script> \"q\""),
            "&lt;script&gt;alert(&#39;x&amp;y&#39;)&lt;/script&gt; &quot;q&quot;");
  EXPECT_EQ(kv::HtmlEscape("plain \xC3\xA9"), "plain \xC3\xA9");  // UTF-8 untouched
  // CR, LF and DEL each become one question mark, so text from a request cannot start a line of
  // its own in the log.
  EXPECT_EQ(kv::TextForLog("a\r\nFAKE LOG LINE\x7f"), "a??FAKE LOG LINE?");
  // Long text is cut to its first 200 characters, and the dots come on top, giving 203.
  EXPECT_EQ(kv::TextForLog(std::string(300, 'x')), std::string(200, 'x') + "...");
  EXPECT_EQ(kv::Ipv4AddressText(0x7f000002), "127.0.0.2");
  // Zero means that no address is known, so it is not printed as 0.0.0.0.
  EXPECT_EQ(kv::Ipv4AddressText(0), "Unknown");
}

}  // namespace
