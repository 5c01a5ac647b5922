#pragma once
// Hostwarden's web server: the status page with its login and the remote start, stop and
// restart, /status.json and /metrics, static files from the Html folder and the embedded
// favicon and style sheet.
//
// It never touches the program's members: it reads the latest snapshot on the StatusBoard and
// posts operations to the window through RemoteControl. The owner (the window thread) creates
// one object, starts it once the folders are known, hands the web page settings over after
// every load of them, and stops it before the board or the remote control go away.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "HttpServer/HttpServerBase.h"
#include "Tools/Hostwarden/Status/StatusSnapshot.h"
#include "Tools/Hostwarden/WebStatus/WebLogins.h"

struct WebStatusOptions {
  kv::HttpLimits limits;
  hw::WebLogins::Clock clock;          // empty: the system clock
  hw::WebLogins::RandomSource random;  // empty: the system's cryptographic generator
  std::string version;  // the program's, shown until a snapshot names the version
  // This machine's IPv4 addresses, which a request's Host may name; empty: those of the
  // network adapters. Asked at start-up and whenever the settings are handed over.
  std::function<std::vector<std::string>()> localAddresses;
};

// The status page's options of the launcher's root INI file.
struct WebPageOptions {
  // A session ends after this long without a request, and this long after its login
  // (0: the default).
  std::uint64_t sessionIdleSeconds = hw::WebLogins::kDefaultSessionIdleSeconds;          // 12 hours
  std::uint64_t sessionLifetimeSeconds = hw::WebLogins::kDefaultSessionLifetimeSeconds;  // 7 days
  // Host names (or addresses) a request's Host may name besides this machine's addresses and
  // "localhost": the names under which the operator reaches the page.
  std::vector<std::string> allowedHostNames;
};

// The names of a setting's text: separated by commas, semicolons or blanks; empty ones left out.
std::vector<std::string> SplitHostNames(std::string_view text);

class HttpServer : public kv::HttpServerBase {
 public:
  // `resources` gives the bytes of the embedded resources (the favicon and the style sheet);
  // it is called from connection threads.
  HttpServer(hw::StatusBoard& board, hw::RemoteControl& remote, kv::ResourceLoader resources,
             WebStatusOptions options = {});
  ~HttpServer() override;

  // Start-up: the storage folder is created, `htmlFolder` becomes the root folder of static
  // files and the listening thread starts (it accepts nothing until the settings enable it).
  bool StartListening(const std::string& storageFolder, const std::string& htmlFolder);
  // The web page settings, after every load of them: a changed password ends every session;
  // an enabled page listens on `port` (0: any free port), a disabled one closes the listening
  // socket and every connection.
  void ApplyWebPageSettings(bool enabled, int port, const std::string& password);
  // The root INI file's options of the page, after every load of them (until the first call,
  // the defaults): session limits and the extra host names.
  void ApplyWebPageOptions(const WebPageOptions& options);
  // Closes everything and ends the listening thread.
  void Stop();

  // For the connections.
  struct StatusView {
    std::shared_ptr<const hw::StatusSnapshot> snapshot;
    std::shared_ptr<const std::string> html;  // the status blocks of that snapshot
    unsigned flags = 0;                       // its operation flags
    // The last day's charts; empty when the snapshot keeps no history. Drawn again only when
    // the history changes (once a minute), not for every snapshot.
    std::shared_ptr<const std::string> historyHtml;
  };
  StatusView CurrentStatus();
  hw::WebLogins& Logins() { return m_Logins; }
  // The session cookie's attributes' Max-Age: the sessions' lifetime in seconds.
  std::uint64_t SessionLifetimeSeconds() const { return m_Logins.SessionLifetimeSeconds(); }
  hw::RemoteControl& Remote() { return m_Remote; }
  const std::string& DefaultVersion() const { return m_Version; }

  static constexpr const char* kSessionCookie = "HostwardenSession";

 protected:
  std::shared_ptr<kv::HttpClientBase> CreateClient(kv::net::UniqueSocket socket, std::uint32_t address) override;

 private:
  // The Host names a request may give: this machine's addresses and the extra names.
  void RefreshAllowedHosts();

  hw::StatusBoard& m_Board;
  hw::RemoteControl& m_Remote;
  hw::WebLogins m_Logins;
  const std::string m_Version;
  const std::function<std::vector<std::string>()> m_LocalAddresses;
  std::vector<std::string> m_ExtraHostNames;  // owner's thread only

  std::mutex m_StatusLock;
  StatusView m_Status;
  std::shared_ptr<const hw::DayHistory> m_History;  // the one m_Status.historyHtml shows
};
