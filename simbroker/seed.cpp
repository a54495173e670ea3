/*
 * Turns seed text into account records and imports them into the account store. ParseSeed reads
 * line by line: an "[account ...]" section starts a record, each "key = value" line fills the
 * current one, and the first bad line stops parsing with a message naming that line. Once all
 * lines are read, it checks the rules that join keys, such as exactly one of password and
 * password_hash. LoadSeedFile parses the whole file before storing anything. It then hashes each
 * clear trading, funds and bank password from its GBK form, blanks the clear text and upserts the
 * account together with its login factor.
 */
#include "simbroker/seed.h"

#include <fstream>
#include <map>
#include <sstream>

#include "platform/gbk.h"
#include "platform/secret.h"
#include "simbroker/reference_data.h"
#include "simbroker/totp.h"

namespace vk::sim {
namespace {

// Removes spaces, tabs and carriage returns, so files with CRLF line ends parse the same way; an
// all-blank text gives an empty string.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool ValidCustomerNo(const std::string& no) {
  if (no.empty() || no.size() > 30) return false;
  for (char c : no) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Always yields at least one part, each trimmed: "0102, ICBC" gives {"0102", "ICBC"}, "a,,b" gives
// three parts with an empty middle, and an empty value gives one empty part.
std::vector<std::string> SplitCommas(const std::string& value) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = value.find(',', start);
    out.push_back(Trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// True only for 1 to maxLen ASCII digits, with no sign.
bool Digits(const std::string& s, size_t maxLen) {
  return !s.empty() && s.size() <= maxLen && s.find_first_not_of("0123456789") == std::string::npos;
}

// "\n" in a seed value is a line break.
std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // Only a backslash followed by 'n' turns into a line break; any other backslash, including a
    // trailing one, is copied as it stands.
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += v[i];
    }
  }
  return out;
}

}  // namespace

