// Seed files: the accounts a simulated broker starts with. UTF-8 text:
//
//   # comment
//   [account 10001]
//   password = ...            (clear text, hashed on import as the GBK bytes a
//                              client sends; for test set-ups)
//   password_hash = pbkdf2-sha256$...   (or a hash made by simbroker --hash-password)
//   name = 张三
//   risk_degree = 12.5%
//   field7 =
//   state_code = 0
//   trading_date = 20240709
//   last_login_ip = 10.1.2.3
//   last_login_date = 20240708
//   last_login_time = 15:01:02
//   last_login_channel = 1
//   settlement_mode = 1
//   settlement_done = 0
//   notice_flag = 0
//   limits_text = 10,90
//   rights_text = ...
//   back_office_version = V6.1
//   track_logins = 1
//   balance = 1000000.00          (funds of a new account, yuan)
//   notice = 第一行\n第二行        (important notice; "\n" is a line break)
//   funds_password = ...      (or funds_password_hash; default: the trading password's hash at import)
//   bank = 0102, 工商银行, 6222020200001234567, 1      (code, name, account, currency[, status]; repeatable)
//   bank_balance = 50000.00       (the keys bank_* belong to the last bank line: the bank's balance,
//   bank_password = ...            its password or bank_password_hash, the most a day moves in each
//   bank_daily_limit = 20000.00    direction, the hours in which it transfers)
//   bank_hours = 09:00-15:30
//   withdrawal_bank = 0102, 工商银行, 6222020200001234567, 工行上海分行  (repeatable)
//   trade_code = SHFE, 0168, 81012345, 1   (exchange, seat, code, default mark; repeatable)
//   history_days = 5              (trading days of simulated history before today)
//   second_factor = otp           (otp: a dynamic password, key: a USB key, cert: a certificate on a USB
//                                  key; none or left out: the password alone logs in)
//   otp_secret = JBSWY3DPEHPK3PXP...  (base32, at least 128 bits: the dynamic-password secret)
//   stop_mode = 2                 (stop orders: 1 send their closing order when touched (default),
//                                  2 become a take-profit and a stop-loss conditional order once
//                                  their opening order is filled)
//
// Keys left out read as empty (track_logins as 1). Values lose surrounding
// blanks. A value that cannot travel on the wire unchanged (it would hold
// '|' in GBK, or has no GBK form) refuses the whole file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simbroker/accounts.h"

namespace vk::sim {

struct BankSeed {
  std::string bankCode, bankName, account, currency, status;  // UTF-8
  std::optional<int64_t> balanceCents;     // the bank's balance of a new account (default 0)
  std::string password, passwordHash;      // clear (hashed by LoadSeedFile) or stored form
  std::optional<int64_t> dailyLimitCents;  // transfers of one direction in a day; none: no limit
  std::string openTime, closeTime;         // "HH:MM"; empty: transfers at any hour
};
struct WithdrawalBankSeed {
  std::string bankCode, bankName, account, openingBank;  // UTF-8
};
// A fill of the trading day booked when the account is new: an order filled
// whole at the contract's previous settlement moved by `ticks` price ticks.
struct FillSeed {
  std::string contract, buySell, openClose;
  int lots = 0;
  std::string time;  // HH:MM:SS
  int ticks = 0;
};
struct TradeCodeSeed {
  std::string exchange, seat, code;
  bool isDefault = false;
};

struct SeedAccount {
  Account account;
  std::string password;      // clear, or empty
  std::string passwordHash;  // stored form, or empty
  std::string fundsPassword, fundsPasswordHash;  // as the password; both empty: the trading password's hash
  // Trading data (see TradingCore::ImportSeed).
  std::optional<int64_t> balanceCents;
  std::string notice;  // UTF-8, real line breaks
  std::vector<BankSeed> banks;
  std::vector<WithdrawalBankSeed> withdrawalBanks;
  std::vector<TradeCodeSeed> tradeCodes;
  int historyDays = 0;
  std::vector<FillSeed> fills;
  std::string stopMode;  // "1", "2" or empty (the default, "1")
  LoginFactor loginFactor;
};

bool ParseSeed(const std::string& text, std::vector<SeedAccount>& out, std::string& error);
// Reads, checks and imports a seed file (accounts inserted or replaced);
// the parsed accounts go to `parsed` when given. Clear passwords are hashed
// with `iterations`.
bool LoadSeedFile(const std::string& path, AccountStore& store, std::string& error,
                  std::vector<SeedAccount>* parsed = nullptr, uint32_t iterations = kPasswordIterations);

}  // namespace vk::sim
