// Customer accounts of the simulated broker, kept in SQLite.
//
// Texts are stored as UTF-8 and turned into GBK wire values (WireText) when
// a reply is built. Passwords are stored only as salted PBKDF2-SHA256
// hashes: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simbroker/database.h"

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

constexpr uint32_t kPasswordIterations = 20000;

// A new salted hash of `password`.
std::string HashPassword(std::string_view password, uint32_t iterations = kPasswordIterations);
// True when `stored` is a hash text of the form above.
bool IsPasswordHash(const std::string& stored);
// Constant-time check of `password` against a stored hash text.
bool VerifyPassword(std::string_view password, const std::string& stored);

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
  // The account when `password` is right; nullopt for an unknown customer or
  // a wrong password alike (same work either way).
  std::optional<Account> Authenticate(const std::string& customerNo, std::string_view password);
  bool SetPassword(const std::string& customerNo, std::string_view password);
  bool RecordLogin(const std::string& customerNo, const std::string& ip, const std::string& date,
                   const std::string& time, const std::string& channel);
  std::vector<std::string> CustomerNumbers();

 private:
  Database& db_;
};

}  // namespace vk::sim
