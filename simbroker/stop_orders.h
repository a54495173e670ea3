// Stop-loss/take-profit orders held by the broker.
//
// A stop order belongs to one opening order of a customer. Once that order
// has fills, every market move compares the contract's last price with the
// stop-loss and take-profit: a long position (a buy opened it) is stopped
// when the last price falls to the stop-loss or rises to the take-profit, a
// short one the other way round. The touch sends the closing order for the
// filled lots that can still be closed, priced from the day's limits by the
// close method, as if the customer had sent it (order and trade reports
// pushed like any order), and marks the stop order triggered in the same
// transaction as the closing order, so each lot is closed exactly once —
// whether or not the customer is logged in, and across a restart, since
// everything lives in the database. The firing is also kept as a fired
// conditional order of the stop order (the leg that touched), so the link
// text of field 13 names it and leads to the closing order as in
// conditional mode.
//
// A protection is never dropped while its lots may come back: at a touch
// with nothing closable, a stop order whose opening order may still fill or
// whose lots are held by resting closing orders keeps waiting; after it has
// fired it goes on covering the opening order's later fills (and lots such
// orders give back). Only a position gone for good, or a closing order the
// checks refuse, gives a stop order up ("d", the reason in field 11), and
// the customer is told with a broker message.
//
// An account in conditional mode (seed key stop_mode = 2) has its stop
// orders turned into conditional orders instead: once the opening order is
// filled (nothing of it left to fill), the stop order becomes a take-profit
// and a stop-loss conditional order on the last price (each one only when
// its price is set) and takes state "2" with the link text "zy:<take-
// profit> zs:<stop-loss>" in field 13. When a leg fires, its closing order
// is made then, like the direct one: the lots still closable, at the price
// of the close method from that day's limits. The pair is one-cancels-other
// (CondOrderBook).
//
// Close methods: "0" at the opposite price limit (a sell at the lower
// limit, a buy at the upper one); "1" a number of ticks beyond the price
// that touched (the last price; a leg's trigger price), kept inside the
// limits.
//
// Every change of a stored stop order is conditional on the state it was
// read in: a firing that another writer got to first changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simbroker/cond_orders.h"
#include "simbroker/reference_data.h"
#include "simbroker/trading_store.h"

namespace vk::sim {

class TradingCore;

struct StopOrder {
  int64_t stopNo = 0;
  std::string customerNo;
  int64_t openOrderNo = 0;
  PriceM stopLoss = 0, takeProfit = 0;  // 0: not set
  std::string closeMethod;              // "0" or "1"
  int reverseTicks = 0;
  std::string state = "0";              // "0" waiting, "1" closing order sent, "2" conditional orders made, "d" deleted
  std::string createdDate, createdTime;
  PriceM triggerPrice = 0;              // the last price that touched
  std::string triggerTime;
  int64_t closeOrderNo = 0;             // the last closing order sent
  std::string note;                     // GBK: why a triggered stop order sent nothing
  int closedLots = 0;                   // lots its closing orders were sent for
  bool covering = false;                // fired ("1") and still watching lots that may yet fill or come back
};

// The closing order a stop order's protection sends now.
struct StopClose {
  OrderRequest request;
  PriceM price = 0;
  int lots = 0;              // closable now, at most the lots wanted
  bool mayComeBack = false;  // more may become closable: the opening order still fills, or resting
                             // closing orders hold lots of the position
};

// The prices and close method of a request, as texts.
struct StopTerms {
  std::string stopLoss, takeProfit, closeMethod, reverseTicks;
};

class StopOrderBook {
 public:
  explicit StopOrderBook(TradingCore& core);

  bool CreateSchema(std::string& error);

