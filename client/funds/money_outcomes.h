// Money requests whose fate the client does not know, and the reference
// that makes sending one again safe.
//
// A transfer (5301) or a reserved withdrawal (5307) carries a money
// reference as a trailing field (the session's reference counter, shared
// with orders, client/requests/order_outcomes.h). The broker keeps it with
// the transfer or reservation and answers a second request with the same
// reference with the first one's result: nothing moves twice. It lists the
// reference again in a trailing field of the 5303 and 5309 rows.
//
// A 5301 or 5307 whose call failed on the link may have been committed at
// the broker: its outcome is unknown, never an error. The reply callback
// records what was asked here and reports the "unknown" texts below. While
// it is recorded, the same request sent again (same kind, amount and bank
// account: the page keeps its boxes) goes out with the same reference, so
// the broker answers it with the first result. The entry is settled by the
// first successful answer to it, or by the next list of the day's transfers
// (5303) or of the current reservations (5309, kind "1") read after it was
// recorded: listed means done, not listed means never done. Texts are GBK.
#pragma once

#include <string>
#include <vector>

#include "client/link/request_worker.h"

namespace vk {

struct UnknownMoney {
  enum class Kind { kTransfer, kReservation };
  Kind kind = Kind::kTransfer;
  std::string reference;
  // What was asked: transfer kind code ("01", "02", "05"; empty for a
  // reservation), amount as typed, bank code and account.
  std::string kindCode, amount, bankCode, bankAccount;
  std::string time;    // "HH:MM:SS" when the outcome became unknown
  std::string reason;  // the middleware's text
};

// The reference a request asking `ask` goes out with: the one of an
// unknown request that asked the same, otherwise a new one.
std::string MoneyReferenceFor(const UnknownMoney& ask);
// Recorded by the reply callbacks (worker thread); each call takes the
// store's lock.
void AddUnknownMoney(const UnknownMoney& u);
// Drops the entry of a reference the broker has answered.
void ForgetUnknownMoney(const std::string& reference);
std::vector<UnknownMoney> UnknownMoneyOf(UnknownMoney::Kind kind);
bool HasUnknownMoney(UnknownMoney::Kind kind);
void ClearUnknownMoney();

// One settled entry: what was asked and, when the broker lists it, its
// serial number.
struct SettledMoney {
  UnknownMoney ask;
  bool done = false;
  std::string serialNo;
};
// Settles every unknown entry of `kind` from the broker's list of
// (reference, serial number) pairs and removes it from the store.
std::vector<SettledMoney> SettleUnknownMoney(UnknownMoney::Kind kind,
                                             const std::vector<std::pair<std::string, std::string>>& listed);

// "银期转帐结果未知：%s。转帐可能已受理，正在核对转帐记录；再次发送同一笔转帐不会重复转帐。"
std::string TransferUnknownText(const std::string& reason);
// "确认预约出金结果未知：%s。预约可能已受理，正在核对预约出金记录；再次确认同一笔预约不会重复预约。"
std::string ReservationUnknownText(const std::string& reason);
// What a settled entry tells the customer.
std::string SettledMoneyText(const SettledMoney& s);

// True when the link is up, free, and something of `kind` waits to be
// settled: the page then reads its list again.
bool MoneySettleDue(UnknownMoney::Kind kind);

}  // namespace vk
