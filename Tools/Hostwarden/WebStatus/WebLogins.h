#pragma once
// Who is logged in to the status page: the expected password, the sessions (one per browser,
// named by a random token in a cookie, each with a second random token that its page's forms
// carry) and the slowing of password guessing per address. A session ends after a while
// without a request and a while after its login. Shared by the owner's thread, which hands
// the password and the limits over, and the connection threads; one lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hw {

class WebLogins {
 public:
  // UTC now in 100-ns units, and a source of cryptographically random bytes.
  using Clock = std::function<std::uint64_t()>;
  using RandomSource = std::function<bool(void* data, std::size_t length)>;

  static constexpr std::size_t kTokenBytes = 32;     // 256 bits, written as 64 hex digits
  static constexpr std::size_t kMaxSessions = 64;    // past it the oldest session ends
  static constexpr int kMaxWrongPasswords = 5;       // within kGuessWindowSeconds ...
  static constexpr std::uint64_t kGuessWindowSeconds = 600;
  static constexpr std::uint64_t kLockoutSeconds = 600;  // ... refuse the address this long
  static constexpr std::size_t kMaxTrackedAddresses = 4096;
  static constexpr std::uint64_t kDefaultSessionIdleSeconds = 12 * 3600;
  static constexpr std::uint64_t kDefaultSessionLifetimeSeconds = 7 * 86400;

  // Empty functions take the system clock and the system's cryptographic generator.
  // `maxTrackedAddresses`: how many guessing addresses are remembered at once.
  explicit WebLogins(Clock clock = {}, RandomSource random = {},
                     std::size_t maxTrackedAddresses = kMaxTrackedAddresses);

  // Takes `password` over as the expected one. A different password ends every session. True
  // when it changed.
  bool SetPassword(const std::string& password);
  bool HasPassword() const;
  // A session ends `idleSeconds` after its last request and `lifetimeSeconds` after its login
  // (0: the default of 12 hours and 7 days). Applies to the sessions there are, too.
  void SetSessionLimits(std::uint64_t idleSeconds, std::uint64_t lifetimeSeconds);
  std::uint64_t SessionLifetimeSeconds() const;

  enum class Result {
    Success,        // `token` names the new session
    NoPassword,     // no password is set: nobody can log in
    LockedOut,      // too many wrong passwords from this address lately
    WrongPassword,
    Failed,         // no random token could be made
  };
  struct Outcome {
    Result result = Result::Failed;
    std::string token;
    bool lockoutStarted = false;  // this wrong password started the address's lock-out
  };
  // Checks `password` (in constant time) for a visitor from `address`.
  Outcome TryLogin(std::uint32_t address, std::string_view password);

  // True when `token` names a live session; the request counts as the session's latest (its
  // idle time starts again). An ended session is forgotten.
  bool IsLoggedIn(std::string_view token);
  // The form token of the live session `token`; empty when there is none.
  std::string FormToken(std::string_view token) const;
  // True when `formToken` is the form token of the live session `token` (constant time).
  bool IsFormTokenOf(std::string_view token, std::string_view formToken) const;
  // Ends the session of `token`; false when there was none.
  bool Logout(std::string_view token);
  std::size_t SessionCount() const;

  // Equal texts, in a time that depends only on the candidate's length.
  static bool ConstantTimeEquals(std::string_view expected, std::string_view candidate);

 private:
  struct Guesses {
    std::deque<std::uint64_t> wrongTimes;
    std::uint64_t lockedUntil = 0;
  };
  struct Session {
    std::string token;
    std::string formToken;
    std::uint64_t created = 0;
    std::uint64_t lastUsed = 0;
  };
  void ForgetOldGuesses(std::uint64_t now);
  void ForgetEndedSessions(std::uint64_t now);
  bool HasEnded(const Session& session, std::uint64_t now) const;
  // Makes room for the guesses of one more address: the entry whose oldest wrong password is
  // the oldest among those not locked out goes; only when all are locked, the one whose
  // lock-out ends first. An address cannot erase a lock-out by guessing from many addresses.
  void EvictOneGuessEntry(std::uint64_t now);
  // The index of the session named by `token`, or kNoSession.
  static constexpr std::size_t kNoSession = static_cast<std::size_t>(-1);
  std::size_t FindSession(std::string_view token) const;

  const Clock m_Clock;
  const RandomSource m_Random;
  const std::size_t m_MaxTrackedAddresses;
  mutable std::mutex m_Lock;
  std::string m_Password;
  std::uint64_t m_IdleTicks;
  std::uint64_t m_LifetimeTicks;
  std::vector<Session> m_Sessions;
  std::map<std::uint32_t, Guesses> m_Guesses;
};

// The value of the cookie `name` in a Cookie header's text; empty when it is absent.
std::string CookieValue(std::string_view cookieHeader, std::string_view name);

}  // namespace hw