bool ParseSeed(const std::string& text, std::vector<SeedAccount>& out, std::string& error) {
  out.clear();
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  SeedAccount* current = nullptr;
  // The lambda returns false so that "return fail(...)" ends the parse. Line numbers count from 1
  // and include blank and comment lines.
  auto fail = [&](const std::string& why) {
    error = "seed line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = Trim(line);
    // Lines are trimmed first, so indented comments are skipped as well.
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t.front() == '[') {
      if (t.back() != ']') return fail("section not closed");
      std::string inner = Trim(t.substr(1, t.size() - 2));
      // The section name needs "account" followed by a space, so "[account]" is refused; a match
      // guarantees at least 8 characters for the substr below.
      if (inner.compare(0, 8, "account ") != 0) return fail("unknown section [" + inner + "]");
      std::string no = Trim(inner.substr(8));
      if (!ValidCustomerNo(no)) return fail("customer number must be 1 to 30 letters, digits, '_' or '-'");
      for (const auto& a : out) {
        if (a.account.customerNo == no) return fail("account " + no + " given twice");
      }
      out.emplace_back();
      // current points at the back of out. A later emplace_back may move the vector, but current
      // is reset straight after, so a stale pointer is never used.
      current = &out.back();
      current->account.customerNo = no;
      continue;
    }
    // The split is at the first '=', so a value may itself contain '='.
    size_t eq = t.find('=');
    if (eq == std::string::npos) return fail("expected key = value");
    if (!current) return fail("key outside an [account ...] section");
    std::string key = Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    Account& a = current->account;
    // Keys whose value is copied unchanged into an Account text field, looked up only after every
    // special key has been tried.
    static const std::map<std::string, std::string Account::*> kTexts = {
        {"name", &Account::customerName},
        {"risk_degree", &Account::riskDegree},
        {"field7", &Account::field7},
        {"state_code", &Account::stateCode},
        {"trading_date", &Account::tradingDate},
        {"last_login_ip", &Account::lastLoginIp},
        {"last_login_date", &Account::lastLoginDate},
        {"last_login_time", &Account::lastLoginTime},
        {"last_login_channel", &Account::lastLoginChannel},
        {"settlement_mode", &Account::settlementMode},
        {"settlement_done", &Account::settlementDone},
        {"notice_flag", &Account::noticeFlag},
        {"limits_text", &Account::limitsText},
        {"rights_text", &Account::rightsText},
        {"back_office_version", &Account::backOfficeVersion},
    };
    if (key == "password") {
      // The client sends the password in GBK: one that has no GBK form or
      // holds '|' there could never log in.
      if (!IsWireSafe(value)) return fail("password cannot be sent by a client (GBK form holds '|' or is missing)");
      current->password = value;
    } else if (key == "password_hash") {
      current->passwordHash = value;
    } else if (key == "track_logins") {
      // Any value other than "0", even an empty one, turns tracking on.
      a.trackLogins = value != "0";
    } else if (key == "balance") {
      auto cents = ParseYuan(value);
      if (!cents) return fail("balance must be an amount such as 1000000.00");
      current->balanceCents = *cents;
    } else if (key == "notice") {
      if (!IsWireSafe(value)) return fail("notice cannot be sent unchanged (GBK form holds '|' or is missing)");
      current->notice = Unescape(value);
    } else if (key == "bank" || key == "withdrawal_bank") {
      auto parts = SplitCommas(value);
      for (const auto& part : parts) {
        if (!IsWireSafe(part)) return fail("value of " + key + " cannot be sent unchanged");
      }
      if (key == "bank") {
        if (parts.size() != 4 && parts.size() != 5) return fail("bank = code, name, account, currency[, status]");
        current->banks.push_back({parts[0], parts[1], parts[2], parts[3], parts.size() == 5 ? parts[4] : ""});
      } else {
        if (parts.size() != 4) return fail("withdrawal_bank = code, name, account, opening bank");
        current->withdrawalBanks.push_back({parts[0], parts[1], parts[2], parts[3]});
      }
    } else if (key.compare(0, 5, "bank_") == 0) {
      // Keys of the bank account of the last "bank" line.
      if (current->banks.empty()) return fail(key + " before any bank line");
      BankSeed& b = current->banks.back();
      if (key == "bank_balance" || key == "bank_daily_limit") {
        auto cents = ParseYuan(value);
        if (!cents) return fail(key + " must be an amount such as 50000.00");
        (key == "bank_balance" ? b.balanceCents : b.dailyLimitCents) = *cents;
      } else if (key == "bank_password") {
        if (!IsWireSafe(value)) return fail("bank_password cannot be sent by a client (GBK form holds '|' or is missing)");
        b.password = value;
      } else if (key == "bank_password_hash") {
        b.passwordHash = value;
      } else if (key == "bank_hours") {
        // Splits at the first '-'; with no dash, the closing time is empty and fails the check.
        // Plain text comparison works because both times are fixed-width with zero padding:
        // "09:00" < "15:30", while "24:00" fails since "24" < "24" is false and "9:00" fails on
        // length.
        auto dash = value.find('-');
        std::string open = Trim(value.substr(0, dash)), close = dash == std::string::npos ? "" : Trim(value.substr(dash + 1));
        auto hhmm = [](const std::string& t) {
          return t.size() == 5 && t[2] == ':' && Digits(t.substr(0, 2), 2) && Digits(t.substr(3), 2) &&
                 t.substr(0, 2) < "24" && t.substr(3) < "60";
        };
        if (!hhmm(open) || !hhmm(close) || !(open < close)) return fail("bank_hours = HH:MM-HH:MM, opening before closing");
        b.openTime = open;
        b.closeTime = close;
      } else {
        return fail("unknown key " + key);
      }
    } else if (key == "funds_password") {
      if (!IsWireSafe(value)) return fail("funds_password cannot be sent by a client (GBK form holds '|' or is missing)");
      current->fundsPassword = value;
    } else if (key == "funds_password_hash") {
      current->fundsPasswordHash = value;
    } else if (key == "trade_code") {
      auto parts = SplitCommas(value);
      // The seat may have up to 8 digits and the code up to 16; the mark must be exactly "0" or
      // "1".
      if (parts.size() != 4 || !Digits(parts[1], 8) || !Digits(parts[2], 16) || (parts[3] != "0" && parts[3] != "1"))
        return fail("trade_code = exchange, seat (digits), code (digits), default mark (0 or 1)");
      static const char* kExchanges[] = {"SHFE", "INE", "DCE", "CZCE", "CFFEX", "GFEX"};
      bool known = false;
      for (const char* e : kExchanges) known = known || parts[0] == e;
      if (!known) return fail("trade_code: unknown exchange " + parts[0]);
      current->tradeCodes.push_back({parts[0], parts[1], parts[2], parts[3] == "1"});
    } else if (key == "fill") {
      auto parts = SplitCommas(value);
      // An optional sixth part is a tick offset with an optional leading '-' and up to 4 digits,
      // for example "-3" gives -3. Without it there must be exactly five parts and ticks defaults
      // to 0.
      const bool signedTicks = parts.size() == 6 && !parts[5].empty() &&
                               Digits(parts[5][0] == '-' ? parts[5].substr(1) : parts[5], 4);
      // std::stoi cannot throw here because lots and ticks have already passed the digit checks;
      // the time is checked only for its HH:MM:SS shape.
      if ((parts.size() != 5 && !signedTicks) || parts[0].empty() || !IsWireSafe(parts[0]) ||
          (parts[1] != "0" && parts[1] != "1") || (parts[2] != "0" && parts[2] != "1" && parts[2] != "2") ||
          !Digits(parts[3], 4) || std::stoi(parts[3]) < 1 || parts[4].size() != 8 || parts[4][2] != ':' ||
          parts[4][5] != ':' || !Digits(parts[4].substr(0, 2) + parts[4].substr(3, 2) + parts[4].substr(6, 2), 6))
        return fail("fill = contract, buy/sell (0/1), open/close (0/1/2), lots, HH:MM:SS[, ticks from the settlement]");
      current->fills.push_back({parts[0], parts[1], parts[2], std::stoi(parts[3]), parts[4],
                                parts.size() == 6 ? std::stoi(parts[5]) : 0});
    } else if (key == "stop_mode") {
      if (value != "1" && value != "2")
        return fail("stop_mode must be 1 (stop orders send their closing order) or 2 (they become conditional orders)");
      current->stopMode = value;
    } else if (key == "second_factor") {
      if (!ParseSecondFactor(value, current->loginFactor.method))
        return fail("second_factor must be otp, key, cert or none");
    } else if (key == "otp_secret") {
      // The text is stored as given; it is decoded only to check its length.
      auto secret = DecodeBase32(value);
      if (!secret || secret->size() < kMinTotpSecretBytes)
        return fail("otp_secret must be base32 (A-Z, 2-7) of at least 128 bits (26 characters)");
      current->loginFactor.otpSecret = value;
    } else if (key == "history_days") {
      // Three digits at most keeps std::stoi in range before the limit of 250 is checked.
      if (!Digits(value, 3) || std::stoi(value) > 250) return fail("history_days must be 0 to 250");
      current->historyDays = std::stoi(value);
    } else if (auto it = kTexts.find(key); it != kTexts.end()) {
      if (!IsWireSafe(value)) return fail("value of " + key + " cannot be sent unchanged (GBK form holds '|' or is missing)");
      a.*(it->second) = value;
    } else {
      return fail("unknown key " + key);
    }
  }
  for (const auto& a : out) {
    // Equal emptiness means the account gives both or neither, and either case is refused.
    if (a.password.empty() == a.passwordHash.empty()) {
      error = "account " + a.account.customerNo + ": give exactly one of password and password_hash";
      return false;
    }
    if (!a.fundsPassword.empty() && !a.fundsPasswordHash.empty()) {
      error = "account " + a.account.customerNo + ": give at most one of funds_password and funds_password_hash";
      return false;
    }
    // An otp_secret without second_factor = otp is accepted.
    if (a.loginFactor.method == SecondFactor::kOtp && a.loginFactor.otpSecret.empty()) {
      error = "account " + a.account.customerNo + ": second_factor = otp needs an otp_secret";
      return false;
    }
    for (const auto& b : a.banks) {
      if (!b.password.empty() && !b.passwordHash.empty()) {
        error = "account " + a.account.customerNo + ": give at most one of bank_password and bank_password_hash";
        return false;
      }
    }
  }
  return true;
}

