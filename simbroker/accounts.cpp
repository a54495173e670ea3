/*
 * Keeps the simulator's customer accounts in an SQLite database and checks their passwords. A
 * password is stored as one text, "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". HashPassword
 * writes it with a fresh random salt, ParseHash reads it back, and VerifyPassword derives again
 * with the stored salt and count and compares in constant time. Authenticate chains PasswordHash,
 * VerifyPassword and Find, and Find reads its row through ReadAccount in kColumns order. A second
 * login factor lives in its own login_factors table, and CreateSchema must have run before the
 * other methods can find their tables.
 */
#include "simbroker/accounts.h"

#include <nettle/memops.h>
#include <nettle/pbkdf2.h>
#include <sys/random.h>

#include <cstdio>
#include <cstring>

#include "platform/gbk.h"
#include "protocol/record_writer.h"

namespace vk::sim {
namespace {

// Each stored hash gets 16 random bytes of salt. 32 bytes is SHA-256's output and the only hash
// length ParseHash accepts.
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// This caps the iteration count read from a stored text, so a stored value cannot make a single
// check run arbitrarily long.
constexpr uint32_t kMaxIterations = 10'000'000;

// Output is lowercase with the high nibble first: the byte 0xA3 becomes "a3", so n bytes give 2n
// characters.
std::string ToHex(const uint8_t* data, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
  return out;
}

// Either case is accepted. An odd length or any non-hex character fails, and an empty input gives
// an empty vector and true.
bool FromHex(std::string_view hex, std::vector<uint8_t>& out) {
  if (hex.size() % 2) return false;
  out.clear();
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

// nettle takes its arguments in this order: password length and bytes, iteration count, salt
// length and salt, then output length and buffer. Exactly kHashBytes bytes are written.
void Derive(std::string_view password, const uint8_t* salt, size_t saltLen, uint32_t iterations, uint8_t* out) {
  pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const uint8_t*>(password.data()), iterations, saltLen, salt,
                     kHashBytes, out);
}

struct Parsed {
  uint32_t iterations = 0;
  std::vector<uint8_t> salt, hash;
};

// The text is split at the first '$' after the prefix and at the next one; everything after that
// is the hash, so a further '$' there fails as non-hex. For example, "pbkdf2-sha256$120000$"
// followed by 32 hex digits, "$" and 64 hex digits gives 120000 iterations, a 16-byte salt and a
// 32-byte hash.
bool ParseHash(const std::string& stored, Parsed& p) {
  const std::string prefix = "pbkdf2-sha256$";
  if (stored.compare(0, prefix.size(), prefix) != 0) return false;
  size_t a = prefix.size();
  size_t b = stored.find('$', a);
  if (b == std::string::npos) return false;
  size_t c = stored.find('$', b + 1);
  if (c == std::string::npos) return false;
  std::string iter = stored.substr(a, b - a);
  // Allowing at most nine digits keeps stoul within uint32_t (999,999,999 < 4,294,967,295) and
  // away from its exceptions. The range check then allows 1 to 10,000,000.
  if (iter.empty() || iter.size() > 9 || iter.find_first_not_of("0123456789") != std::string::npos) return false;
  p.iterations = static_cast<uint32_t>(std::stoul(iter));
  if (p.iterations == 0 || p.iterations > kMaxIterations) return false;
  if (!FromHex(std::string_view(stored).substr(b + 1, c - b - 1), p.salt) || p.salt.empty()) return false;
  if (!FromHex(std::string_view(stored).substr(c + 1), p.hash) || p.hash.size() != kHashBytes) return false;
  return true;
}

// Column list shared by the queries below.
constexpr const char* kColumns =
    "customer_no, customer_name, risk_degree, field7, state_code, trading_date, last_login_ip, last_login_date, "
    "last_login_time, last_login_channel, settlement_mode, settlement_done, notice_flag, limits_text, rights_text, "
    "back_office_version, track_logins";

// The row is read by position. The 16 text members must stay in kColumns order, and track_logins,
// at index 16, is read as an integer where nonzero means true. A column added to one list must go
// into the other at the same place.
Account ReadAccount(const Statement& st) {
  Account a;
  std::string* fields[] = {&a.customerNo,     &a.customerName,   &a.riskDegree,     &a.field7,
                           &a.stateCode,      &a.tradingDate,    &a.lastLoginIp,    &a.lastLoginDate,
                           &a.lastLoginTime,  &a.lastLoginChannel, &a.settlementMode, &a.settlementDone,
                           &a.noticeFlag,     &a.limitsText,     &a.rightsText,     &a.backOfficeVersion};
  int i = 0;
  for (auto* f : fields) *f = st.Text(i++);
  a.trackLogins = st.Int(i) != 0;
  return a;
}

}  // namespace

// getrandom is called until all 16 salt bytes have arrived; a short read keeps what it got, and a
// failing call (n ≤ 0) is simply tried again. The raw hash is zeroed once formatted, though the
// returned text still holds it in hex.
std::string HashPassword(std::string_view password, uint32_t iterations) {
  uint8_t salt[kSaltBytes];
  size_t got = 0;
  while (got < sizeof salt) {
    ssize_t n = getrandom(salt + got, sizeof salt - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  uint8_t hash[kHashBytes];
  Derive(password, salt, sizeof salt, iterations, hash);
  std::string out = "pbkdf2-sha256$" + std::to_string(iterations) + "$" + ToHex(salt, sizeof salt) + "$" +
                    ToHex(hash, sizeof hash);
  std::memset(hash, 0, sizeof hash);
  return out;
}

bool IsPasswordHash(const std::string& stored) {
  Parsed p;
  return ParseHash(stored, p);
}

// Returns 0 for any text ParseHash rejects; 0 is never a valid count, since parsing refuses it.
uint32_t PasswordHashIterations(const std::string& stored) {
  Parsed p;
  return ParseHash(stored, p) ? p.iterations : 0;
}

// A malformed stored text fails just like a wrong password. memeql_sec compares all 32 bytes in
// the same time wherever they differ, and returns nonzero when they are equal.
bool VerifyPassword(std::string_view password, const std::string& stored) {
  Parsed p;
  if (!ParseHash(stored, p)) return false;
  uint8_t hash[kHashBytes];
  Derive(password, p.salt.data(), p.salt.size(), p.iterations, hash);
  bool same = memeql_sec(hash, p.hash.data(), kHashBytes) != 0;
  std::memset(hash, 0, sizeof hash);
  return same;
}

std::string WireValue(std::string_view gbk) { return SeparatorSafe(gbk); }

std::string WireText(std::string_view utf8) { return WireValue(Utf8ToGbk(utf8)); }

// Fails when the GBK text holds a 0x7C byte anywhere, which covers both the separator itself and a
// two-byte character whose trail byte is 0x7C. It also fails when converting back does not give
// the same UTF-8.
bool IsWireSafe(std::string_view utf8) {
  std::string gbk = Utf8ToGbk(utf8);
  if (gbk.find('|') != std::string::npos) return false;
  // '?' may come from a character GBK cannot hold.
  return GbkToUtf8(gbk) == utf8;
}

// login_factors is made first, and the method stops there if that fails. IF NOT EXISTS makes a
// repeated call harmless, but an existing accounts table keeps its columns, so a column added to
// this statement never reaches older databases.
bool AccountStore::CreateSchema(std::string& error) {
  // Second factors in a table of their own: databases made before it get it
  // here and keep their accounts table as it is.
  if (!db_.Exec("CREATE TABLE IF NOT EXISTS login_factors (customer_no TEXT PRIMARY KEY,"
                " method TEXT NOT NULL, otp_secret TEXT NOT NULL DEFAULT '')",
                error)) {
    return false;
  }
  return db_.Exec(
      "CREATE TABLE IF NOT EXISTS accounts ("
      " customer_no TEXT PRIMARY KEY,"
      " password_hash TEXT NOT NULL,"
      " customer_name TEXT NOT NULL DEFAULT '', risk_degree TEXT NOT NULL DEFAULT '',"
      " field7 TEXT NOT NULL DEFAULT '', state_code TEXT NOT NULL DEFAULT '',"
      " trading_date TEXT NOT NULL DEFAULT '', last_login_ip TEXT NOT NULL DEFAULT '',"
      " last_login_date TEXT NOT NULL DEFAULT '', last_login_time TEXT NOT NULL DEFAULT '',"
      " last_login_channel TEXT NOT NULL DEFAULT '', settlement_mode TEXT NOT NULL DEFAULT '',"
      " settlement_done TEXT NOT NULL DEFAULT '', notice_flag TEXT NOT NULL DEFAULT '',"
      " limits_text TEXT NOT NULL DEFAULT '', rights_text TEXT NOT NULL DEFAULT '',"
      " back_office_version TEXT NOT NULL DEFAULT '', track_logins INTEGER NOT NULL DEFAULT 1)",
      error);
}

bool AccountStore::Upsert(const Account& a, const std::string& passwordHash, std::string& error) {
  // INSERT OR REPLACE on the customer_no key overwrites the whole row, password_hash included, so
  // the caller must pass the hash to keep or a new one. Parameters 1 to 18 follow the column list.
  Statement st(db_.handle(),
               "INSERT OR REPLACE INTO accounts (customer_no, password_hash, customer_name, risk_degree, field7, "
               "state_code, trading_date, last_login_ip, last_login_date, last_login_time, last_login_channel, "
               "settlement_mode, settlement_done, notice_flag, limits_text, rights_text, back_office_version, "
               "track_logins) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
  if (!st.ok()) {
    error = db_.LastError();
    return false;
  }
  st.Bind(1, a.customerNo).Bind(2, passwordHash).Bind(3, a.customerName).Bind(4, a.riskDegree).Bind(5, a.field7);
  st.Bind(6, a.stateCode).Bind(7, a.tradingDate).Bind(8, a.lastLoginIp).Bind(9, a.lastLoginDate);
  st.Bind(10, a.lastLoginTime).Bind(11, a.lastLoginChannel).Bind(12, a.settlementMode).Bind(13, a.settlementDone);
  st.Bind(14, a.noticeFlag).Bind(15, a.limitsText).Bind(16, a.rightsText).Bind(17, a.backOfficeVersion);
  st.Bind(18, static_cast<int64_t>(a.trackLogins ? 1 : 0));
  if (!st.Run()) {
    error = db_.LastError();
    return false;
  }
  return true;
}

std::optional<Account> AccountStore::Find(const std::string& customerNo) {
  // The query is built from kColumns, so its column order is the one ReadAccount reads. Any step
  // result other than a row, errors included, gives nullopt.
  std::string sql = std::string("SELECT ") + kColumns + " FROM accounts WHERE customer_no = ?1";
  Statement st(db_.handle(), sql.c_str());
  st.Bind(1, customerNo);
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  return ReadAccount(st);
}

std::string AccountStore::PasswordHash(const std::string& customerNo) {
  Statement st(db_.handle(), "SELECT password_hash FROM accounts WHERE customer_no = ?1");
  st.Bind(1, customerNo);
  return st.Step() == SQLITE_ROW ? st.Text(0) : std::string();
}

std::optional<Account> AccountStore::Authenticate(const std::string& customerNo, std::string_view password) {
  std::string stored = PasswordHash(customerNo);
  if (stored.empty()) {
    // Same work as for a known customer, so timing does not tell them apart.
    static const std::string dummy = HashPassword("", kPasswordIterations);
    // The dummy hash is made once, on the first unknown customer, and then kept; the result of
    // this check is ignored.
    VerifyPassword(password, dummy);
    return std::nullopt;
  }
  if (!VerifyPassword(password, stored)) return std::nullopt;
  return Find(customerNo);
}

bool AccountStore::SetPassword(const std::string& customerNo, std::string_view password, uint32_t iterations) {
  Statement st(db_.handle(), "UPDATE accounts SET password_hash = ?1 WHERE customer_no = ?2");
  // Each call draws a new salt. The result is true only when exactly one row changed, so an
  // unknown customer gives false.
  st.Bind(1, HashPassword(password, iterations)).Bind(2, customerNo);
  return st.Run() && sqlite3_changes(db_.handle()) == 1;
}

bool AccountStore::ReplacePasswordHash(const std::string& customerNo, const std::string& oldHash,
                                       const std::string& newHash) {
  // The hash changes only if it still equals oldHash, so a hash changed elsewhere since it was
  // read is not overwritten. In that case sqlite3_changes counts 0 and the call returns false.
  Statement st(db_.handle(), "UPDATE accounts SET password_hash = ?1 WHERE customer_no = ?2 AND password_hash = ?3");
  st.Bind(1, newHash).Bind(2, customerNo).Bind(3, oldHash);
  return st.Run() && sqlite3_changes(db_.handle()) == 1;
}

bool AccountStore::RecordLogin(const std::string& customerNo, const std::string& ip, const std::string& date,
                               const std::string& time, const std::string& channel) {
  // Accounts with track_logins set to 0 keep their last login. Unlike SetPassword, the row count
  // is not checked here, so matching no row is not reported by this method.
  Statement st(db_.handle(),
               "UPDATE accounts SET last_login_ip = ?1, last_login_date = ?2, last_login_time = ?3, "
               "last_login_channel = ?4 WHERE customer_no = ?5 AND track_logins = 1");
  st.Bind(1, ip).Bind(2, date).Bind(3, time).Bind(4, channel).Bind(5, customerNo);
  return st.Run();
}

std::vector<std::string> AccountStore::CustomerNumbers() {
  std::vector<std::string> out;
  Statement st(db_.handle(), "SELECT customer_no FROM accounts ORDER BY customer_no");
  while (st.Step() == SQLITE_ROW) out.push_back(st.Text(0));
  return out;
}

LoginFactor AccountStore::GetLoginFactor(const std::string& customerNo) {
  LoginFactor f;
  Statement st(db_.handle(), "SELECT method, otp_secret FROM login_factors WHERE customer_no = ?1");
  st.Bind(1, customerNo);
  if (st.Step() != SQLITE_ROW) return f;
  // A method this program does not know must not open the account to a
  // password alone: it needs the key server's proof.
  if (!ParseSecondFactor(st.Text(0), f.method)) f.method = SecondFactor::kKey;
  f.otpSecret = st.Text(1);
  return f;
}

bool AccountStore::SetLoginFactor(const std::string& customerNo, const LoginFactor& factor) {
  // kNone is stored as the absence of a row. Any other method replaces the customer's row, stored
  // under the name from SecondFactorName.
  if (factor.method == SecondFactor::kNone) {
    Statement st(db_.handle(), "DELETE FROM login_factors WHERE customer_no = ?1");
    st.Bind(1, customerNo);
    return st.Run();
  }
  Statement st(db_.handle(), "INSERT OR REPLACE INTO login_factors (customer_no, method, otp_secret) VALUES (?1, ?2, ?3)");
  st.Bind(1, customerNo).Bind(2, std::string(SecondFactorName(factor.method))).Bind(3, factor.otpSecret);
  return st.Run();
}

}  // namespace vk::sim
