/*
 * Keeps one list, shared by the whole process and guarded by a mutex, of money requests (transfers
 * and reservations) whose outcome is unknown, keyed by their money reference. MoneyReferenceFor
 * hands an ask that matches a listed one the same reference, so sending it again is the same
 * request at the broker. AddUnknownMoney records an unknown result, and ForgetUnknownMoney drops
 * it once an answer arrives. SettleUnknownMoney matches one kind against listed (reference,
 * serial) pairs and empties that kind. The text builders format the unknown notices and the
 * settled results.
 */
#include "client/funds/money_outcomes.h"

#include <algorithm>
#include <mutex>

#include "client/funds/transfer_page.h"
#include "client/link/link.h"
#include "client/requests/order_outcomes.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"

namespace vk {
namespace {

struct MoneyStore {
  std::mutex mutex;
  std::vector<UnknownMoney> entries;
};

MoneyStore& Store() {
  static MoneyStore s;
  return s;
}

// Passwords and the reference are not compared, and the amount is compared as text, so "7" and
// "7.00" count as different asks.
bool SameAsk(const UnknownMoney& a, const UnknownMoney& b) {
  return a.kind == b.kind && a.kindCode == b.kindCode && a.amount == b.amount && a.bankCode == b.bankCode &&
         a.bankAccount == b.bankAccount;
}

// Falls back to the code itself when no page kind carries it, so the settled text still names
// something.
std::string OperationOf(const std::string& kindCode) {
  for (const auto& k : TransferPage::Kinds())
    if (k.code == kindCode) return k.operation;
  return kindCode;
}

}  // namespace

// The first matching entry wins; the lock is released before a new reference is drawn.
std::string MoneyReferenceFor(const UnknownMoney& ask) {
  {
    auto& s = Store();
    std::lock_guard lock(s.mutex);
    for (const auto& u : s.entries)
      if (SameAsk(u, ask)) return u.reference;
  }
  return NextOrderReference();
}

// Matching by reference keeps at most one entry per reference, however often the same request
// comes back unknown.
void AddUnknownMoney(const UnknownMoney& u) {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  for (auto& e : s.entries) {
    if (e.reference == u.reference) {
      e = u;  // sent again and unknown again: still the one request
      return;
    }
  }
  s.entries.push_back(u);
}

void ForgetUnknownMoney(const std::string& reference) {
  // Rows without a reference ("") must not erase anything.
  if (reference.empty()) return;
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.entries, [&](const UnknownMoney& u) { return u.reference == reference; });
}

std::vector<UnknownMoney> UnknownMoneyOf(UnknownMoney::Kind kind) {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  std::vector<UnknownMoney> out;
  for (const auto& u : s.entries)
    if (u.kind == kind) out.push_back(u);
  return out;
}

bool HasUnknownMoney(UnknownMoney::Kind kind) {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  return std::any_of(s.entries.begin(), s.entries.end(), [&](const UnknownMoney& u) { return u.kind == kind; });
}

void ClearUnknownMoney() {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  s.entries.clear();
}

// Every entry of `kind` leaves the store, whether found or not; other kinds stay in order.
// Example: two unknown transfers, `listed` holds only the first one's reference, so the first
// comes back done with its serial, the second not done, and both are removed.
std::vector<SettledMoney> SettleUnknownMoney(UnknownMoney::Kind kind,
                                             const std::vector<std::pair<std::string, std::string>>& listed) {
  auto& s = Store();
  std::lock_guard lock(s.mutex);
  std::vector<SettledMoney> settled;
  std::vector<UnknownMoney> kept;
  for (auto& u : s.entries) {
    if (u.kind != kind) {
      kept.push_back(std::move(u));
      continue;
    }
    SettledMoney m;
    m.ask = std::move(u);
    for (const auto& [reference, serial] : listed) {
      if (reference == m.ask.reference) {
        m.done = true;
        m.serialNo = serial;
        break;
      }
    }
    settled.push_back(std::move(m));
  }
  s.entries.swap(kept);
  return settled;
}

std::string TransferUnknownText(const std::string& reason) {
  return FillText(GBK("银期转帐结果未知：%s。转帐可能已受理，正在核对转帐记录；再次发送同一笔转帐不会重复转帐。"),
                  {WithoutClosingMark(reason)});
}

std::string ReservationUnknownText(const std::string& reason) {
  return FillText(
      GBK("确认预约出金结果未知：%s。预约可能已受理，正在核对预约出金记录；再次确认同一笔预约不会重复预约。"),
      {WithoutClosingMark(reason)});
}

std::string SettledMoneyText(const SettledMoney& m) {
  if (m.ask.kind == UnknownMoney::Kind::kTransfer) {
    if (m.done)
      return FillText(GBK("银期转帐已核对：%s，金额%s，已受理，流水号：%s。"),
                      {OperationOf(m.ask.kindCode), m.ask.amount, m.serialNo});
    return FillText(GBK("银期转帐已核对：%s，金额%s，未受理，可以重新发送。"), {OperationOf(m.ask.kindCode), m.ask.amount});
  }
  if (m.done) return FillText(GBK("预约出金已核对：金额%s，已受理，流水号：%s。"), {m.ask.amount, m.serialNo});
  return FillText(GBK("预约出金已核对：金额%s，未受理，可以重新确认。"), {m.ask.amount});
}

// A read is due only when something is unknown, the link state is 1 and no batch is held.
bool MoneySettleDue(UnknownMoney::Kind kind) {
  return HasUnknownMoney(kind) && GetLinkState() == 1 && !IsBatchHeld();
}

}  // namespace vk