  // 5473: a stop order for an opening order of the customer. True with the
  // stored stop order, or false with the refusal text (GBK); nothing is
  // stored then.
  bool Place(const std::string& customerNo, const std::string& openOrderNo, const StopTerms& terms, StopOrder& out,
             std::string& text);
  // 5475: new prices and close method for a waiting stop order, or for the
  // conditional orders of one in state "2" (ModifyCondOrders).
  bool Modify(const std::string& customerNo, const std::string& stopNo, const StopTerms& terms, StopOrder& out,
              std::string& text);
  // 5476: a waiting stop order is deleted (state "d").
  bool Delete(const std::string& customerNo, const std::string& stopNo, StopOrder& out, std::string& text);
  // 5474: every stop order of the customer, in number order.
  std::vector<StopOrder> Of(const std::string& customerNo);
  std::optional<StopOrder> Find(int64_t stopNo);

  // The account's stop mode: "1" (direct, the default) or "2" (conditional
  // orders). SetMode with "" goes back to the default.
  std::string Mode(const std::string& customerNo);
  bool SetMode(const std::string& customerNo, const std::string& mode);

  // Compares every waiting stop order whose opening order has fills with its
  // contract's last price and fires those touched. Returns how many fired
  // (a closing order sent, or the stop order given up for lack of lots).
  // A closing order that could not be stored leaves its stop order waiting
  // for the next move.
  int Watch();

  // The closing order for up to `wanted` lots of the stop order's position,
  // priced by its close method from today's limits, the ticks counted from
  // `from` (the price that touched).
  StopClose Closing(const StopOrder& s, const Order& opening, int contract, PriceM from, int wanted);
  // One conditional order of a stop order: the take-profit ("zy") or the
  // stop-loss ("zs") at `trigger`, for the opening order's filled lots.
  CondOrder LegOf(const StopOrder& s, const Order& opening, int contract, const char* kind, PriceM trigger);
  // Tells the customer that the broker gave up a protection (15007).
  void TellGivenUp(const std::string& customerNo, const std::string& what, const std::string& why);

  // The client's record of a stop order (24 texts, StopOrderLayout).
  std::vector<std::string> Fields(const StopOrder& s);
  std::string Row(const StopOrder& s);    // 5474 row
  std::string Reply(const StopOrder& s);  // 5473 / 5475 reply

 private:
  bool Insert(StopOrder& s);
  // Stores `s` only when it is still as `read` (state and lots closed).
  bool Save(const StopOrder& s, const StopOrder& read);
  // Gives a stop order up: state "d", `why` in its note, the customer told.
  bool GiveUp(StopOrder& s, const std::string& why);
  std::vector<StopOrder> Select(const char* where, const std::string& arg);
  // The customer's stop order named by `stopNo`, ready to change: false
  // with the text when it is unknown, foreign, triggered or deleted.
  bool Changeable(const std::string& customerNo, const std::string& stopNo, bool deleting, StopOrder& s,
                  std::string& text);
  bool CheckTerms(const Order& opening, const StopTerms& terms, StopOrder& s, std::string& text);
  // Direct mode, at a touch of `kind` ("zs" or "zy"): sends the closing
  // order for the filled lots not closed yet, or keeps waiting, or gives up.
  bool Fire(StopOrder& s, const Order& opening, int contract, PriceM last, const char* kind);
  // A fired stop order that covers nothing more any longer stops watching.
  bool EndCover(StopOrder& s, const Order& opening, int contract);
  // Conditional mode: the stop order becomes its conditional orders.
  bool MakeCondOrders(StopOrder& s, const Order& opening, int contract);
  // The refusal text when the opening order already has a stop order that
  // waits, has fired or became conditional orders; empty when it has none.
  std::string Protected(const std::string& customerNo, const Order& opening);
  // 5475 on a stop order in state "2": its live conditional orders take the
  // new prices (a leg whose price is cleared is deleted, a leg whose price
  // is set anew is made); refused once one of them has fired.
  bool ModifyCondOrders(StopOrder& s, const Order& opening, StopOrder& out, std::string& text);

  TradingCore& core_;
};

}  // namespace vk::sim
