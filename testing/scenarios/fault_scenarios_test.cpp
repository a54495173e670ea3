// The link-fault scenarios: each file of testing/scenarios/cases runs
// against an in-process simulated broker with the client's real core — the
// Netmid link, the request worker, the order engine, the order, trade and
// position lists, the outcome-unknown store and the account resync after a
// reconnect, the transfer page with its money references. After every
// scenario the client's orders, trades, positions and funds must equal what
// the broker holds (read from its store), no order may be listed twice (by
// number or by client reference), every fill the broker made must be known
// to the client, every transfer must have moved its money once (the day's
// cash in the funds equals the broker's transfers, no reference twice, the
// client's list among them) and no outcome may be left unknown.
//
// The client's call time-out is cut to kCallTimeoutMs (the heartbeat with
// it) and its reconnection rounds raised, so a delayed reply times out
// quickly and a broker restart is waited out.
//
// VK_SKIP_RESYNC=1 (and the test WithoutTheResyncTheSuiteFails) runs the
// client without its resync — neither on a reconnection nor from the
// engine's tick: the suite must then fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "client/conditional/cond_orders.h"
#include "client/funds/bank_accounts.h"
#include "client/funds/money_outcomes.h"
#include "client/funds/transfer_page.h"
#include "client/link/link.h"
#include "client/link/middleware.h"
#include "client/link/request_worker.h"
#include "client/orders/account_resync.h"
#include "client/orders/order_engine.h"
#include "client/orders/orders_e2e_support.h"
#include "client/requests/order_outcomes.h"
#include "client/requests/parked_orders.h"
#include "client/requests/requests.h"
#include "client/views/order_feed.h"
#include "platform/gbk.h"
#include "simbroker/fault_text.h"
#include "simbroker/server.h"
#include "testing/scenarios/scenario_text.h"
#include "testing/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using OF = OrderInfo::Field;
using scenarios::Scenario;
using scenarios::Step;

// The one customer that every step, check and broker query works with; the session logs in as this
// number.
constexpr const char* kCustomer = "80021";
// Kept well under the steps' waits (Wait("done") allows 10 s), so a delayed reply ends in a
// time-out inside one step.
constexpr uint32_t kCallTimeoutMs = 1200;
// Caller tag of the steps' other requests (queries, cancel-all, parked and conditional orders);
// OnStepReply tells these apart by function number instead.
constexpr uint16_t kTagQuery = 99;

// Netmid with the scenarios' time-outs: the client's init record otherwise.
int InitWithShortTimeouts(const NmiInitRecord* init) {
  // A copy of the client's record, so only the time-out and the reconnection rounds change; 40
  // rounds let the link outlast a broker restart.
  NmiInitRecord r = *init;
  r.callTimeoutMs = kCallTimeoutMs;
  r.reconnectRounds = 40;
  return NetmidApi()->initSystem(&r);
}

const MiddlewareApi& ScenarioMiddleware() {
  // Built once: a copy of Netmid's table with only initSystem swapped, so every other call still
  // goes to the real middleware.
  static const MiddlewareApi api = [] {
    MiddlewareApi a = *NetmidApi();
    a.initSystem = InitWithShortTimeouts;
    return a;
  }();
  return api;
}

// The cases are read from the source tree, not from the build folder.
std::string CasesFolder() { return std::string(VK_SOURCE_DIR) + "/testing/scenarios/cases"; }

std::vector<std::string> CaseFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  // A missing folder sets ec and yields an empty list instead of throwing; sorting fixes the run
  // order whatever order the directory lists.
  for (const auto& e : std::filesystem::directory_iterator(CasesFolder(), ec))
    if (e.path().extension() == ".scn") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

bool LoadScenario(const std::string& path, Scenario& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The scenario's name, which starts every failure line, is the file name without its folder and
  // extension.
  return scenarios::ParseScenario(std::filesystem::path(path).stem().string(), text.str(), out, error);
}

// Yuan with an optional fraction ("70010", "2.5") in thousandths.
int64_t Thousandths(const std::string& yuan) {
  // Example: "2.5" splits at the point, and its fraction is padded to "5000" and cut to "500",
  // giving 2*1000+500 = 2500. "70010" has no point and gives 70010000. Digits past the third are
  // dropped.
  size_t point = yuan.find('.');
  int64_t whole = std::stoll(yuan.substr(0, point));
  int64_t frac = 0;
  if (point != std::string::npos) {
    std::string f = (yuan.substr(point + 1) + "000").substr(0, 3);
    frac = std::stoll(f);
  }
  return whole * 1000 + frac;
}

// Lot counts from list cells: empty text is 0, and otherwise strtol reads the leading number.
long Lots(const std::string& text) { return text.empty() ? 0 : std::strtol(text.c_str(), nullptr, 10); }

// What became of an order a step placed, by the step's name.
struct NamedOrder {
  std::string reference;  // the client order reference its 5011 carried
  std::string orderNo;    // from the reply ("" until known)
  std::string outcome;    // "placed", "unknown", "refused"
  std::string message;    // the reply's or the middleware's text (GBK)
};

