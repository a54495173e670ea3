// Customer accounts of the simulated broker, kept in SQLite.
//
// Texts are stored as UTF-8 and turned into GBK wire values (WireText) when
// a reply is built. Passwords are stored only as salted PBKDF2-SHA256
// hashes of the password's GBK bytes (what the client sends):
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". A hash names its own
// iterations, so hashes made with fewer iterations keep verifying.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simbroker/database.h"
#include "simbroker/login_proofs.h"

namespace vk::sim {

// Every value a login reply carries (reply fields 5 to 19), as UTF-8.
struct Account {
  std::string customerNo;
  std::string customerName;      // field 5
  std::string riskDegree;        // field 6
  std::string field7;            // field 7
  std::string stateCode;         // field 8
  std::string tradingDate;       // field 9 (empty: the client uses today)
  std::string lastLoginIp;       // field 10
  std::string lastLoginDate;     // field 11
  std::string lastLoginTime;     // field 12
  std::string lastLoginChannel;  // field 13
  std::string settlementMode;    // field 14
  std::string settlementDone;    // field 15
  std::string noticeFlag;        // field 16
  std::string limitsText;        // field 17
  std::string rightsText;        // field 18
  std::string backOfficeVersion; // field 19
  // After each successful login, fields 10 to 13 become this login's
  // address, date, time and channel (what the next login shows).
  bool trackLogins = true;
};

// The second factor an account logs in with (seed keys `second_factor` and
// `otp_secret`). The dynamic-password secret is kept as its base32 text: the
// verification server needs it to compute the codes.
struct LoginFactor {
  SecondFactor method = SecondFactor::kNone;
  std::string otpSecret;
};

// Iterations of new hashes (PBKDF2-HMAC-SHA256 guidance of the day). A hash
// costs about a third of a second at this count, so logins are checked on
// worker threads, never on the event loop.
constexpr uint32_t kPasswordIterations = 600000;

// A new salted hash of `gbkPassword` (the bytes the client sends).
std::string HashPassword(std::string_view gbkPassword, uint32_t iterations = kPasswordIterations);
// True when `stored` is a hash text of the form above.
bool IsPasswordHash(const std::string& stored);
// The iterations a stored hash names (0 when it is not a hash text).
uint32_t PasswordHashIterations(const std::string& stored);
// Constant-time check of `gbkPassword` against a stored hash text.
bool VerifyPassword(std::string_view gbkPassword, const std::string& stored);

// UTF-8 value -> GBK wire value. A character whose GBK bytes would hold '|'
// (the separator itself, or a GBK character with 0x7C as its trail byte)
// becomes '?', so a value never breaks a record.
std::string WireText(std::string_view utf8);
// The same for a value that is GBK already (row and push builders): any
// character holding '|' (or a NUL) becomes '?'.
std::string WireValue(std::string_view gbk);
// True when the UTF-8 value keeps its meaning on the wire (WireText
// replaces nothing).
bool IsWireSafe(std::string_view utf8);

class AccountStore {
 public:
  explicit AccountStore(Database& db) : db_(db) {}

  bool CreateSchema(std::string& error);
  // Inserts or replaces an account with its password hash.
  bool Upsert(const Account& account, const std::string& passwordHash, std::string& error);
  std::optional<Account> Find(const std::string& customerNo);
  // The account when `gbkPassword` is right; nullopt for an unknown customer
  // or a wrong password alike (same work either way). Hashes on the calling
  // thread: the server checks logins on its worker pool instead.
  std::optional<Account> Authenticate(const std::string& customerNo, std::string_view gbkPassword);
  // The stored hash text of a customer ("" when unknown).
  std::string PasswordHash(const std::string& customerNo);
  bool SetPassword(const std::string& customerNo, std::string_view gbkPassword,
                   uint32_t iterations = kPasswordIterations);
  // Replaces the hash only while it is still `oldHash` (re-hashing after a
  // login with more iterations must not undo a change made meanwhile).
  bool ReplacePasswordHash(const std::string& customerNo, const std::string& oldHash, const std::string& newHash);
  bool RecordLogin(const std::string& customerNo, const std::string& ip, const std::string& date,
                   const std::string& time, const std::string& channel);
  std::vector<std::string> CustomerNumbers();
  // The account's second factor (kNone for an unknown customer). Safe from
  // any thread: the verification servers read it on theirs.
  LoginFactor GetLoginFactor(const std::string& customerNo);
  bool SetLoginFactor(const std::string& customerNo, const LoginFactor& factor);

 private:
  Database& db_;
};

}  // namespace vk::sim
