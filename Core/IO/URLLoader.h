#pragma once
// One outgoing HTTP or HTTPS request over libcurl's easy interface: create, set options, Load,
// then read the body and the outcome. A loader belongs to the thread that created it; callers
// create one per request. libcurl's global state is set up once per process, on first use.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

  URLLoader();
  ~URLLoader();
  URLLoader(const URLLoader&) = delete;
  URLLoader& operator=(const URLLoader&) = delete;

  // Connection phase only (CURLOPT_CONNECTTIMEOUT).
  void SetConnectTimeout(unsigned seconds);
  // The whole transfer, connection included (CURLOPT_TIMEOUT); 0 = no bound (the default).
  void SetTimeout(unsigned seconds);
  void SetCookie(const std::string& cookies);
  void SetNetworkInterface(const std::string& networkInterface);
  // A POST of `data` with the headers "Content-Type" and "Content-Length".
  void SetPostData(const std::string& data, const std::string& contentType);
  void AddHeader(const std::string& name, const std::string& value);

  void SetDataCallback(DataCallback callback) { m_DataCallback = std::move(callback); }
  void SetHeaderCallback(HeaderCallback callback) { m_HeaderCallback = std::move(callback); }
  // Makes the progress callback abort the transfer (only while progress reporting is on).
  void SetAbort(bool abort) { m_Abort = abort ? 1 : 0; }

  // Performs the request; true exactly when libcurl reports success. An empty URL keeps the
  // previous one.
  [[nodiscard]] bool Load(const std::string& url);
  std::string GetResponseText() const;
  std::uint32_t GetOutcome() const { return m_Outcome; }

  // libcurl's global initialisation; run once per process however many threads call it (the
  // constructor calls it too). GlobalCleanup is for the very end of the process.
  static void GlobalInit();
  static void GlobalCleanup();

  // The outcome code of a libcurl result code.
  static std::uint32_t OutcomeOf(int curlResult);

 private:
  struct Data;
  friend struct URLLoaderCallbacks;

  std::unique_ptr<Data> m_Data;
  DataCallback m_DataCallback;
  HeaderCallback m_HeaderCallback;
  unsigned char m_Abort = 0;
  std::uint32_t m_Outcome = e_NotLoaded;
};

}  // namespace kv
