#pragma once
// What the status page knows of its settings: the expected password, the visitors logged in
// with it, the listening port and whether it is served. Shared by the main window's thread, which
// hands the loaded settings over, and the web server's threads, which check logins; one lock.

#include <cstddef>
#include <mutex>
#include <set>
#include <string>

class WebPageAccess {
 public:
  static WebPageAccess& Instance();

  // Takes `password` over as the expected password. When it differs from the one held, every
  // visitor is logged out. True when it differed.
  bool SetExpectedPassword(const std::string& password);
  // Compares without an early exit, so the time taken does not tell how much matched.
  bool IsExpectedPassword(const std::string& password) const;

  void AddLogin(const std::string& session);
  bool HasLogin(const std::string& session) const;
  void RemoveLogin(const std::string& session);
  std::size_t LoginCount() const;

  void SetListeningPort(int port);
  int GetListeningPort() const;
  void SetEnabled(bool enabled);
  bool IsEnabled() const;

  // Back to the state at start-up (tests).
  void Reset();

 private:
  mutable std::mutex m_Lock;
  std::string m_ExpectedPassword;
  std::set<std::string> m_Logins;
  int m_ListeningPort = 80;
  bool m_Enabled = false;
};