// Each scenario runs on a BrokerSessionTest session. Run resets the per-scenario state below, so
// one fixture can run several scenarios in turn, as WithoutTheResyncTheSuiteFails does.
class FaultScenarioTest : public testing_support::BrokerSessionTest {
 protected:
  // Runs one scenario from a fresh broker and a freshly logged-in client;
  // returns one line per failed step or check ("<scenario>:<line>: ...").
  std::vector<std::string> Run(const Scenario& sc, bool skipResync) {
    scenario_ = &sc;
    skipResync_ = skipResync;
    failures_.clear();
    named_.clear();
    alerts_.clear();
    reconnects_ = reconnectsSeen_ = resyncsSeen_ = 0;
    pending_.clear();
    // done_ starts true, so a wait before any request has been sent does not hang.
    done_ = true;

    // A file database, not an in-memory one, so the restart step can bring the broker back with
    // what it stored.
    dbFolder_ = std::make_unique<testing::TempDir>("velkora_scenario_db");
    // Swapped in before the session starts, so the link's initSystem gets the short time-outs.
    SetMiddlewareApi(&ScenarioMiddleware());
    sim::BrokerOptions o;
    o.dbPath = dbFolder_->string() + "/broker.db";
    // A fresh bank password for each run. It is written into the seed text below and later typed
    // into the transfer page.
    bankPassword_ = sim::test::RandomPassword();
    StartSession("velkora_scenario", kCustomer, o,
                 std::string("bank = 0102, ") + UTF8_TEXT("工商银行") + ", 6222001, 1\nbank_balance = 50000.00\n" +
                     "bank_password = " + bankPassword_ + "\n");
    std::string bankError;
    // The bank accounts are read once here, and Transfer uses the first one. If the session or
    // this query fails, the scenario ends with a single line and no checks, after the middleware
    // is put back.
    if (HasFatalFailure() || QueryBankAccounts(bankError) != 1) {
      SetMiddlewareApi(nullptr);
      return {sc.name + ": the session did not start " + GbkToUtf8(bankError)};
    }
    // The client's lists and stores are process-wide. They are emptied so that nothing from a
    // previous scenario or from the login counts in the checks.
    ClearUnknownMoney();
    transfers_.clear();
    parked_.clear();
    {
      std::lock_guard lock(OrderListMutex());
      OrderList().clear();
    }
    {
      std::lock_guard lock(TradeListMutex());
      TradeList().clear();
    }
    PositionList().clear();
    ClearUnknownOutcomes();
    // 64 yes answers, so the confirmations the client asks for are accepted.
    prompts_.answers.assign(64, kAnswerYes);

    // The engine owns the resync; its alerts come through the engine's.
    engine_ = std::make_unique<OrderEngine>(&window_);
    engine_->hooks().alert = [this](const std::string& text, int) { alerts_.push_back(text); };
    transferPage_ = std::make_unique<TransferPage>(
        MoneyPageHooks{&window_, [this](const std::string& text, int) { alerts_.push_back(text); }});
    // Pushed reports and status messages are sent to window_, which hands them to OnMessage.
    RegisterPushWindow(&window_, kWmPushedRecords);
    SetStatusWindow(&window_);

    // step_ names the running step in failures. It is cleared before the final checks, so their
    // failures read "end".
    for (const Step& step : sc.steps) {
      step_ = &step;
      RunStep(step);
    }
    step_ = nullptr;
    Checks();

    // Teardown: routing to window_ stops, the link stops, and what it queued is delivered while
    // the engine still exists. Only then are the engine and the page dropped and the session
    // ended.
    RegisterPushWindow(nullptr, 0);
    SetStatusWindow(nullptr);
    link_->Stop();
    window_.ProcessPending();
    engine_.reset();
    transferPage_.reset();
    StopSession();
    SetMiddlewareApi(nullptr);
    dbFolder_.reset();
    ClearUnknownOutcomes();
    ClearUnknownMoney();
    return failures_;
  }

  void Fail(const std::string& what) {
    std::string where = scenario_->name + ":" + (step_ ? std::to_string(step_->line) + ": " + step_->text : "end");
    failures_.push_back(where + ": " + what);
  }

