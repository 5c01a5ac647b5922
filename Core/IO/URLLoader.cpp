// URLLoader over libcurl's easy interface.
#include "Core/IO/URLLoader.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "Core/Debug/Logger.h"
#include "Core/String/StringTools.h"

namespace kv {

// Keeps the libcurl types out of the header, which only declares this struct. The raw pointers are
// owned here, but a plain struct does not release them, so ~URLLoader does.
struct URLLoader::Data {
  CURL* m_Curl = nullptr;
  // Null until the first AddHeader. libcurl keeps a pointer to this list and does not copy it, so
  // the list has to live until the transfer is over.
  curl_slist* m_Headers = nullptr;
  char m_ErrorBuffer[CURL_ERROR_SIZE] = {};  // 256 bytes, zero-filled
  std::vector<char> m_Response;
};

static_assert(CURL_ERROR_SIZE == 256);

// A friend of URLLoader, so these functions can reach its private members; the free functions
// below have the plain signatures that libcurl is given. `user` is the URLLoader that the
// constructor and Load registered.
struct URLLoaderCallbacks {
  static size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* loader = static_cast<URLLoader*>(user);
    const size_t length = size * count;
    if (!loader->m_DataCallback) {
      std::vector<char>& response = loader->m_Data->m_Response;
      // The limit is compared with the room left, which avoids an overflow in a sum. With a limit
      // of 1000 and 900 bytes held, a chunk of 100 still fits, while one of 200 returns 0. libcurl
      // takes a count other than the chunk's length as a write error and ends the transfer; the
      // 900 bytes stay in the buffer.
      if (loader->m_MaxResponseBytes != 0 && length > loader->m_MaxResponseBytes - response.size()) return 0;
      response.insert(response.end(), data, data + length);
      return length;
    }
    const std::string chunk(data, length);
    return loader->m_DataCallback(chunk);
  }
  static size_t Header(char* data, size_t size, size_t count, void* user) {
    auto* loader = static_cast<URLLoader*>(user);
    const size_t length = size * count;
    // The line is kept before the callback runs, so it is recorded even when the callback ends the
    // transfer by returning another count. libcurl's data has no terminating NUL, hence the
    // explicit length.
    loader->KeepHeaderLine(std::string_view(data, length));
    if (!loader->m_HeaderCallback) return length;
    return loader->m_HeaderCallback(std::string_view(data, length));
  }
  static int XferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK, which Load
    // checks. The flag is atomic because another thread may set it during the transfer.
    return static_cast<URLLoader*>(user)->m_Abort.load() ? 1 : 0;
  }
};

// curl_easy_setopt is variadic, so the compiler cannot convert a callback of the wrong type; the
// signature has to match what libcurl calls.
static size_t CurlWriteDataCallback(char* data, size_t size, size_t count, void* user) {
  return URLLoaderCallbacks::Write(data, size, count, user);
}
static size_t CurlHeaderDataCallback(char* data, size_t size, size_t count, void* user) {
  return URLLoaderCallbacks::Header(data, size, count, user);
}
static int CurlXferInfoCallback(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                curl_off_t ulNow) {
  return URLLoaderCallbacks::XferInfo(user, dlTotal, dlNow, ulTotal, ulNow);
}

// A rejected option is logged and nothing more: the caller goes on, and the transfer runs without
// that setting.
static void LogSetoptFailure(CURLcode code, const char* message) {
  if (code != CURLE_OK) Log(CODEERROR, e_URLWrapper, "%s returned error : %d", message, static_cast<int>(code));
}

void URLLoader::GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// The once flag in GlobalInit is not reset, so a later GlobalInit does nothing. Call this only
// when no loader is left.
void URLLoader::GlobalCleanup() { curl_global_cleanup(); }

