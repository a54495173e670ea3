// The bank side of the account: the customers' bank accounts with their
// balances, passwords and rules (daily limits, hours), transfers between
// bank and futures account (5301, 5303), reserved withdrawals (5307 to
// 5309) held from the withdrawable funds until the day's settlement pays
// them out, and the funds password (5014).
//
// Money moves through the one cash-flow booking of the trading store
// (TradingStore::BookCash), so a transfer shows in the funds, the
// deposits and withdrawals and the statement of the day like any other
// deposit or withdrawal. Amounts are whole fen. Passwords are kept only as
// salted hashes (accounts.h). Loop thread only, like the trading core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simbroker/reference_data.h"
#include "simbroker/seed.h"

namespace vk::sim {

class TradingCore;

// Refusal codes (reply field 5).
constexpr int kCodeMoneyRefused = 2006;     // a transfer or reservation refused
constexpr int kCodePasswordRefused = 2007;  // a password change refused

// Transfer kinds of 5301.
inline constexpr const char* kTransferIn = "01";       // bank -> futures
inline constexpr const char* kTransferOut = "02";      // futures -> bank
inline constexpr const char* kBankBalanceQuery = "05";

struct TransferRow {
  int64_t serial = 0;
  std::string customerNo, tradingDate, operTime, kindCode, bankCode, bankNameUtf8, bankAccount;
  Cents amount = 0;
  std::string statusUtf8, resultUtf8;
  std::string reference;  // the client's money reference ("" : none)
};

enum class ReservationState { kFiled = 0, kPaid = 1, kCancelled = 2, kFailed = 3 };

struct ReservationRow {
  int64_t serial = 0;
  std::string customerNo, bankCode, bankNameUtf8, bankAccount;
  Cents amount = 0;
  ReservationState state = ReservationState::kFiled;
  std::string resultUtf8, operDate, operTime, tradingDate;
  std::string reference;  // the client's money reference ("" : none)
};

// What a request asks, as received (GBK texts). `reference` is the client's
// money reference ("" when it sent none).
struct TransferAsk {
  std::string fundsPassword, bankPassword, amount, kindCode, bankCode, bankAccount, reference;
};

// The longest money reference kept (a longer one is cut), as for orders.
constexpr size_t kMaxMoneyReferenceBytes = 40;

class BankService {
 public:
  explicit BankService(TradingCore& core) : core_(core) {}

  bool CreateSchema(std::string& error);
  // The seeded bank rules and second passwords of an account, inside the
  // caller's transaction. A bank balance is set only for a bank account the
  // broker has not seen (a restart keeps the balance).
  bool Import(const SeedAccount& a);

  // The stored hash a transfer's password is checked against: the funds
  // password for money out, else the bank's password ("" when unknown).
  std::string TransferPasswordHash(const std::string& customerNo, const TransferAsk& ask);
  // 5301, its password already checked (`passwordRight`). On success `row`
  // is the stored transfer (a balance query is stored too, its amount the
  // bank's balance); otherwise `code` and the GBK `text` say why and nothing
  // changed. A reference the customer's transfer of the day already carried
  // moves nothing: `row` is that first transfer (a client sending again
  // what it never heard the answer of).
  bool Transfer(const std::string& customerNo, const TransferAsk& ask, bool passwordRight, TransferRow& row, int& code,
                std::string& text);
  std::vector<TransferRow> TransfersOf(const std::string& customerNo, const std::string& tradingDate);
  Cents BankBalance(const std::string& customerNo, const std::string& bankCode, const std::string& bankAccount);

  // Filed reservations not paid yet: held from the withdrawable funds.
  Cents Held(const std::string& customerNo);
  // The funds password already checked (`fundsPasswordRight`). A reference
  // the customer's reservation of the day already carried files nothing:
  // `row` is that first reservation, as it stands now.
  bool Reserve(const std::string& customerNo, bool fundsPasswordRight, const std::string& amount,
               const std::string& bankAccount, const std::string& bankCode, const std::string& reference,
               ReservationRow& row, int& code, std::string& text);
  bool Cancel(const std::string& customerNo, bool fundsPasswordRight, const std::string& serial, int& code,
              std::string& text);
  // Kind "1": today's reservations and every one still filed; kind "2":
  // those filed between the dates (inclusive), of one serial number when
  // given.
  std::vector<ReservationRow> Reservations(const std::string& customerNo, const std::string& kind,
                                           const std::string& start, const std::string& end,
                                           const std::string& serial);
  // The day's settlement: every filed reservation is paid out as a
  // withdrawal of `date` while the withdrawable funds allow it, else marked
  // failed. Runs inside the settlement's transaction.
  bool PayReservations(const std::string& date);

  // The funds password's stored hash ("" when none).
  std::string FundsPasswordHash(const std::string& customerNo);
  // Replaces the funds password's hash `checked` (against which the old
  // password was found right) by `newHash`, while it is still `checked`.
  bool ChangeFundsPassword(const std::string& customerNo, const std::string& checked, bool oldRight,
                           const std::string& newHash, std::string& text);

 private:
  TradingCore& core_;
};

// Display texts of a reservation's state.
std::string ReservationStateText(ReservationState s);  // UTF-8

}  // namespace vk::sim
