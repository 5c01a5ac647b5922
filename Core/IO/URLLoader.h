#pragma once
// One outgoing HTTP or HTTPS request over libcurl's easy interface: create, set options, Load,
// then read the body, the HTTP status, the response headers and the outcome. A loader belongs
// to the thread that created it (only SetAbort may be called from another); callers create one
// per request. libcurl's global state is set up once per process, on first use.
//
// Every transfer is bounded: a total time-out (kDefaultTimeoutSeconds unless set) and a
// low-speed limit (less than kDefaultLowSpeedBytes per second for kDefaultLowSpeedSeconds ends
// it), so a peer that accepts and never answers cannot hold a thread for ever.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/IO/HttpResponseHead.h"

namespace kv {

class URLLoader {
 public:
  // Result of the last Load.
  enum Outcome : std::uint32_t {
    e_NotLoaded = 0,
    e_Completed = 1,           // any HTTP status: the transfer itself went through
    e_ProxyNotResolved = 2,
    e_HostNotResolved = 3,
    e_ConnectionFailed = 4,    // refused, unreachable, or the TLS handshake failed
    e_OtherError = 5,
  };

  // Receives each chunk of the body instead of the response buffer; returns the bytes taken
  // (anything but the chunk's length aborts the transfer).
  using DataCallback = std::function<std::size_t(std::string_view chunk)>;
  // Receives each response header line.
  using HeaderCallback = std::function<std::size_t(std::string_view line)>;

  static constexpr unsigned kDefaultTimeoutSeconds = 120;
  static constexpr unsigned kDefaultLowSpeedBytes = 1;
  static constexpr unsigned kDefaultLowSpeedSeconds = 30;
  // Response header bytes kept for GetResponseHeaders; later header lines are not kept.
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

  URLLoader();
  ~URLLoader();
  URLLoader(const URLLoader&) = delete;
  URLLoader& operator=(const URLLoader&) = delete;

  // Connection phase only (CURLOPT_CONNECTTIMEOUT).
  void SetConnectTimeout(unsigned seconds);
  // The whole transfer, connection included; 0 restores the default (kDefaultTimeoutSeconds):
  // there is no transfer without a bound.
  void SetTimeout(unsigned seconds);
  void SetTimeoutMilliseconds(unsigned milliseconds);
  // A transfer that moves fewer than `bytesPerSecond` for `seconds` in a row ends as timed out
  // (also while waiting for an answer). 0 for either restores the default.
  void SetLowSpeedLimit(unsigned bytesPerSecond, unsigned seconds);
  // A response body longer than this ends the transfer (as a write error); 0 = no bound, the
  // default. Not applied while a data callback is set.
  void SetMaxResponseBytes(std::size_t bytes) { m_MaxResponseBytes = bytes; }
  void SetCookie(const std::string& cookies);
  void SetNetworkInterface(const std::string& networkInterface);
  // A POST of `data` with the headers "Content-Type" and "Content-Length".
  void SetPostData(const std::string& data, const std::string& contentType);
  void AddHeader(const std::string& name, const std::string& value);

  void SetDataCallback(DataCallback callback) { m_DataCallback = std::move(callback); }
  void SetHeaderCallback(HeaderCallback callback) { m_HeaderCallback = std::move(callback); }
  // Callable from any thread: while set, the transfer in progress (or the next one) ends within
  // about a second, and Load returns false. The flag stays until cleared.
  void SetAbort(bool abort) { m_Abort.store(abort); }
  bool IsAbortRequested() const { return m_Abort.load(); }

  // Performs the request; true exactly when libcurl reports success (any HTTP status). An
  // empty URL keeps the previous one.
  [[nodiscard]] bool Load(const std::string& url);
  std::string GetResponseText() const;
  std::uint32_t GetOutcome() const { return m_Outcome; }
  // The HTTP status of the last response (its final one when there were several); 0 when the
  // last Load got none.
  long GetHttpStatus() const { return m_HttpStatus; }
  // The header fields of the last response, in order, names as sent, values trimmed.
  const std::vector<std::pair<std::string, std::string>>& GetResponseHeaders() const { return m_Head.Fields(); }
  // The value of the first response header of that name (compared without case); empty when
  // there is none.
  std::string GetResponseHeader(std::string_view name) const;
  // True when the last Load ended because of SetAbort.
  bool WasAborted() const { return m_Aborted; }

  // libcurl's global initialisation; run once per process however many threads call it (the
  // constructor calls it too). GlobalCleanup is for the very end of the process.
  static void GlobalInit();
  static void GlobalCleanup();

  // The outcome code of a libcurl result code.
  static std::uint32_t OutcomeOf(int curlResult);

 private:
  struct Data;
  friend struct URLLoaderCallbacks;
  void KeepHeaderLine(std::string_view line);

  std::unique_ptr<Data> m_Data;
  DataCallback m_DataCallback;
  HeaderCallback m_HeaderCallback;
  std::atomic<bool> m_Abort{false};
  std::uint32_t m_Outcome = e_NotLoaded;
  long m_HttpStatus = 0;
  bool m_Aborted = false;
  std::size_t m_MaxResponseBytes = 0;
  HttpResponseHead m_Head{kMaxHeaderBytes};
};

}  // namespace kv
