// Sessions and password checks of the status page.
#include "Tools/Hostwarden/WebStatus/WebLogins.h"

#include <algorithm>

#include "Core/Time/Clock.h"
#include "Win32Toolbox/SecureRandom.h"

namespace hw {

namespace {

// Clock readings, session times and lock-out ends in this class are counts of 100-ns ticks, while
// limits come in as seconds; this factor converts between them.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;

// Two digits per byte, high half first, so the byte 0x3f gives "3f". The 32 token bytes become 64
// characters, the length FindSession and IsLoggedIn insist on.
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

// Empty functions are replaced here, so the members can be called without a test. A limit of 0
// addresses is raised to 1, since a wrong password always needs an entry to be counted in.
WebLogins::WebLogins(Clock clock, RandomSource random, std::size_t maxTrackedAddresses)
    : m_Clock(clock ? std::move(clock) : Clock([] { return kv::NowUtc(); })),
      m_Random(random ? std::move(random)
                      : RandomSource([](void* data, std::size_t length) { return kv::sys::FillSecureRandom(data, length); })),
      m_MaxTrackedAddresses(maxTrackedAddresses == 0 ? 1 : maxTrackedAddresses),
      m_IdleTicks(kDefaultSessionIdleSeconds * kTicksPerSecond),
      m_LifetimeTicks(kDefaultSessionLifetimeSeconds * kTicksPerSecond) {}

// Differences are only ever or-ed in and the loop has no early exit, so its length shows nothing
// about where the texts differ. Unequal lengths set a bit at the start that nothing clears: "ab"
// against "abc" fails although both compared characters match.
bool WebLogins::ConstantTimeEquals(std::string_view expected, std::string_view candidate) {
  unsigned char difference = expected.size() == candidate.size() ? 0 : 1;
  for (std::size_t i = 0; i < candidate.size(); ++i) {
    // Past the end of the expected text a zero stands in, which keeps the index in range for a
    // longer candidate.
    const unsigned char e = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    difference |= static_cast<unsigned char>(e ^ static_cast<unsigned char>(candidate[i]));
  }
  return difference == 0;
}

// The settings are handed over after every load, so an unchanged password must leave the sessions
// alone. Wrong guesses and lock-outs stay in either case.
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

void WebLogins::SetSessionLimits(std::uint64_t idleSeconds, std::uint64_t lifetimeSeconds) {
  // Far beyond any real limit, and small enough that the tick counts cannot overflow.
  static constexpr std::uint64_t kMaxSeconds = 100ULL * 365 * 86400;
  // Zero is replaced before the cap is applied. The cap of 3,153,600,000 seconds gives about
  // 3.2e16 ticks, far below the 1.8e19 that 64 bits hold.
  const auto ticks = [](std::uint64_t seconds, std::uint64_t fallback) {
    if (seconds == 0) seconds = fallback;
    return std::min(seconds, kMaxSeconds) * kTicksPerSecond;
  };
  std::lock_guard<std::mutex> lock(m_Lock);
  // Sessions store when they began and were last used, not when they end, so new limits take
  // effect at their next check.
  m_IdleTicks = ticks(idleSeconds, kDefaultSessionIdleSeconds);
  m_LifetimeTicks = ticks(lifetimeSeconds, kDefaultSessionLifetimeSeconds);
}

std::uint64_t WebLogins::SessionLifetimeSeconds() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_LifetimeTicks / kTicksPerSecond;
}

// Either limit alone ends the session, and reaching it exactly is enough: with the default idle
// limit a session is over at 12 hours, not just after. Reads the limits, so the caller holds
// m_Lock.
bool WebLogins::HasEnded(const Session& session, std::uint64_t now) const {
  // A clock set back counts as no time passed.
  const std::uint64_t idle = now > session.lastUsed ? now - session.lastUsed : 0;
  const std::uint64_t age = now > session.created ? now - session.created : 0;
  return idle >= m_IdleTicks || age >= m_LifetimeTicks;
}

// The remaining sessions keep their order of login, which TryLogin relies on when it drops the
// first. Indexes change, so this has to run before FindSession, not after it.
void WebLogins::ForgetEndedSessions(std::uint64_t now) {
  m_Sessions.erase(std::remove_if(m_Sessions.begin(), m_Sessions.end(),
                                  [&](const Session& s) { return HasEnded(s, now); }),
                   m_Sessions.end());
}

// The private helpers expect the caller to hold m_Lock. The mutex is not recursive, so locking it
// again here would be an error.
std::size_t WebLogins::FindSession(std::string_view token) const {
  std::size_t found = kNoSession;
  if (token.size() != kTokenBytes * 2) return found;
  // Every session is compared, so the time does not tell which one matched.
  for (std::size_t i = 0; i < m_Sessions.size(); ++i)
    if (ConstantTimeEquals(m_Sessions[i].token, token)) found = i;
  return found;
}

// The rank is a pair, and false sorts before true: an unlocked entry with a recent guess still
// goes before a locked one about to be released. Within each group the smaller time goes first.
void WebLogins::EvictOneGuessEntry(std::uint64_t now) {
  // Unlocked entries are ordered by their oldest wrong password, locked ones by the end of
  // their lock-out; any unlocked entry goes before a locked one.
  const auto rank = [now](const Guesses& g) {
    const bool locked = g.lockedUntil > now;
    const std::uint64_t age = locked ? g.lockedUntil : (g.wrongTimes.empty() ? 0 : g.wrongTimes.front());
    return std::make_pair(locked, age);
  };
  auto victim = m_Guesses.end();
  for (auto it = m_Guesses.begin(); it != m_Guesses.end(); ++it)
    if (victim == m_Guesses.end() || rank(it->second) < rank(victim->second)) victim = it;
  if (victim != m_Guesses.end()) m_Guesses.erase(victim);
}

// Drops wrong passwords that are 600 seconds old or older. New ones are appended, so looking at
// the front is enough. An entry without any left stays while its lock-out lasts.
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

// One lock covers the check, the counting and the new session, so parallel attempts cannot slip
// past the limit between two steps. A right password does not clear earlier wrong ones; those
// leave by age.
WebLogins::Outcome WebLogins::TryLogin(std::uint32_t address, std::string_view password) {
  Outcome outcome;
  const std::uint64_t now = m_Clock();
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_Password.empty()) {
    outcome.result = Result::NoPassword;
    return outcome;
  }
  // Has to come before the lookup: it erases entries, which could invalidate the iterator.
  ForgetOldGuesses(now);
  const auto known = m_Guesses.find(address);
  // Tested before the password, so during a lock-out even the right one is refused, and the
  // attempt does not prolong it.
  if (known != m_Guesses.end() && known->second.lockedUntil > now) {
    outcome.result = Result::LockedOut;
    return outcome;
  }
  if (!ConstantTimeEquals(m_Password, password)) {
    // Only an address without an entry needs room. This also means the entry behind the iterator
    // is never the one evicted.
    if (known == m_Guesses.end() && m_Guesses.size() >= m_MaxTrackedAddresses) EvictOneGuessEntry(now);
    Guesses& guesses = m_Guesses[address];
    guesses.wrongTimes.push_back(now);
    // The fifth wrong password still reports WrongPassword, with lockoutStarted set; LockedOut
    // begins with the next attempt. Clearing the times lets the count start from zero after the
    // lock-out.
    if (guesses.wrongTimes.size() >= static_cast<std::size_t>(kMaxWrongPasswords)) {
      guesses.wrongTimes.clear();
      guesses.lockedUntil = now + kLockoutSeconds * kTicksPerSecond;
      outcome.lockoutStarted = true;
    }
    outcome.result = Result::WrongPassword;
    return outcome;
  }
  unsigned char bytes[kTokenBytes];
  unsigned char formBytes[kTokenBytes];
  // Both tokens are drawn before any session is touched, so a failing generator leaves the
  // existing sessions as they were.
  if (!m_Random(bytes, sizeof bytes) || !m_Random(formBytes, sizeof formBytes)) {
    outcome.result = Result::Failed;
    return outcome;
  }
  ForgetEndedSessions(now);
  // Ended sessions were removed first, so a live one is given up only when 64 are really in use.
  // The front is the oldest login, not the one idle longest.
  if (m_Sessions.size() >= kMaxSessions) m_Sessions.erase(m_Sessions.begin());
  m_Sessions.push_back({Hex(bytes, sizeof bytes), Hex(formBytes, sizeof formBytes), now, now});
  outcome.result = Result::Success;
  outcome.token = m_Sessions.back().token;
  return outcome;
}

