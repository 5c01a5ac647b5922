// Sessions and password checks of the status page.
#include "Tools/Hostwarden/WebStatus/WebLogins.h"

#include <algorithm>

#include "Core/Time/Clock.h"
#include "Win32Toolbox/SecureRandom.h"

namespace hw {

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;

std::string Hex(const unsigned char* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace

WebLogins::WebLogins(Clock clock, RandomSource random)
    : m_Clock(clock ? std::move(clock) : Clock([] { return kv::NowUtc(); })),
      m_Random(random ? std::move(random)
                      : RandomSource([](void* data, std::size_t length) { return kv::sys::FillSecureRandom(data, length); })) {}

bool WebLogins::ConstantTimeEquals(std::string_view expected, std::string_view candidate) {
  unsigned char difference = expected.size() == candidate.size() ? 0 : 1;
  for (std::size_t i = 0; i < candidate.size(); ++i) {
    const unsigned char e = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    difference |= static_cast<unsigned char>(e ^ static_cast<unsigned char>(candidate[i]));
  }
  return difference == 0;
}

bool WebLogins::SetPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_Password == password) return false;
  m_Password = password;
  m_Sessions.clear();
  return true;
}

bool WebLogins::HasPassword() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return !m_Password.empty();
}

void WebLogins::ForgetOldGuesses(std::uint64_t now) {
  const std::uint64_t window = kGuessWindowSeconds * kTicksPerSecond;
  for (auto it = m_Guesses.begin(); it != m_Guesses.end();) {
    auto& times = it->second.wrongTimes;
    while (!times.empty() && now - times.front() >= window) times.pop_front();
    if (times.empty() && it->second.lockedUntil <= now) {
      it = m_Guesses.erase(it);
    } else {
      ++it;
    }
  }
}

WebLogins::Outcome WebLogins::TryLogin(std::uint32_t address, std::string_view password) {
  Outcome outcome;
  const std::uint64_t now = m_Clock();
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_Password.empty()) {
    outcome.result = Result::NoPassword;
    return outcome;
  }
  ForgetOldGuesses(now);
  const auto known = m_Guesses.find(address);
  if (known != m_Guesses.end() && known->second.lockedUntil > now) {
    outcome.result = Result::LockedOut;
    return outcome;
  }
  if (!ConstantTimeEquals(m_Password, password)) {
    if (known == m_Guesses.end() && m_Guesses.size() >= kMaxTrackedAddresses) {
      // Too many addresses guessing at once: the one closest to being forgotten makes room.
      m_Guesses.erase(m_Guesses.begin());
    }
    Guesses& guesses = m_Guesses[address];
    guesses.wrongTimes.push_back(now);
    if (guesses.wrongTimes.size() >= static_cast<std::size_t>(kMaxWrongPasswords)) {
      guesses.wrongTimes.clear();
      guesses.lockedUntil = now + kLockoutSeconds * kTicksPerSecond;
      outcome.lockoutStarted = true;
    }
    outcome.result = Result::WrongPassword;
    return outcome;
  }
  unsigned char bytes[kTokenBytes];
  if (!m_Random(bytes, sizeof bytes)) {
    outcome.result = Result::Failed;
    return outcome;
  }
  if (m_Sessions.size() >= kMaxSessions) m_Sessions.erase(m_Sessions.begin());
  m_Sessions.push_back({Hex(bytes, sizeof bytes), now});
  outcome.result = Result::Success;
  outcome.token = m_Sessions.back().token;
  return outcome;
}

bool WebLogins::IsLoggedIn(std::string_view token) const {
  if (token.size() != kTokenBytes * 2) return false;
  std::lock_guard<std::mutex> lock(m_Lock);
  bool found = false;
  for (const Session& s : m_Sessions) found |= ConstantTimeEquals(s.token, token);
  return found;
}

bool WebLogins::Logout(std::string_view token) {
  if (token.size() != kTokenBytes * 2) return false;
  std::lock_guard<std::mutex> lock(m_Lock);
  const auto it = std::find_if(m_Sessions.begin(), m_Sessions.end(),
                               [&](const Session& s) { return ConstantTimeEquals(s.token, token); });
  if (it == m_Sessions.end()) return false;
  m_Sessions.erase(it);
  return true;
}

std::size_t WebLogins::SessionCount() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Sessions.size();
}

std::string CookieValue(std::string_view header, std::string_view name) {
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view piece = header.substr(start, end - start);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    const std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos && piece.substr(0, equals) == name) {
      std::string_view value = piece.substr(equals + 1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return std::string(value);
    }
    start = end + 1;
  }
  return {};
}

}  // namespace hw