// When no handle can be created the object still exists: the option setters that need the handle
// return early, and Load gives false with e_OtherError. `this` is registered as callback data, so
// the loader must stay at its address; the deleted copy operations also rule out moves.
URLLoader::URLLoader() : m_Data(std::make_unique<Data>()) {
  GlobalInit();
  m_Data->m_Curl = curl_easy_init();
  if (!m_Data->m_Curl) {
    Log(CODEERROR, e_URLWrapper, "curl_easy_init failed");
    return;
  }
  curl_easy_reset(m_Data->m_Curl);
  CURL* curl = m_Data->m_Curl;
  LogSetoptFailure(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_Data->m_ErrorBuffer),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_ERRORBUFFER, m_Data->m_ErrorBuffer)");
  LogSetoptFailure(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CurlWriteDataCallback),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_WRITEFUNCTION, CurlWriteDataCallback)");
  LogSetoptFailure(curl_easy_setopt(curl, CURLOPT_WRITEDATA, this),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_WRITEDATA, this)");
  LogSetoptFailure(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CurlXferInfoCallback),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_XFERINFOFUNCTION, CurlXferInfoCallback)");
  LogSetoptFailure(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_XFERINFODATA, this)");
  // Progress reporting on, so that the transfer-info callback sees an abort request (libcurl
  // calls it at least once a second, also while nothing moves).
  LogSetoptFailure(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_NOPROGRESS, 0)");
  // No signals: loaders run on several threads at once.
  LogSetoptFailure(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_NOSIGNAL, 1)");
  // Zero selects the defaults, here 120 * 1000 = 120000 ms in total and 1 byte per second over 30
  // seconds. Without these calls libcurl would apply neither limit.
  SetTimeout(0);
  SetLowSpeedLimit(0, 0);
}

void URLLoader::KeepHeaderLine(std::string_view line) { m_Head.AddLine(line); }

std::string URLLoader::GetResponseHeader(std::string_view name) const { return m_Head.Field(name); }

// The unique_ptr frees only the Data struct, so the libcurl objects are released by hand. Either
// may be null: no header was added, or curl_easy_init failed.
URLLoader::~URLLoader() {
  if (m_Data->m_Headers) curl_slist_free_all(m_Data->m_Headers);
  if (m_Data->m_Curl) curl_easy_cleanup(m_Data->m_Curl);
}

void URLLoader::SetConnectTimeout(unsigned seconds) {
  if (!m_Data->m_Curl) return;
  LogSetoptFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(seconds)),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_CONNECTTIMEOUT, seconds)");
}

void URLLoader::SetTimeout(unsigned seconds) {
  // Saturates where the product would wrap in 32 bits. 4294967 s still fits as 4294967000 ms;
  // 5000000 s would wrap to 705032704 ms, so it becomes the largest unsigned value, which
  // SetTimeoutMilliseconds then cuts to its own maximum.
  SetTimeoutMilliseconds(seconds > 0xFFFFFFFFu / 1000 ? 0xFFFFFFFFu : seconds * 1000);
}

void URLLoader::SetTimeoutMilliseconds(unsigned milliseconds) {
  if (!m_Data->m_Curl) return;
  // At most 2^31 - 1 ms (a long on Windows): about 24 days.
  constexpr unsigned kLongest = 0x7FFFFFFFu;
  // libcurl reads 0 as no time limit, so 0 must not get through and is replaced by the default.
  const unsigned bounded = milliseconds == 0 ? kDefaultTimeoutSeconds * 1000 : std::min(milliseconds, kLongest);
  const long value = static_cast<long>(bounded);
  LogSetoptFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_TIMEOUT_MS, value),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_TIMEOUT_MS, milliseconds)");
}

void URLLoader::SetLowSpeedLimit(unsigned bytesPerSecond, unsigned seconds) {
  if (!m_Data->m_Curl) return;
  // The two values are defaulted separately: (500, 0) means 500 bytes per second over 30 seconds.
  // A zero in either would switch the check off in libcurl.
  const long bytes = bytesPerSecond == 0 ? static_cast<long>(kDefaultLowSpeedBytes) : static_cast<long>(bytesPerSecond);
  const long time = seconds == 0 ? static_cast<long>(kDefaultLowSpeedSeconds) : static_cast<long>(seconds);
  LogSetoptFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_LOW_SPEED_LIMIT, bytes),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_LOW_SPEED_LIMIT, bytesPerSecond)");
  LogSetoptFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_LOW_SPEED_TIME, time),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_LOW_SPEED_TIME, seconds)");
}

void URLLoader::SetCookie(const std::string& cookies) {
  if (!m_Data->m_Curl) return;
  LogSetoptFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_COOKIE, cookies.c_str()),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_COOKIE, cookies.c_str())");
}

void URLLoader::SetNetworkInterface(const std::string& networkInterface) {
  if (!m_Data->m_Curl) return;
  LogSetoptFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_INTERFACE, networkInterface.c_str()),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_INTERFACE, networkInterface.c_str())");
}

void URLLoader::AddHeader(const std::string& name, const std::string& value) {
  const std::string line = name + ": " + value;
  // curl_slist_append returns null on failure and leaves the old list intact, so the result is
  // tested before it replaces the pointer; otherwise the earlier headers would be lost and leaked.
  curl_slist* list = curl_slist_append(m_Data->m_Headers, line.c_str());
  if (list) m_Data->m_Headers = list;
}

