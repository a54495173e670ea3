// The order engine: the part of the trading view that follows orders once
// they have left a ticket.
//
// - Replies of the order requests the trading view sends come back as
//   WM_USER+3 with the request slot and are handled by the slot's request
//   tag (OnReply).
// - Order, cancel and trade reports pushed by the back end (15002, 15004,
//   15005) are merged into the orders list, the fills added to the trades
//   list, and each raises its alert (OnPushedRecord).
// - Three follow-up lists hold orders that wait for a trigger: the
//   stop-loss/take-profit order of an opening order (sent once the order
//   has its number), the replacement of a price change (sent once the old
//   order's cancellation is confirmed) and the reverse-opening order of a
//   close (sent once the closing order is completely filled). The trading
//   view's 1-second timer (Tick) retries what could not be handed to the
//   request worker.
// - After a reconnection the account is read again (AccountResync, owned
//   here): an order or cancel whose outcome was lost on the link is settled
//   and the follow-ups of a settled order go on as after its reply; a
//   follow-up whose report was lost (the cancel of a price change, the full
//   fill of a close with a reverse opening) is settled once from the orders
//   as the broker now lists them.
//
// Everything runs on the user-interface thread. Each list still has its own
// lock, taken around every read or change; paths that add or change entries
// take it by polling (sleep 10 ms, then try), the ticks wait for it once.
// The only nested acquisition is the price-change list's lock followed by
// the pending stop list's. No lock is held across a question to the user.
// Texts are GBK.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/orders/account_resync.h"
#include "client/requests/requests.h"

namespace vk {

// ---- request tags ------------------------------------------------------------

// The tag of every order request the trading view sends; the reply comes
// back to the trading view with it.
enum OrderRequestTag : uint16_t {
  kTagPlaceOrder = 1,          // 5011 without follow-up
  kTagParkOrder = 2,           // parked order
  kTagCancelOrder = 3,         // 5012 from the cancel/price-change ticket
  kTagPlaceOrderWithStops = 4, // 5011 whose local id is in the pending stop list
  kTagPlaceStopOrder = 5,      // 5473 from the pending stop list
  kTagCloseOrder = 6,          // 5011 from the close-position ticket
  kTagReverseOpen = 7,         // 5011 reverse-opening order
};

// The trading view posts itself WM_USER+3 with this wParam to process the
// pending stop list at once.
constexpr uintptr_t kProcessPendingStops = 9;
// The trading view's timer that drives the engine, every second.
constexpr int kEngineTimerId = 1;
constexpr int kEngineTimerMs = 1000;

// ---- the follow-up lists -------------------------------------------------------

// An order placed with stop prices: its stop-loss/take-profit order goes out
// once the order's 5011 reply has given it a number.
struct PendingStopEntry {
  std::string localId;      // the note of the order's request
  std::string orderNo;      // empty until the reply arrives
  std::string closeMethod;  // "0" or "1"
  std::string reverseTicks;
  std::string stopLoss;
  std::string takeProfit;
};

// A price change: the old order is being cancelled; the replacement goes out
// once the cancellation is confirmed.
struct PriceChangeEntry {
  std::string state = "0";  // "0" waiting for the cancel report, "1" replacement to be sent
  int32_t time = 0;         // seconds since local midnight: made or last changed state
  std::string oldOrderNo;
  std::string exchange, seat;
  std::string contract, tradeCode, buySell, openClose, hedge;  // of the old order
  std::string quantity, price;                                 // of the replacement, as entered
  std::string closeMethod, reverseTicks, stopLoss, takeProfit; // stop settings of the replacement
  // The cancel report told of fills and "改价单是否还要发出？" is open: the
  // entry stays in state "0" until the answer, so nothing sends it before.
  bool asking = false;
};

// A close with a reverse opening: the opening order goes out once the
// closing order is completely filled.
struct ReverseOpenEntry {
  std::string state = "0";  // "0" waiting for the full fill, "1" opening order to be sent
  int32_t time = 0;         // seconds since local midnight
  std::string localId;      // the note of the closing order's request
  std::string closingOrderNo;  // empty until the closing order's reply arrives
  std::string exchange, seat, contract, tradeCode;
  std::string buySell;         // the closing order's: a sell that closes a long opens a short
  std::string openClose = "0";
  std::string hedge;
  std::string closingQuantity;  // kept, not sent
  std::string price;            // the closing order's price
  std::string quantity;         // reverse-opening lots from the close-position ticket
};

// Seconds since local midnight now (platform clock).
int32_t SecondsSinceMidnight();

// ---- the engine -----------------------------------------------------------------

class OrderEngine {
 public:
  // What the engine needs from around it. Unset hooks do nothing.
  struct Hooks {
    // Switch the trading view to a tab when it is not there already: the
    // first ("&1查委托") and the seventh ("&7查止损止盈").
    std::function<void()> showOrdersTab;
    std::function<void()> showStopOrdersTab;
    // A tag-2 reply: the parked order appended to the parked-order list and
    // page; returns the parked-order number.
    std::function<std::string(RequestSlot&)> parkedOrderAdded;
    // Where the engine's alerts go (text, kind); the alert center's
    // RaiseAlert unless set.
    std::function<void(const std::string& text, int kind)> alert;
    // A tag-5 reply has appended the returned stop order to the stop-order
    // list (StopOrderList()); the stop-order page shows it as its last row.
    std::function<void(size_t index)> stopOrderAdded;
  };

