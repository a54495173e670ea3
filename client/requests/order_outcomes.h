// Orders whose fate the client does not know, and the reference that lets
// the broker and the client recognise an order whatever happened to its
// reply.
//
// Every 5011 carries a client order reference as a trailing field behind
// the order: unique to the customer and the trading day (the stamp of this
// client session and a counter), so a client started again never repeats
// one. The broker keeps it with the order, answers a second 5011 with the
// same reference with the first order (nothing is placed twice) and returns
// it at the head of the note field of the order rows (5009) and reports.
//
// A 5011 or 5012 whose call failed on the link (dropped, timed out,
// aborted) may have reached the broker: its outcome is unknown, never a
// refusal. The reply callback records it here and reports the "unknown"
// texts below; it stays here until the account has been read again after
// the link came back (AccountResync, client/orders) and is settled from
// what the broker holds. Texts are GBK.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/requests/requests.h"

namespace vk {

// ---- the client order reference ------------------------------------------

// The next reference of this session: "<HHMMSS><4 hex>-<n>", n from 1.
// The stamp is fixed at the first call (or by SetOrderReferenceStamp).
std::string NextOrderReference();
// Tests: a fixed session stamp, counter back to 0.
void SetOrderReferenceStamp(const std::string& stamp);
// The reference a 5011 request text carries ("" when it has none).
std::string OrderReferenceOfRequest(std::string_view requestText);
// The reference at the head of an order's note field (the note is
// "<reference>" or "<reference> <broker's note>"); "" for none.
std::string OrderReferenceOfNote(std::string_view note);

// ---- outcome unknown ---------------------------------------------------------

struct UnknownOutcome {
  enum class Kind { kPlace, kCancel };
  Kind kind = Kind::kPlace;
  std::string reference;      // place: the reference the request carried
  OrderRequest order;         // place: what was sent (note = the caller note)
  std::string orderNo, seat;  // cancel: the order to be cancelled
  uint16_t callerTag = 0;
  std::string time;           // "HH:MM:SS" when the outcome became unknown
  std::string reason;         // the middleware's text
  uint64_t serial = 0;        // set when recorded: 1, 2, ...
};

// A request whose call failed on the link, or that the link behind the
// middleware failed (code 999), may have reached the broker: its outcome is
// unknown. True then, with the middleware's (or the 999 reply's) text in
// `reason`. Orders, cancels and money requests ask this.
bool OutcomeUnknown(const RequestSlot& s, std::string& reason);

// Recorded by the 5011/5012 reply callbacks (worker thread); read and
// settled on the user-interface thread. Each call takes the store's lock.
void AddUnknownOutcome(const UnknownOutcome& u);
std::vector<UnknownOutcome> UnknownOutcomes();
bool HasUnknownOutcomes();
// Removes and returns every entry (the resync settles them all at once).
std::vector<UnknownOutcome> TakeUnknownOutcomes();
// The serial of the latest entry recorded (0: none yet), and the entries up
// to a serial: the resync settles only what was unknown before it read the
// orders.
uint64_t LastUnknownSerial();
std::vector<UnknownOutcome> TakeUnknownOutcomesUpTo(uint64_t serial);
void ClearUnknownOutcomes();

// The middleware's error text without its closing "！" or "。": the
// outcome texts put their own full stop after it.
std::string WithoutClosingMark(std::string reason);

// The texts. `reason` is the middleware's error text.
// "委托结果未知：%s。委托可能已报入，正在核对账户，请勿重复下单！"
std::string PlaceUnknownText(const std::string& reason);
// "撤单结果未知：%s。委托单%s，正在核对账户。"
std::string CancelUnknownText(const std::string& reason, const std::string& orderNo);

// What the order outcome hook (a command-line controller) is told of an
// order: 0 not placed, 1 placed, 2 outcome unknown (a 0 or 1
// follows once the account has been read again).
enum OrderOutcome : int { kOutcomeFailed = 0, kOutcomePlaced = 1, kOutcomeUnknown = 2 };

}  // namespace vk
