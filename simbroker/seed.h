// Seed files: the accounts a simulated broker starts with. UTF-8 text:
//
//   # comment
//   [account 10001]
//   password = ...            (clear text, hashed on import; for test set-ups)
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
//
// Keys left out read as empty (track_logins as 1). Values lose surrounding
// blanks. A value that cannot travel on the wire unchanged (it would hold
// '|' in GBK, or has no GBK form) refuses the whole file.
#pragma once

#include <string>
#include <vector>

#include "simbroker/accounts.h"

namespace vk::sim {

struct SeedAccount {
  Account account;
  std::string password;      // clear, or empty
  std::string passwordHash;  // stored form, or empty
};

bool ParseSeed(const std::string& text, std::vector<SeedAccount>& out, std::string& error);
// Reads, checks and imports a seed file (accounts inserted or replaced).
bool LoadSeedFile(const std::string& path, AccountStore& store, std::string& error);

}  // namespace vk::sim
