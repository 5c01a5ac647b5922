#pragma once
// Who is logged in to the status page: the expected password, the sessions (one per browser,
// named by a random token in a cookie) and the slowing of password guessing per address.
// Shared by the owner's thread, which hands the password over, and the connection threads;
// one lock.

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

  // Empty functions take the system clock and the system's cryptographic generator.
  explicit WebLogins(Clock clock = {}, RandomSource random = {});

  // Takes `password` over as the expected one. A different password ends every session. True
  // when it changed.
  bool SetPassword(const std::string& password);
  bool HasPassword() const;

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

  bool IsLoggedIn(std::string_view token) const;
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
    std::uint64_t created = 0;
  };
  void ForgetOldGuesses(std::uint64_t now);

  const Clock m_Clock;
  const RandomSource m_Random;
  mutable std::mutex m_Lock;
  std::string m_Password;
  std::vector<Session> m_Sessions;
  std::map<std::uint32_t, Guesses> m_Guesses;
};

// The value of the cookie `name` in a Cookie header's text; empty when it is absent.
std::string CookieValue(std::string_view cookieHeader, std::string_view name);

}  // namespace hw