  // The client's side: replies, posted messages, pushes, the timers.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Each round delivers queued messages for 20 ms, and done is asked only after that, so even
      // a condition that is already true costs one round.
      window_.PumpUntil([] { return false; }, 20ms);
      auto now = std::chrono::steady_clock::now();
      // lastTick_ starts at the clock's epoch, so the first round ticks at once; after that the
      // engine ticks about every 100 ms.
      if (now - lastTick_ >= 100ms) {
        lastTick_ = now;
        if (skipResync_) {
          // The engine's own timers without the resync's.
          engine_->PriceChangeTick();
          engine_->ReverseOpenTick();
          engine_->PendingStopTick();
        } else {
          engine_->Tick();
        }
        // The transfer page's own timer settles what is unknown; it runs
        // while a step waits for that, so a transfer sent again before it
        // is the trader's click, never a race with the timer.
        if (settling_) transferPage_->Tick();
      }
      // done is checked before the deadline, so a condition that comes true in the last round
      // still counts as met.
      if (done()) return true;
      if (now >= end) return false;
    }
  }
  bool WaitLinkFree() {
    // Each step that sends first waits until no request holds the link, for up to 10 s.
    if (Pump([] { return !IsBatchHeld(); }, 10s)) return true;
    Fail("the link stayed busy with " + GbkToUtf8(BusyOperationName()));
    return false;
  }

  intptr_t OnMessage(unsigned message, uintptr_t wparam, intptr_t lparam) {
    // Pushed records are passed to the engine one by one until none is left.
    if (message == kWmPushedRecords) {
      std::string record;
      while (TakePushedRecord(record)) engine_->OnPushedRecord(record);
    } else if (message == kWmLinkReconnected) {
      ++reconnects_;
      // With the resync skipped, a reconnect is still counted for Wait("reconnected"), but the
      // engine is not told about it.
      if (!skipResync_) engine_->OnLinkReconnected();
    } else if (message == kWmRequestDone && lparam) {
      // A non-zero lparam carries the finished request's slot; a zero lparam only reports a posted
      // request, identified by wparam.
      auto& slot = *reinterpret_cast<RequestSlot*>(lparam);
      // Transfer requests belong to the transfer page alone: neither the engine nor the named
      // orders see them, and each one ends the step's wait.
      if (slot.functionNo == kFnTransfer || slot.functionNo == kFnQueryTransfers ||
          slot.functionNo == kFnQueryTransferable) {
        transferPage_->OnRequestDone(slot);
        done_ = true;
        return 0;
      }
      // Replies to the resync reach the engine only, so they never overwrite the running step's
      // outcome or end its wait.
      bool resyncReply = slot.callerTag == kTagResync;
      engine_->OnReply(slot);
      if (!resyncReply) OnStepReply(slot);
    } else if (message == kWmRequestDone) {
      engine_->OnPosted(wparam);
    }
    return 0;
  }

  // The reply to the running step's request.
  void OnStepReply(const RequestSlot& slot) {
    // A parked order's number is kept under the step's name for a later send-parked step.
    if (slot.functionNo == kFnPlaceParkedOrder && slot.status == kSlotOk && !pending_.empty())
      parked_[pending_] = ParkedOrderResult().f[ParkedOrderInfo::kParkedOrderNo];
    // A sent parked order is either placed or refused; no reference is recorded for it, so it
    // never reads as unknown.
    if (slot.functionNo == kFnSendParkedOrder && !pending_.empty()) {
      NamedOrder& n = named_[pending_];
      n.message = slot.message;
      n.outcome = slot.status == kSlotOk ? "placed" : "refused";
      if (slot.status == kSlotOk) n.orderNo = PlaceOrderResult().f[OF::kOrderNo];
    }
    // Only the step's own place, with tag kTagPlaceOrder, counts here. A failed place reads
    // "unknown" when the outcome store holds a place with the same reference, and "refused"
    // otherwise.
    if (slot.callerTag == kTagPlaceOrder && slot.functionNo == kFnPlaceOrder && !pending_.empty()) {
      NamedOrder& n = named_[pending_];
      n.reference = OrderReferenceOfRequest(slot.requestText);
      n.message = slot.message;
      if (slot.status == kSlotOk) {
        n.outcome = "placed";
        n.orderNo = PlaceOrderResult().f[OF::kOrderNo];
      } else {
        n.outcome = "refused";
        for (const auto& u : UnknownOutcomes())
          if (u.kind == UnknownOutcome::Kind::kPlace && u.reference == n.reference) n.outcome = "unknown";
      }
    }
    // Every reply that reaches this point ends the step's wait, including the replies to cancels
    // and queries.
    done_ = true;
  }

  // ---- the steps ----

  void RunStep(const Step& s) {
    // Dispatches on the first word. The indices below rely on ParseScenario having checked each
    // verb's words.
    const auto& w = s.words;
    const std::string& verb = w[0];
    if (verb == "quote") return MoveMarket(s);
    if (verb == "place") return Place(s);
    if (verb == "cancel") return Cancel(s);
    if (verb == "cancel-all") return CancelAll();
    if (verb == "park" || verb == "cond") return ParkOrCond(s);
    if (verb == "send-parked") return SendParked(s.words[1]);
    if (verb == "transfer") return Transfer(s);
    if (verb == "query") return Query(w[1]);
    if (verb == "abort") return AbortCurrentCall();
    if (verb == "fault") return SetFault(s);
    if (verb == "cut-reports") return link_->broker().DropAfterReports(kCustomer, std::stoi(w[1]));
    if (verb == "drop") {
      link_->broker().DropSessions(kCustomer);
      return;
    }
    if (verb == "restart") {
      // restart [ms]: the broker stays down for that long (0 by default) before a new one starts
      // on the same port and database.
      int downMs = w.size() > 1 ? std::stoi(w[1]) : 0;
      std::string error;
      if (!link_->RestartBroker(error, [downMs] { std::this_thread::sleep_for(std::chrono::milliseconds(downMs)); }))
        Fail("the broker did not start again: " + error);
      return;
    }
    if (verb == "wait") return Wait(w[1]);
    if (verb == "expect") return Expect(s);
    if (verb == "check") return Checks();
    Fail("no runner for this step");
  }

  void MoveMarket(const Step& s) {
    const auto& w = s.words;
    // quote <contract> <bid> <ask> [<bid lots> <ask lots>]: yuan prices become thousandths, and
    // the lots default to 50 each.
    int64_t bid = Thousandths(w[2]), ask = Thousandths(w[3]);
    int bidLots = w.size() > 4 ? std::stoi(w[4]) : 50, askLots = w.size() > 4 ? std::stoi(w[5]) : 50;
    bool ok = false;
    link_->broker().WithTrading([&](sim::TradingCore& t) { ok = t.SetQuote(w[1], bid, bid, ask, bidLots, askLots); });
    if (!ok) Fail("the broker refused the quote");
  }

  void Place(const Step& s) {
    const auto& w = s.words;
    // The contract is the optional seventh word, else kContract. The exchange comes from the
    // contract table (the last match wins), and the trading code and seat come from that
    // exchange's default code.
    std::string contract = w.size() > 6 ? w[6] : kContract;
    OrderRequest o;
    for (const auto& c : ContractTable())
      if (c.contract() == contract) o.exchange = c.f[ContractInfo::kExchange];
    for (const auto& c : TradeCodeTable())
      if (c.exchange == o.exchange && c.isDefault) {
        o.tradeCode = c.tradeCode;
        o.seat = c.seat;
      }
    // An empty trading code means that no contract or no default code matched; nothing is sent.
    if (o.tradeCode.empty()) return Fail("no contract or trading code for " + contract);
    o.contract = contract;
    o.buySell = w[2] == "buy" ? "0" : "1";
    // Any word other than open or close maps to "2".
    o.openClose = w[3] == "open" ? "0" : w[3] == "close" ? "1" : "2";
    o.hedge = "0";
    o.price = w[4];
    o.quantity = w[5];
    // The step's name travels in the order's note.
    o.note = w[1];
    if (!WaitLinkFree()) return;
    pending_ = w[1];
    // Any earlier result under this name is replaced, so Expect sees only this send.
    named_[pending_] = NamedOrder{};
    done_ = false;
    std::string message;
    if (PlaceOrder(&window_, kWmRequestDone, kTagPlaceOrder, message, o) != 1) {
      // An order that was not sent gets no reply, so done_ goes back to true and a following wait
      // does not sit out its full 10 s.
      done_ = true;
      Fail("the order was not sent: " + GbkToUtf8(message));
    }
  }

  // The order number of a named order: from its reply, else the client's
  // list by its reference (an outcome settled by the resync).
  std::string OrderNoOf(const std::string& name) {
    auto it = named_.find(name);
    if (it == named_.end()) return {};
    if (!it->second.orderNo.empty()) return it->second.orderNo;
    if (it->second.reference.empty()) return {};
    std::lock_guard lock(OrderListMutex());
    // Matches the reference that the client keeps in each listed order's note.
    for (const auto& o : OrderList())
      if (OrderReferenceOfNote(o.f[OF::kNote]) == it->second.reference) return o.f[OF::kOrderNo];
    return {};
  }

  void Cancel(const Step& s) {
    std::string no = OrderNoOf(s.words[1]);
    if (no.empty()) return Fail("no order number known for " + s.words[1]);
    OrderInfo listed;
    // The seat of the listed order, or empty when the client does not list it.
    std::string seat = views::FindListedOrder(no, listed) ? listed.f[OF::kSeat] : std::string();
    if (!WaitLinkFree()) return;
    // No name is set: the cancel's reply only ends the wait.
    pending_.clear();
    done_ = false;
    std::string message;
    if (CancelOrder(&window_, kWmRequestDone, kTagCancelOrder, message, no, seat) != 1) {
      done_ = true;
      Fail("the cancel was not sent: " + GbkToUtf8(message));
    }
  }

  void CancelAll() {
    if (!WaitLinkFree()) return;
    pending_.clear();
    done_ = false;
    std::string message;
    if (CancelAllOrders(&window_, kWmRequestDone, kTagQuery, message) != 1) {
      done_ = true;
      Fail("the cancels were not sent: " + GbkToUtf8(message));
    }
  }

  // park|cond <name> buy|sell open|close <price> <lots> [<trigger>]: a
  // parked order (5464), or a conditional order (5477) that fires when the
  // last price reaches the trigger from below.
  void ParkOrCond(const Step& s) {
    const auto& w = s.words;
    OrderRequest o;
    for (const auto& c : ContractTable())
      if (c.contract() == kContract) o.exchange = c.f[ContractInfo::kExchange];
    for (const auto& c : TradeCodeTable())
      if (c.exchange == o.exchange && c.isDefault) o.tradeCode = c.tradeCode, o.seat = c.seat;
    o.contract = kContract;
    o.buySell = w[2] == "buy" ? "0" : "1";
    // Unlike Place, any word other than open means a close.
    o.openClose = w[3] == "open" ? "0" : "1";
    o.hedge = "0";
    o.price = w[4];
    o.quantity = w[5];
    if (!WaitLinkFree()) return;
    // The reply to a park stores the parked number under this name; named_ is not touched here.
    pending_ = w[1];
    done_ = false;
    std::string message;
    int sent = 0;
    if (w[0] == "park") {
      sent = ParkOrder(&window_, kWmRequestDone, kTagQuery, message, o);
    } else {
      CondOrderEntry e;
      e.contract = o.contract, e.exchange = o.exchange, e.seat = o.seat, e.tradeCode = o.tradeCode;
      e.buySell = o.buySell, e.openClose = o.openClose, e.hedge = o.hedge, e.quantity = o.quantity, e.price = o.price;
      e.triggerPriceType = "0";
      e.triggerPrice = w[6];
      sent = PlaceCondOrder(&window_, kWmRequestDone, kTagQuery, message, e);
    }
    if (sent != 1) {
      done_ = true;
      Fail("not sent: " + GbkToUtf8(message));
    }
  }

  void SendParked(const std::string& name) {
    auto it = parked_.find(name);
    // The order must have been parked, and its reply seen, earlier in the scenario.
    if (it == parked_.end()) return Fail("no parked order named " + name);
    if (!WaitLinkFree()) return;
    pending_ = name;
    named_[name] = NamedOrder{};
    done_ = false;
    std::string message;
    if (SendParkedOrder(&window_, kWmRequestDone, kTagQuery, message, it->second, "", "") != 1) {
      done_ = true;
      Fail("the parked order was not sent: " + GbkToUtf8(message));
    }
  }

  // transfer <name> in|out <amount>: through the transfer page, as a trader
  // sends it (the same boxes again: the same transfer).
  void Transfer(const Step& s) {
    const auto& w = s.words;
    if (BankAccounts().empty()) return Fail("no bank account");
    if (!WaitLinkFree()) return;
    // Kind code 01 for in and 02 for out, with the amount as written; Expect and TransfersHeld
    // match the broker's rows on these. Reusing a name overwrites its entry.
    transfers_[w[1]] = {w[2] == "in" ? "01" : "02", w[3]};
    TransferPage& page = *transferPage_;
    const BankAccountInfo& a = BankAccounts()[0];
    // Fields 0, 1 and 2 of the first account fill the page's bank code, bank name and account.
    page.bankCode = a.f[0], page.bankName = a.f[1], page.bankAccount = a.f[2];
    page.kind = w[2] == "in" ? 0 : 1;
    page.fundsPassword = password_;
    page.bankPassword = bankPassword_;
    page.amount = w[3];
    pending_.clear();
    done_ = false;
    page.Submit();
    if (!IsBatchHeld()) done_ = true;  // refused before sending: its box says why
  }

  // The broker's transfers of the day with the kind and amount a named
  // transfer asked.
  size_t TransfersHeld(const std::string& name) {
    auto it = transfers_.find(name);
    if (it == transfers_.end()) return 0;
    size_t n = 0;
    link_->broker().WithTrading([&](sim::TradingCore& t) {
      for (const auto& r : t.bank().TransfersOf(kCustomer, t.tradingDate()))
        if (r.kindCode == it->second.first && r.amount * 10 == Thousandths(it->second.second)) ++n;
    });
    return n;
  }

  void Query(const std::string& what) {
    if (!WaitLinkFree()) return;
    pending_.clear();
    done_ = false;
    std::string message;
    // Any word but orders, trades or positions queries the funds; Checks relies on this with
    // "funds".
    int sent = what == "orders"      ? QueryOrders(&window_, kWmRequestDone, kTagQuery, message)
               : what == "trades"    ? QueryTrades(&window_, kWmRequestDone, kTagQuery, message)
               : what == "positions" ? QueryPositions(&window_, kWmRequestDone, kTagQuery, message)
                                     : QueryFunds(&window_, kWmRequestDone, kTagQuery, message, "");
    if (sent != 1) {
      done_ = true;
      Fail("the query was not sent: " + GbkToUtf8(message));
    }
  }

  void SetFault(const Step& s) {
    int fn = 0;
    sim::Fault fault;
    std::string error;
    // A fault that does not parse fails the step without touching the broker.
    if (!sim::ParseFault({s.words.begin() + 1, s.words.end()}, fn, fault, error)) return Fail(error);
    link_->broker().SetFault(fn, fault);
  }

  void Wait(const std::string& what) {
    if (what == "done") {
      // Waits for the step's reply and a free link.
      if (!Pump([this] { return done_ && !IsBatchHeld(); }, 10s)) Fail("the request did not end");
    } else if (what == "reconnected") {
      // Needs a reconnect newer than the last one waited for, with the link state at 1.
      // reconnectsSeen_ moves on even after a time-out, so the next wait asks for a newer
      // reconnect.
      if (!Pump([this] { return reconnects_ > reconnectsSeen_ && GetLinkState() == 1; }, 15s))
        Fail("the link did not come back");
      reconnectsSeen_ = reconnects_;
    } else if (what == "settled") {
      // settling_ lets Pump tick the transfer page, so unknown transfers are settled only while
      // this wait runs.
      settling_ = true;
      if (!Pump([] { return !HasUnknownMoney(UnknownMoney::Kind::kTransfer) && !IsBatchHeld(); }, 15s))
        Fail("the transfer was not settled");
      settling_ = false;
    } else if (what == "resync") {
      if (skipResync_) {
        // Nothing will read the account: let the client do what it does.
        Pump([] { return false; }, 300ms);
        return;
      }
      bool ok = Pump(
          [this] {
            const AccountResync& r = engine_->resync();
            // Needs a resync completed since the last one waited for, none running or due, no
            // unknown outcome left, and a free link.
            return r.completed() > resyncsSeen_ && !r.running() && !r.due() && !HasUnknownOutcomes() &&
                   !IsBatchHeld();
          },
          15s);
      if (!ok) Fail("the account was not read again (resyncs " + std::to_string(engine_->resync().completed()) + ")");
      resyncsSeen_ = engine_->resync().completed();
    } else {
      // Any other word is a pause of that many milliseconds with the client running.
      Pump([] { return false; }, std::chrono::milliseconds(std::stoi(what)));
    }
  }

  void Expect(const Step& s) {
    const auto& w = s.words;
    auto count = [&](size_t actual) {
      // expect <counter> <n> compares the count with the number written.
      if (actual != std::stoul(w[2])) Fail(w[1] + ": " + std::to_string(actual));
    };
    if (w[1] == "unknowns") return count(UnknownOutcomes().size());
    if (w[1] == "orders") {
      std::lock_guard lock(OrderListMutex());
      return count(OrderList().size());
    }
    if (w[1] == "trades") {
      std::lock_guard lock(TradeListMutex());
      return count(TradeList().size());
    }
    if (w[1] == "sessions") return count(link_->broker().SessionCount(kCustomer));
    if (w[1] == "reconnects") return count(static_cast<size_t>(reconnects_));
    if (w[1] == "alert") {
      // Alerts are kept in GBK, so the wanted text is converted before the substring search; on
      // failure every alert is listed in UTF-8.
      std::string want = Utf8ToGbk(s.Rest(2));
      for (const auto& a : alerts_)
        if (a.find(want) != std::string::npos) return;
      std::string seen;
      for (const auto& a : alerts_) seen += " [" + GbkToUtf8(a) + "]";
      return Fail("no such alert; alerts:" + (seen.empty() ? std::string(" none") : seen));
    }
    // A name used by a transfer step is checked as a transfer. "unknown" needs a matching entry in
    // the unknown-money store, "transferred" needs exactly one broker row and no unknown entry,
    // and "not-transferred" needs no row.
    if (transfers_.count(w[1])) {
      const std::string& what = w[2];
      bool unknown = false;
      for (const auto& u : UnknownMoneyOf(UnknownMoney::Kind::kTransfer))
        unknown = unknown || (u.kindCode == transfers_[w[1]].first && u.amount == transfers_[w[1]].second);
      size_t held = TransfersHeld(w[1]);
      if (what == "unknown" && !unknown) Fail("the transfer's outcome is not unknown");
      if (what == "transferred" && (held != 1 || unknown)) Fail("held " + std::to_string(held) + " times");
      if (what == "not-transferred" && held != 0) Fail("held " + std::to_string(held) + " times");
      return;
    }
    auto it = named_.find(w[1]);
    if (it == named_.end()) return Fail("no order step named " + w[1]);
    const NamedOrder& n = it->second;
    const std::string& what = w[2];
    // "unknown" and "refused" are judged by the reply alone, not by the broker's store.
    if (what == "unknown" || what == "refused") {
      if (n.outcome != what) Fail("the reply was " + n.outcome + ": " + GbkToUtf8(n.message));
      return;
    }
    // What the broker holds under the order's reference.
    std::vector<sim::Order> held;
    // The broker's orders of the day carrying the step's reference; an order with no recorded
    // reference matches none of them.
    link_->broker().WithTrading([&](sim::TradingCore& t) {
      for (const auto& o : t.OrdersOf(kCustomer, kDate))
        if (!n.reference.empty() && o.clientRef == n.reference) held.push_back(o);
    });
    std::string no = OrderNoOf(w[1]);
    // not-placed requires that neither the broker nor the client has the order.
    if (what == "not-placed") {
      if (!held.empty()) Fail("the broker holds it as order " + std::to_string(held[0].orderNo));
      if (!no.empty()) Fail("the client lists it as order " + no);
      return;
    }
    // From here on the order must be held exactly once, and the client must know it under the
    // broker's number.
    if (held.size() != 1) return Fail("the broker holds it " + std::to_string(held.size()) + " times");
    if (no != std::to_string(held[0].orderNo))
      return Fail("the client knows it as order '" + no + "', the broker as " + std::to_string(held[0].orderNo));
    if (what == "placed") return;
    OrderInfo listed;
    if (!views::FindListedOrder(no, listed)) return Fail("order " + no + " is not listed");
    // status compares the listed status text, and filled compares lot counts as numbers.
    if (what == "status" && listed.f[OF::kStatus] != w[3]) Fail("status " + listed.f[OF::kStatus]);
    if (what == "filled" && Lots(listed.f[OF::kFilledLots]) != std::stol(w[3]))
      Fail("filled " + listed.f[OF::kFilledLots]);
  }

  // ---- the checks after every scenario ----

  // The differences between the client and the broker; empty when none.
  std::vector<std::string> Differences() {
    std::vector<std::string> out;
    std::vector<sim::Order> orders;
    std::vector<sim::Trade> trades;
    std::vector<sim::Position> positions;
    // A single snapshot of the broker's orders, trades and positions, taken inside WithTrading.
    link_->broker().WithTrading([&](sim::TradingCore& t) {
      orders = t.OrdersOf(kCustomer, kDate);
      trades = t.TradesOf(kCustomer, kDate);
      positions = t.Positions(kCustomer);
    });

    // Orders: each once by number and by reference, in the broker's state.
    std::map<std::string, OrderInfo> listed;
    {
      std::lock_guard lock(OrderListMutex());
      std::map<std::string, std::string> byReference;
      for (const auto& o : OrderList()) {
        const std::string& no = o.f[OF::kOrderNo];
        // Keyed by order number, so a second entry with the same number is reported as a
        // duplicate.
        if (!listed.emplace(no, o).second) out.push_back("order " + no + " listed twice");
        std::string ref = OrderReferenceOfNote(o.f[OF::kNote]);
        if (!ref.empty() && !byReference.emplace(ref, no).second)
          out.push_back("reference " + ref + " listed as orders " + byReference[ref] + " and " + no);
      }
    }
    std::set<std::string> brokerRefs;
    for (const auto& o : orders) {
      std::string no = std::to_string(o.orderNo);
      const std::string& ref = o.clientRef;
      // The broker must not have placed any reference twice either.
      if (!ref.empty() && !brokerRefs.insert(ref).second) out.push_back("the broker placed reference " + ref + " twice");
      auto it = listed.find(no);
      if (it == listed.end()) {
        out.push_back("order " + no + " (status " + std::string(1, o.status) + ") is not known to the client");
        continue;
      }
      const auto& f = it->second.f;
      // Status, filled lots and remaining lots must all agree.
      if (f[OF::kStatus] != std::string(1, o.status) || Lots(f[OF::kFilledLots]) != o.filled ||
          Lots(f[OF::kRemainingLots]) != o.remaining())
        out.push_back("order " + no + ": client status " + f[OF::kStatus] + " filled " + f[OF::kFilledLots] +
                      " remaining " + f[OF::kRemainingLots] + ", broker status " + std::string(1, o.status) +
                      " filled " + std::to_string(o.filled) + " remaining " + std::to_string(o.remaining()));
      // Each matched order is erased, so whatever is left in listed exists only on the client's
      // side.
      listed.erase(it);
    }
    for (const auto& [no, o] : listed) out.push_back("the client lists order " + no + " the broker does not hold");

    // Trades: every fill the broker made, each once, none else.
    std::map<std::string, long> clientTrades;
    {
      std::lock_guard lock(TradeListMutex());
      for (const auto& t : TradeList()) {
        const std::string& no = t.f[TradeInfo::kTradeNo];
        // The later entry's lots replace the earlier one's, and the duplicate is reported.
        if (clientTrades.count(no)) out.push_back("trade " + no + " listed twice");
        clientTrades[no] = Lots(t.f[TradeInfo::kLots]);
      }
    }
    for (const auto& t : trades) {
      std::string no = std::to_string(t.tradeNo);
      auto it = clientTrades.find(no);
      if (it == clientTrades.end()) {
        out.push_back("fill " + no + " of order " + std::to_string(t.orderNo) + " (" + std::to_string(t.lots) +
                      " lots) is not known to the client");
        continue;
      }
      if (it->second != t.lots)
        out.push_back("fill " + no + ": client " + std::to_string(it->second) + " lots, broker " + std::to_string(t.lots));
      // Each matched fill is erased, so the leftovers are fills that only the client lists.
      clientTrades.erase(it);
    }
    for (const auto& [no, lots] : clientTrades) out.push_back("the client lists fill " + no + " the broker did not make");

    // Positions: the lots of each contract and side.
    std::map<std::string, long> clientLots, brokerLots;  // "contract/side"
    for (const auto& p : PositionList()) {
      clientLots[p.f[PositionInfo::kContract] + "/long"] += Lots(p.f[PositionInfo::kLongLots]);
      clientLots[p.f[PositionInfo::kContract] + "/short"] += Lots(p.f[PositionInfo::kShortLots]);
    }
    // Direction 0 is the long side; the lots of all matching rows are summed for each contract and
    // side.
    for (const auto& p : positions) brokerLots[p.contract + (p.direction == 0 ? "/long" : "/short")] += p.lots();
    // Zero-lot sides are dropped from both maps; the comparison runs over the union of keys, and a
    // missing side reads as 0.
    for (auto* m : {&clientLots, &brokerLots})
      for (auto it = m->begin(); it != m->end();) it = it->second == 0 ? m->erase(it) : std::next(it);
    std::set<std::string> keys;
    for (const auto& [k, v] : clientLots) keys.insert(k);
    for (const auto& [k, v] : brokerLots) keys.insert(k);
    for (const auto& k : keys)
      if (clientLots[k] != brokerLots[k])
        out.push_back("position " + k + ": client " + std::to_string(clientLots[k]) + " lots, broker " +
                      std::to_string(brokerLots[k]));

    // Every outcome still unknown at the end is a difference.
    for (const auto& u : UnknownOutcomes())
      out.push_back("an outcome is still unknown (reference " + u.reference + ", order " + u.orderNo + ")");

    // Funds: what the client read last (Checks queries them) against the
    // broker's, the fields no price move changes.
    FundInfo broker;
    std::vector<sim::TransferRow> moved;
    sim::FundsView view;
    link_->broker().WithTrading([&](sim::TradingCore& t) {
      view = t.Funds(kCustomer);
      broker = FundFromReply(t.FundsReply(kCustomer, view));
      moved = t.bank().TransfersOf(kCustomer, t.tradingDate());
    });
    // Fields that no price move changes. The broker's values go through FundFromReply into the
    // same record type the client holds, and both sides are compared as text.
    for (int k : {FundInfo::kPreviousBalance, FundInfo::kFees, FundInfo::kClosePnl, FundInfo::kTodayCash,
                  FundInfo::kFrozenFees, FundInfo::kFrozenFunds, FundInfo::kMargin}) {
      const std::string& mine = FundRecord().f[static_cast<size_t>(k)];
      const std::string& theirs = broker.f[static_cast<size_t>(k)];
      if (mine != theirs) out.push_back("funds field " + std::to_string(k) + ": client " + mine + ", broker " + theirs);
    }
    // Money: each transfer once, the day's cash made of them, the client's
    // list among them, nothing left unknown.
    std::set<std::string> refs, serials;
    sim::Cents net = 0;
    for (const auto& r : moved) {
      if (!r.reference.empty() && !refs.insert(r.reference).second)
        out.push_back("the broker moved reference " + r.reference + " twice");
      serials.insert(std::to_string(r.serial));
      // Kind 01 adds and 02 subtracts; any other kind is ignored. Amounts are in fen, like
      // view.deposit and view.withdraw.
      net += r.kindCode == "01" ? r.amount : r.kindCode == "02" ? -r.amount : 0;
    }
    // The day's net cash must equal the net of the transfer rows.
    if (view.deposit - view.withdraw != net)
      out.push_back("the day's cash is " + std::to_string(view.deposit - view.withdraw) + " fen, the transfers " +
                    std::to_string(net));
    // Each transfer the client lists must carry a serial number that the broker holds.
    for (const auto& t : transferPage_->rows())
      if (!serials.count(t.f[TransferLayout::kSerialNo]))
        out.push_back("the client lists transfer " + t.f[TransferLayout::kSerialNo] + " the broker does not hold");
    if (HasUnknownMoney(UnknownMoney::Kind::kTransfer)) out.push_back("a transfer's outcome is still unknown");
    return out;
  }

  // Reports moving on the link settle quickly: the checks wait a moment for
  // them before they count a difference.
  void Checks() {
    // Reads the funds first, so FundRecord is current when Differences compares it.
    Query("funds");
    Wait("done");
    std::vector<std::string> diff;
    // Differences runs again each round for up to 2 s until it comes back empty; diff keeps the
    // last result, and that result is what gets reported.
    Pump([&] { return !IsBatchHeld() && (diff = Differences()).empty(); }, 2s);
    for (const auto& d : diff) Fail(d);
  }

  std::unique_ptr<testing::TempDir> dbFolder_;
  // Every message sent to window_ comes to OnMessage.
  QueueMessageTarget window_{[this](unsigned m, uintptr_t w, intptr_t l) { return OnMessage(m, w, l); }};
  std::unique_ptr<OrderEngine> engine_;
  std::unique_ptr<TransferPage> transferPage_;
  std::string bankPassword_;
  bool settling_ = false;
  std::map<std::string, std::pair<std::string, std::string>> transfers_;  // name -> kind code, amount
  std::map<std::string, std::string> parked_;                            // name -> parked order number
  const Scenario* scenario_ = nullptr;
  const Step* step_ = nullptr;
  bool skipResync_ = false;
  std::vector<std::string> failures_;
  std::map<std::string, NamedOrder> named_;
  std::vector<std::string> alerts_;  // GBK
  std::string pending_;              // the name of the order being placed
  bool done_ = true;                 // the running step's request has its reply
  // reconnects_ counts every reconnect message, and the Seen values record what the last wait
  // already consumed.
  int reconnects_ = 0, reconnectsSeen_ = 0, resyncsSeen_ = 0;
  // Starts at the clock's epoch, so the first Pump ticks at once.
  std::chrono::steady_clock::time_point lastTick_{};
};