bool WebLogins::IsLoggedIn(std::string_view token) {
  if (token.size() != kTokenBytes * 2) return false;
  const std::uint64_t now = m_Clock();
  std::lock_guard<std::mutex> lock(m_Lock);
  ForgetEndedSessions(now);
  const std::size_t index = FindSession(token);
  if (index == kNoSession) return false;
  Session& session = m_Sessions[index];
  // The later time wins, so a clock set back does not move the last use into the past.
  session.lastUsed = std::max(session.lastUsed, now);
  return true;
}

// Being const, it neither restarts the idle time nor removes ended sessions, hence the separate
// HasEnded test.
std::string WebLogins::FormToken(std::string_view token) const {
  const std::uint64_t now = m_Clock();
  std::lock_guard<std::mutex> lock(m_Lock);
  const std::size_t index = FindSession(token);
  if (index == kNoSession || HasEnded(m_Sessions[index], now)) return {};
  return m_Sessions[index].formToken;
}

// The form token is compared with that of this one session, so a token from another session's page
// is refused.
bool WebLogins::IsFormTokenOf(std::string_view token, std::string_view formToken) const {
  const std::uint64_t now = m_Clock();
  std::lock_guard<std::mutex> lock(m_Lock);
  const std::size_t index = FindSession(token);
  if (index == kNoSession || HasEnded(m_Sessions[index], now)) return false;
  return ConstantTimeEquals(m_Sessions[index].formToken, formToken);
}

bool WebLogins::Logout(std::string_view token) {
  const std::uint64_t now = m_Clock();
  std::lock_guard<std::mutex> lock(m_Lock);
  ForgetEndedSessions(now);
  const std::size_t index = FindSession(token);
  if (index == kNoSession) return false;
  m_Sessions.erase(m_Sessions.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// May include sessions that have ended but were not yet removed by a login, logout or IsLoggedIn.
std::size_t WebLogins::SessionCount() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Sessions.size();
}

// Splits at semicolons and returns the first match: for "a=1; b=2 " and the name b the result is
// "2". Names are compared exactly, including case.
std::string CookieValue(std::string_view header, std::string_view name) {
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view piece = header.substr(start, end - start);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    const std::size_t equals = piece.find('=');
    // A piece without an equals sign is skipped. Only the first one separates, so a value may
    // contain more.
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
