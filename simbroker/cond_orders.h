// Conditional orders held by the broker.
//
// A conditional order is an order (contract, side, open/close, hedge, lots,
// price, trading code) with a trigger: a reference price of its contract —
// the last price, the best bid or the best ask — at or below `triggerBelow`
// or, when that is not in use, at or above `triggerAbove`. After every
// market move each active conditional order whose trigger is met is placed
// like an order the customer sent (same checks, order and trade reports
// pushed to the customer's sessions), and the order's number is stored in
// the conditional order in the order's own transaction: it fires exactly
// once, whether or not the customer is logged in, and across a restart. A
// placement the checks refuse is recorded (state "e", the text in the
// error field) and never tried again.
//
// States (record field 18): "1" active, "0" paused (never fires), "d"
// deleted, "e" refused when it fired. A fired order keeps its state and
// carries the placed order's number; fired, deleted and refused orders
// cannot be changed any more.
//
// Stop orders of an account in conditional mode become a pair of these (a
// take-profit and a stop-loss, tied to the stop order): when one of the
// pair fires, the other is deleted in the same transaction. A leg's closing
// order is made when it fires (StopOrderBook::Closing): the lots still
// closable, priced from that day's limits. A leg whose lots are only held
// by resting closing orders stays active until they come back; one with
// nothing left to close is refused, and the customer told.
//
// Every change of a stored order is conditional on the state it was read
// in: a firing that another writer got to first changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simbroker/order_checks.h"
#include "simbroker/reference_data.h"
#include "simbroker/trading_store.h"

namespace vk::sim {

class TradingCore;

constexpr int kCodeCondOrderRefused = 2011;  // 5477 / 5479 / 5480 / 5481 refused

// triggerBelow at this value (99999) or above means "compare with triggerAbove".
constexpr PriceM kNoBelowTrigger = 99999 * 1000;

struct CondOrder {
  int64_t condNo = 0;
  std::string customerNo;
  std::string exchange, seat, tradeCode, contract;
  std::string buySell, openClose, hedge;
  int lots = 0;
  PriceM price = 0;
  std::string refKind = "0";  // "0" last, "1" best bid, "2" best ask
  PriceM triggerBelow = kNoBelowTrigger, triggerAbove = 0;
  std::string state = "1";
  std::string createdDate, createdTime;
  int64_t orderNo = 0;         // the placed order; 0 before firing
  std::string firedTime;
  PriceM firedAt = 0;          // the reference price that met the trigger
  std::string deleteTime;
  std::string errorText;       // GBK
  // The request's five trailing fields, kept as received (record fields 26..30).
  std::vector<std::string> extra;
  // Made from a stop order: its number and which leg ("zy" take-profit,
  // "zs" stop-loss); 0 and empty otherwise.
  int64_t stopNo = 0;
  std::string stopLeg;

  bool fired() const { return orderNo > 0 || state == "e"; }
};

// True when the trigger is "reference price <= triggerBelow". The client
// writes 99999 into triggerBelow when it compares with triggerAbove; a
// contract priced above 99999 has its "at or below" trigger there with
// triggerAbove 0 (an "at or above 0" trigger means nothing), and that is
// read as the comparison the customer meant.
bool UsesBelowTrigger(PriceM triggerBelow, PriceM triggerAbove);

// The texts of a 5477 / 5479 request.
struct CondTerms {
  OrderRequest order;
  std::string refKind, triggerBelow, triggerAbove;
  std::vector<std::string> extra;  // the five trailing fields
};

class CondOrderBook {
 public:
  explicit CondOrderBook(TradingCore& core);

  bool CreateSchema(std::string& error);

  // 5477: checks and stores a new active conditional order. True with the
  // stored order, or false with the refusal text (GBK).
  bool Place(const std::string& customerNo, const CondTerms& terms, CondOrder& out, std::string& text);
  // 5479: new terms for an order of the customer that has not fired and is
  // not deleted; its state (active or paused) stays.
  bool Modify(const std::string& customerNo, const std::string& condNo, const CondTerms& terms, CondOrder& out,
              std::string& text);
  // 5480: state "d".
  bool Delete(const std::string& customerNo, const std::string& condNo, CondOrder& out, std::string& text);
  // 5481: "0" pause, "1" activate.
  bool SetState(const std::string& customerNo, const std::string& condNo, const std::string& state, CondOrder& out,
                std::string& text);
  // 5478: the customer's orders in number order, deleted ones included.
  std::vector<CondOrder> Of(const std::string& customerNo);
  std::optional<CondOrder> Find(int64_t condNo);
  // The orders made from a stop order.
  std::vector<CondOrder> OfStop(int64_t stopNo);
  // "zy:<take-profit> zs:<stop-loss>" for a stop order's pair (0 for a leg
  // it does not have); empty when it has none.
  std::string LinkText(int64_t stopNo);

  // Stores a conditional order made by the broker itself (a stop order's
  // leg), inside the caller's transaction; gives it its number.
  bool Insert(CondOrder& c);
  // Stores a changed order, inside the caller's transaction, only when it
  // is still as `read` (state, not fired).
  bool Update(const CondOrder& c, const CondOrder& read) { return Save(c, read); }

  // Places every active order whose trigger the market meets. Returns how
  // many fired (placed, or refused and recorded). An order that could not
  // be stored stays active for the next move.
  int Watch();

  // The client's record (34 texts, CondOrderLayout).
  std::vector<std::string> Fields(const CondOrder& c);
  std::string Row(const CondOrder& c);    // 5478 row
  std::string Reply(const CondOrder& c);  // 5477 / 5479 / 5481 reply

 private:
  bool Save(const CondOrder& c, const CondOrder& read);
  std::vector<CondOrder> Select(const char* where, const std::string& arg);
  bool CheckTerms(const std::string& customerNo, const CondTerms& terms, CondOrder& c, std::string& text);
  // The customer's order named by `condNo`, ready to change: false with the
  // text (`action`: what was asked) when unknown, foreign, deleted or fired.
  bool Changeable(const std::string& customerNo, const std::string& condNo, const std::string& action, CondOrder& c,
                  std::string& text);
  bool Fire(CondOrder& c, PriceM reference);
  // Stores `c` in a transaction of its own (a new order when `read` is
  // null, else only while it is still as read) and hands it out; false with
  // the customer's text when it could not be.
  bool Commit(CondOrder& c, const CondOrder* read, CondOrder& out, std::string& text);

  TradingCore& core_;
};

}  // namespace vk::sim