void URLLoader::SetPostData(const std::string& data, const std::string& contentType) {
  AddHeader("Content-Type", contentType);
  AddHeader("Content-Length", std::to_string(data.size()));
  if (!m_Data->m_Curl) return;
  // The option stays on the handle, as do the body and the headers, so a further Load on this
  // loader sends the POST again.
  LogSetoptFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_POST, 1L),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_POST, 1)");
  // The size first, so that a body with a NUL byte is copied whole.
  curl_easy_setopt(m_Data->m_Curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
  // libcurl makes its own copy of the body during this call, so `data` need not live until Load.
  LogSetoptFailure(curl_easy_setopt(m_Data->m_Curl, CURLOPT_COPYPOSTFIELDS, data.c_str()),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_COPYPOSTFIELDS, data.c_str())");
}

// Folds libcurl's many codes into the few that callers tell apart. A failed TLS handshake counts
// as a failed connection, while a time-out, an abort or a write error falls to e_OtherError.
std::uint32_t URLLoader::OutcomeOf(int curlResult) {
  switch (curlResult) {
    case CURLE_OK: return e_Completed;
    case CURLE_COULDNT_RESOLVE_PROXY: return e_ProxyNotResolved;
    case CURLE_COULDNT_RESOLVE_HOST: return e_HostNotResolved;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR: return e_ConnectionFailed;
    default: return e_OtherError;
  }
}

// Results of the previous Load are cleared first, so that a failure cannot show an old body or
// status. Options set on the handle stay, and so does m_Abort: a request to abort made before the
// call still ends this transfer.
bool URLLoader::Load(const std::string& url) {
  m_Data->m_Response.clear();
  m_Head.Clear();
  m_HttpStatus = 0;
  m_Aborted = false;
  CURL* curl = m_Data->m_Curl;
  if (!curl) {
    m_Outcome = e_OtherError;
    return false;
  }
  if (!url.empty())
    LogSetoptFailure(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()),
                     "curl_easy_setopt(m_Data->m_Curl, CURLOPT_URL, url.c_str())");
  // The header lines are always taken (for GetResponseHeaders), and handed on to the header
  // callback when there is one.
  LogSetoptFailure(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CurlHeaderDataCallback),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_HEADERFUNCTION, CurlHeaderDataCallback)");
  LogSetoptFailure(curl_easy_setopt(curl, CURLOPT_WRITEHEADER, this),
                   "curl_easy_setopt(m_Data->m_Curl, CURLOPT_WRITEHEADER, this)");
  // Passed here rather than in AddHeader, so that the list is complete, with its final head
  // pointer.
  if (m_Data->m_Headers)
    LogSetoptFailure(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_Data->m_Headers),
                     "curl_easy_setopt(m_Data->m_Curl, CURLOPT_HTTPHEADER, m_Data->m_Headers)");

  // Blocks until the transfer ends; the write, header and transfer-info callbacks run inside this
  // call, on this thread.
  const CURLcode result = curl_easy_perform(curl);
  m_Outcome = OutcomeOf(result);
  long status = 0;
  // Read after failures too: a body that exceeds the limit under status 200 gives false and
  // e_OtherError, yet m_HttpStatus is 200.
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) m_HttpStatus = status;
  // The flag alone is not enough, since it may be raised just as the transfer completes; the
  // result is then CURLE_OK and counts as a normal success.
  m_Aborted = result == CURLE_ABORTED_BY_CALLBACK && m_Abort.load();
  if (m_Aborted) return false;  // asked for: not a warning
  // Failures to resolve or connect are not logged here; callers learn of them through GetOutcome.
  switch (result) {
    case CURLE_OK:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      break;
    case CURLE_SSL_CONNECT_ERROR:
      Log(CODEWARNING, e_URLWrapper, "CURL error %d - Issue when connecting with SSL", static_cast<int>(result));
      break;
    case CURLE_SSL_CACERT_BADFILE:
      Log(CODEWARNING, e_URLWrapper, "CURL error %d - could not load CACERT file, missing or wrong format",
          static_cast<int>(result));
      break;
    default:
      Log(CODEWARNING, e_URLWrapper, "Unknown CURL warning occurred: %d", static_cast<int>(result));
      break;
  }
  return result == CURLE_OK;
}

// Built from the byte range, so NUL bytes in the body are kept. Empty when a data callback took
// the body; after a failed transfer it may hold the part that arrived.
std::string URLLoader::GetResponseText() const {
  return std::string(m_Data->m_Response.begin(), m_Data->m_Response.end());
}

}  // namespace kv
