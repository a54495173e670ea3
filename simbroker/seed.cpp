#include "simbroker/seed.h"

#include <fstream>
#include <map>
#include <sstream>

namespace vk::sim {
namespace {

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

}  // namespace

bool ParseSeed(const std::string& text, std::vector<SeedAccount>& out, std::string& error) {
  out.clear();
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  SeedAccount* current = nullptr;
  auto fail = [&](const std::string& why) {
    error = "seed line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t.front() == '[') {
      if (t.back() != ']') return fail("section not closed");
      std::string inner = Trim(t.substr(1, t.size() - 2));
      if (inner.compare(0, 8, "account ") != 0) return fail("unknown section [" + inner + "]");
      std::string no = Trim(inner.substr(8));
      if (!ValidCustomerNo(no)) return fail("customer number must be 1 to 30 letters, digits, '_' or '-'");
      for (const auto& a : out) {
        if (a.account.customerNo == no) return fail("account " + no + " given twice");
      }
      out.emplace_back();
      current = &out.back();
      current->account.customerNo = no;
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) return fail("expected key = value");
    if (!current) return fail("key outside an [account ...] section");
    std::string key = Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    Account& a = current->account;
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
      current->password = value;
    } else if (key == "password_hash") {
      current->passwordHash = value;
    } else if (key == "track_logins") {
      a.trackLogins = value != "0";
    } else if (auto it = kTexts.find(key); it != kTexts.end()) {
      if (!IsWireSafe(value)) return fail("value of " + key + " cannot be sent unchanged (GBK form holds '|' or is missing)");
      a.*(it->second) = value;
    } else {
      return fail("unknown key " + key);
    }
  }
  for (const auto& a : out) {
    if (a.password.empty() == a.passwordHash.empty()) {
      error = "account " + a.account.customerNo + ": give exactly one of password and password_hash";
      return false;
    }
  }
  return true;
}

bool LoadSeedFile(const std::string& path, AccountStore& store, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read seed file " + path;
    return false;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  std::vector<SeedAccount> accounts;
  if (!ParseSeed(buf.str(), accounts, error)) return false;
  for (auto& a : accounts) {
    std::string hash = a.passwordHash.empty() ? HashPassword(a.password) : a.passwordHash;
    if (!a.passwordHash.empty() && !IsPasswordHash(hash)) {
      error = "account " + a.account.customerNo + ": password_hash is not a pbkdf2-sha256 hash";
      return false;
    }
    a.password.assign(a.password.size(), '\0');
    if (!store.Upsert(a.account, hash, error)) return false;
  }
  return true;
}

}  // namespace vk::sim