// Puts each failure on its own indented line under gtest's message.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "\n  " + l;
  return out;
}

// One test per scenario file.
class ScenarioFileTest : public FaultScenarioTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ScenarioFileTest, ClientAndBrokerAgreeAfterwards) {
  Scenario sc;
  std::string error;
  ASSERT_TRUE(LoadScenario(GetParam(), sc, error)) << error;
  // VK_SKIP_RESYNC must be exactly "1"; any other value, or none, runs the client with its resync.
  const char* skip = std::getenv("VK_SKIP_RESYNC");
  auto failures = Run(sc, skip && std::string(skip) == "1");
  EXPECT_TRUE(failures.empty()) << Joined(failures);
}

// One instance per case file, named after its stem.
INSTANTIATE_TEST_SUITE_P(Cases, ScenarioFileTest, ::testing::ValuesIn(CaseFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = std::filesystem::path(info.param).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The suite catches a client that does not read its account again after a
// reconnect: without the resync at least one scenario fails.
TEST_F(FaultScenarioTest, WithoutTheResyncTheSuiteFails) {
  auto files = CaseFiles();
  ASSERT_GE(files.size(), 8u);
  std::vector<std::string> failed;
  for (const auto& file : files) {
    Scenario sc;
    std::string error;
    ASSERT_TRUE(LoadScenario(file, sc, error)) << error;
    // Every scenario runs with the resync off on this one fixture; Run resets the per-scenario
    // state each time.
    auto failures = Run(sc, true);
    if (!failures.empty()) failed.push_back(Joined(failures));
  }
  // The test passes if any scenario fails; the failures are printed so a reader can see what the
  // resync prevents.
  EXPECT_FALSE(failed.empty()) << "every scenario passed without the resync";
  for (const auto& f : failed) std::printf("without the resync:%s\n", f.c_str());
}

// The format: each verb's words checked, comments and blank lines skipped,
// the failing line named.
TEST(ScenarioTextTest, StepsAreCheckedAndFailuresNameTheLine) {
  Scenario sc;
  std::string error;
  const std::string text = std::string("# a comment\n\nquote cu2702 70000 70100  # the market\n") +
                           "place A buy open 70010 2\nfault rows drop skip 1\nfault place refuse-after 999\n" +
                           "expect alert " + UTF8_TEXT("委托结果未知 请勿重复") + "\n";
  ASSERT_TRUE(scenarios::ParseScenario("ok", text, sc, error)) << error;
  ASSERT_EQ(sc.steps.size(), 5u);
  EXPECT_EQ(sc.steps[0].line, 3);
  EXPECT_EQ(sc.steps[0].text, "quote cu2702 70000 70100");
  // Rest(2) joins the words from the third on, so the alert text keeps its inner space.
  EXPECT_EQ(sc.steps[4].Rest(2), UTF8_TEXT("委托结果未知 请勿重复"));

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"quote cu2702 70000\n", "bad:1: usage: quote"},
      {"\nplace A buy hold 70010 2\n", "bad:2: usage: place"},
      {"place A buy open 7x 2\n", "bad:1: usage: place"},
      {"fault 5011 explode\n", "bad:1: fault usage:"},
      {"fault nothing drop\n", "bad:1: fault usage:"},
      {"fault rows drop skip\n", "bad:1: fault usage:"},
      {"wait forever\n", "bad:1: usage: wait"},
      {"expect A done\n", "bad:1: usage: expect"},
      {"launch rockets\n", "bad:1: unknown step 'launch'"},
      {"# only comments\n", "bad: no steps"},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(scenarios::ParseScenario("bad", b.text, sc, error)) << b.text;
    // rfind at position 0 checks that the error starts with the expected prefix, which names the
    // scenario and the line.
    EXPECT_EQ(error.rfind(b.error, 0), 0u) << b.text << " -> " << error;
  }
}

}  // namespace
}  // namespace vk