bool LoadSeedFile(const std::string& path, AccountStore& store, std::string& error,
                  std::vector<SeedAccount>* parsed, uint32_t iterations) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read seed file " + path;
    return false;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  std::vector<SeedAccount> accounts;
  // A bad line anywhere stops before any account is stored. A failure during the import below
  // stops the loop, but accounts already upserted stay in the store.
  if (!ParseSeed(buf.str(), accounts, error)) return false;
  for (auto& a : accounts) {
    std::string hash = a.passwordHash;
    if (hash.empty()) {
      // The hash is taken over the GBK bytes, because that is what a client sends at login, so a
      // UTF-8 password with Chinese characters still matches.
      std::string gbk = Utf8ToGbk(a.password);
      hash = HashPassword(gbk, iterations);
      gbk.assign(gbk.size(), '\0');
    } else if (!IsPasswordHash(hash)) {
      error = "account " + a.account.customerNo + ": password_hash is not a pbkdf2-sha256 hash";
      return false;
    }
    // The clear password is overwritten with NUL bytes of the same length, not emptied.
    a.password.assign(a.password.size(), '\0');
    if (!store.Upsert(a.account, hash, error)) return false;
    if (!store.SetLoginFactor(a.account.customerNo, a.loginFactor)) {
      error = "account " + a.account.customerNo + ": second factor not stored";
      return false;
    }
    // The funds password and the bank passwords are kept as hashes too.
    auto secondSecret = [&](std::string& clear, std::string& stored, const char* what) {
      if (!clear.empty()) {
        std::string gbk = Utf8ToGbk(clear);
        stored = HashPassword(gbk, iterations);
        WipeSecret(gbk);
        WipeSecret(clear);
      } else if (!stored.empty() && !IsPasswordHash(stored)) {
        error = "account " + a.account.customerNo + ": " + what + " is not a pbkdf2-sha256 hash";
        return false;
      }
      return true;
    };
    if (!secondSecret(a.fundsPassword, a.fundsPasswordHash, "funds_password_hash")) return false;
    for (auto& b : a.banks)
      if (!secondSecret(b.password, b.passwordHash, "bank_password_hash")) return false;
  }
  // The records handed back keep every parsed field, but their clear passwords have already been
  // overwritten.
  if (parsed) *parsed = std::move(accounts);
  return true;
}

}  // namespace vk::sim