  // `window`: where the replies of the engine's own requests go (the
  // trading view's window); it also receives the posted 1027 / 9.
  explicit OrderEngine(MessageTarget* window = nullptr, Hooks hooks = {});
  OrderEngine(const OrderEngine&) = delete;
  OrderEngine& operator=(const OrderEngine&) = delete;

  void SetWindow(MessageTarget* window) {
    window_ = window;
    resync_.SetWindow(window);
  }
  MessageTarget* window() const { return window_; }
  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  Hooks& hooks() { return hooks_; }

  // The next local id: the 16-bit order counter incremented before use
  // ("1" first; after 65535 comes "0").
  std::string NextLocalId();

  // ---- adding to the lists (tickets and the trading view's send step) -------
  // Each appends under the list's lock, taken by polling.
  void AddPendingStop(const PendingStopEntry& entry);
  // State "0" and the time now are set here.
  void AddPriceChange(PriceChangeEntry entry);
  void AddReverseOpen(ReverseOpenEntry entry);

  // Copies of the lists (under their locks).
  std::vector<PendingStopEntry> PendingStops() const;
  std::vector<PriceChangeEntry> PriceChanges() const;
  std::vector<ReverseOpenEntry> ReverseOpens() const;

  // ---- entries ---------------------------------------------------------------
  // WM_USER+3 with a request slot of one of the tags above.
  void OnReply(RequestSlot& slot);
  // A posted WM_USER+3: wParam 9 runs the pending-stop tick, 10 the
  // resync's next query; others are swallowed.
  void OnPosted(uintptr_t wparam);
  // WM_USER+5, the link is back: the account is read again.
  void OnLinkReconnected() { resync_.OnLinkReconnected(); }
  AccountResync& resync() { return resync_; }
  // A pushed record routed here (15002, 15004, 15005). False when it is
  // none of those.
  bool OnPushedRecord(std::string_view record);
  // The 1-second timer: the price-change, reverse-open and pending-stop
  // ticks, in this order, then a due resync.
  void Tick();
  void PriceChangeTick();
  void ReverseOpenTick();
  void PendingStopTick();

  // ---- report layouts ----------------------------------------------------------
  // The OrderInfo an order report (15002) or cancel report (15004) carries.
  static OrderInfo OrderFromReport(std::string_view record, bool cancelReport);
  // The TradeInfo a trade report (15005) carries.
  static TradeInfo TradeFromReport(std::string_view record);

 private:
  void Alert(const std::string& text, int kind);
  // When the link is busy: the busy text as an order-error alert, true.
  bool AlertWhenBusy();
  void OnOrderReport(std::string_view record);
  void OnCancelReport(std::string_view record);
  void OnTradeReport(std::string_view record);

  // The first price change waiting for the cancel report of `oldOrderNo`
  // (state "0", no question open). Called with the list's lock held.
  std::vector<PriceChangeEntry>::iterator WaitingPriceChange(const std::string& oldOrderNo);
  // The cancellation of `number` was confirmed with this status and filled
  // lots: its waiting price change is sent, or asked about when part of the
  // order was filled.
  void CancelConfirmed(const std::string& number, const std::string& status, const std::string& filled);
  // The cancellation of `number` was refused: its waiting price change ends.
  void CancelRejected(const std::string& number);
  // Closing order `number` was filled completely: its waiting reverse
  // opening is sent.
  void FullyFilled(const std::string& number);
  // After the account was read again: the follow-ups whose reports were
  // lost while the link was down are settled from the orders as listed now.
  void SettleFollowUps();

  // The sends of the three lists; true when handed to the request worker.
  // Called with the list's lock held.
  bool SendPriceChange(PriceChangeEntry& entry);
  bool SendReverseOpen(const ReverseOpenEntry& entry);
  bool SendPendingStop(const PendingStopEntry& entry);
  // A send that was not handed over is shown in a box ("系统信息"); the box
  // waits until every list lock is released.
  void ShowLater(std::string text) { boxes_.push_back(std::move(text)); }
  void ShowBoxes();
  // An order whose outcome was unknown has been settled: its follow-ups
  // get its number, or go when it was not placed.
  void OnUnknownSettled(const UnknownOutcome& u, bool placed, const std::string& orderNo);
  // Declared first in an entry, so it runs after the entry's locks are gone.
  struct BoxesAfter {
    OrderEngine& engine;
    ~BoxesAfter() { engine.ShowBoxes(); }
  };

  MessageTarget* window_;
  Hooks hooks_;
  uint16_t localCounter_ = 0;
  std::vector<std::string> boxes_;
  // The fills pushed so far (order number and trade number): a report pushed
  // again is not followed up twice.
  std::unordered_set<std::string> pushedFills_;
  // The account was read again; the next tick settles the follow-ups.
  bool followUpsDue_ = false;

  AccountResync resync_;

  mutable std::mutex pendingStopsLock_;
  std::vector<PendingStopEntry> pendingStops_;
  mutable std::mutex priceChangesLock_;
  std::vector<PriceChangeEntry> priceChanges_;
  mutable std::mutex reverseOpensLock_;
  std::vector<ReverseOpenEntry> reverseOpens_;
};

}  // namespace vk
