// Bank accounts loaded at start-up: the accounts usable for bank-futures
// transfers (5302) and those allowed for reserved withdrawals (5310).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vk {

// bank code, bank short name, bank account number, currency code, (unused)
struct BankAccountInfo {
  std::array<std::string, 5> f;
};
// customer number, bank code, bank short name, bank account number, opening bank
struct WithdrawalAccountInfo {
  std::array<std::string, 5> f;
};

std::vector<BankAccountInfo>& BankAccounts();
std::vector<WithdrawalAccountInfo>& WithdrawalAccounts();

// Synchronous multi-row queries; 1 or 0 with the text in `message`.
int QueryBankAccounts(std::string& message);
int QueryWithdrawalAccounts(std::string& message);

}  // namespace vk
