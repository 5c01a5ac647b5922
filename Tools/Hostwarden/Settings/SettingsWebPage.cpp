// The web page settings handed over to the status page.
#include "Tools/Hostwarden/Settings/SettingsWebPage.h"


// Holds the status page's access state in one process-wide object, created on the first call of
// Instance. Each other method takes the same mutex for its whole body, so a single call sees a
// consistent state, while a sequence of calls is not one atomic step.
WebPageAccess& WebPageAccess::Instance() {
  static WebPageAccess access;
  return access;
}

// An unchanged password keeps the logins, so reloading the same settings logs nobody out. Both
// changes happen under one lock, so no thread sees the new password with old logins.
bool WebPageAccess::SetExpectedPassword(const std::string& password) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (m_ExpectedPassword == password) return false;
  m_ExpectedPassword = password;
  m_Logins.clear();
  return true;
}

bool WebPageAccess::IsExpectedPassword(const std::string& password) const {
  std::lock_guard<std::mutex> guard(m_Lock);
  unsigned char difference = m_ExpectedPassword.size() == password.size() ? 0 : 1;
  const std::size_t n = m_ExpectedPassword.size();
  // The expected text repeats to cover the given length: "abcabc" against "abc" matches in every
  // byte, and only the size difference set above rejects it. The test of n avoids a modulo by
  // zero.
  for (std::size_t i = 0; i < password.size(); ++i)
    difference |= static_cast<unsigned char>(password[i] ^ (n ? m_ExpectedPassword[i % n] : 0));
  return difference == 0;
}

void WebPageAccess::AddLogin(const std::string& session) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Logins.insert(session);
}

bool WebPageAccess::HasLogin(const std::string& session) const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Logins.count(session) != 0;
}

void WebPageAccess::RemoveLogin(const std::string& session) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Logins.erase(session);
}

std::size_t WebPageAccess::LoginCount() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Logins.size();
}

void WebPageAccess::SetListeningPort(int port) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_ListeningPort = port;
}

int WebPageAccess::GetListeningPort() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_ListeningPort;
}

void WebPageAccess::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Enabled = enabled;
}

bool WebPageAccess::IsEnabled() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Enabled;
}

// These values must match the member initialisers in the class.
void WebPageAccess::Reset() {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_ExpectedPassword.clear();
  m_Logins.clear();
  m_ListeningPort = 80;
  m_Enabled = false;
}
