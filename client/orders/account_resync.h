// Reading the account again once the link is back (WM_USER+5).
//
// While the link was down the broker may have filled or cancelled orders
// whose reports never arrived, and an order or cancel whose call failed on
// the link has an unknown outcome (client/requests/order_outcomes.h). The
// resync reads the orders (5009), today's fills (5003), the positions
// (5004) and the funds (5002) in turn, one request at a time, and:
// - merges every order row and fill through the orders and trades lists'
//   single entries (MergeOrderUpdate, AddTrade), so an order or fill both
//   pushed and queried is listed once;
// - replaces the positions and the funds (nothing pushes them);
// - settles every unknown outcome from what the broker holds: an order
//   found by its reference is placed (its number and status), one not found
//   was not placed and may be entered again; a cancel is settled by the
//   order's status;
// - raises one alert of what changed while the link was down (fills and
//   cancels the client had not heard of) and one per settled outcome.
//
// A resync that cannot take the link (busy) is due and starts on the next
// Tick; one that fails on the link again stays due and starts again on the
// next reconnection or Tick. The replies come back as WM_USER+3 with tag
// kTagResync to the engine's window, which hands them to OnReply. Runs on
// the user-interface thread. Texts are GBK.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/requests/order_outcomes.h"

namespace vk {

// The request tag of the resync's queries (beside the engine's own tags).
constexpr uint16_t kTagResync = 20;
// The resync posts WM_USER+3 with this wParam to its window to send its
// next query once the worker has released the link.
constexpr uintptr_t kResyncContinue = 10;

// What the last finished resync found.
struct ResyncReport {
  int ordersQueried = 0;   // order rows the broker returned
  int tradesQueried = 0;   // fill rows the broker returned
  // What the client had not heard of, made since it started (a fill or
  // order of the day from before, that no page had loaded, is not news).
  int newFills = 0;        // fills
  int newCancels = 0;      // cancels of orders the client did not know as cancelled
  int newOrders = 0;       // orders the client did not list
  std::vector<std::string> settled;  // one text per settled unknown outcome
  std::string summary;     // the alert of what changed ("" when nothing did)
};

class AccountResync {
 public:
  struct Hooks {
    // Registers the quotes again (the trading view's board); unset: nothing.
    std::function<void()> reregisterQuotes;
    // Where the alerts go (text, kind); the alert center's RaiseAlert unless set.
    std::function<void(const std::string& text, int kind)> alert;
    // The positions and funds were replaced (the positions and funds pages
    // hear it through views::TellAccountRead as well).
    std::function<void()> accountRead;
    // An unknown placement was settled (the command-line controller hears
    // kOutcomePlaced or kOutcomeFailed through ReportOrderOutcome as well).
    std::function<void(const UnknownOutcome& u, bool placed, const std::string& orderNo)> settled;
    // The account has been read again and the lists updated (called while
    // the last reply still holds the link).
    std::function<void()> reread;
  };

  explicit AccountResync(MessageTarget* window = nullptr, Hooks hooks = {});
  void SetWindow(MessageTarget* window) { window_ = window; }
  Hooks& hooks() { return hooks_; }

  // WM_USER+5: registers the quotes again and starts reading the account.
  void OnLinkReconnected();
  // Starts reading the account (or marks it due when the link is busy).
  // True when the first query was handed to the request worker.
  bool Start();
  // The engine's 1-second tick: starts a due resync once the link is free.
  void Tick();
  // A WM_USER+3 reply with tag kTagResync. False for any other tag.
  bool OnReply(RequestSlot& slot);
  // The posted WM_USER+3 / kResyncContinue: the next query.
  void Continue();

  bool running() const { return step_ != Step::kIdle; }
  bool due() const { return due_; }
  // Finished resyncs since construction.
  int completed() const { return completed_; }
  const ResyncReport& lastReport() const { return report_; }

 private:
  enum class Step { kIdle, kOrders, kTrades, kPositions, kFunds };
  bool StartStep(Step step);
  void Next(Step step);
  void Finish();
  void Fail(const std::string& message);
  void Alert(const std::string& text, int kind);
  void SettleUnknowns();
  // A "HH:MM:SS" of today at or after the resync was made (within twelve
  // hours: a night session runs past midnight); true for a time it cannot read.
  bool SinceStart(const std::string& time) const;

  MessageTarget* window_;
  Hooks hooks_;
  Step step_ = Step::kIdle;     // the query whose reply is awaited
  Step pending_ = Step::kIdle;  // the query to send once the link is free
  bool due_ = false;
  int retryIn_ = 0;             // ticks before a failed resync is tried again
  bool failedBefore_ = false;   // one alert per run of failures
  uint64_t settleUpTo_ = 0;     // unknown outcomes recorded before the order query
  std::vector<OrderInfo> orderRows_;
  int since_;                   // seconds since midnight when made (the session's start)
  int completed_ = 0;
  ResyncReport report_;
  ResyncReport building_;
};

}  // namespace vk
