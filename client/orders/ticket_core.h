// What the three popup tickets (order ticket, close-position ticket,
// cancel/price-change ticket) have in common: the window settings (position,
// topmost, transparency and the main window hidden behind a transparent
// ticket), the quote area with its one-second refresh, the quote request on
// opening followed by the order-quote registration and the available
// quantities, the steppers, the stop-loss/take-profit edits with the
// auto-fill lock, and the result the trading view reads after the ticket
// has closed.
//
// A ticket is a plain class: the Qt dialog (ui/) mirrors its state and
// forwards keys, clicks and focus changes. Replies of its asynchronous
// requests and the messages it posts itself arrive through OnMessage:
// WM_USER+3 with a slot (lparam) is a reply, by the slot's tag; WM_USER+3
// without a slot is a step the ticket posted itself (wparam the tag);
// WM_USER+2 is posted once after opening. Texts are GBK.
#pragma once

#include <cstdint>
#include <bitset>
#include <functional>
#include <string>
#include <vector>

#include "client/orders/order_entry.h"
#include "client/orders/quote_table.h"
#include "client/requests/trading_records.h"
#include "client/shell/local_files.h"
#include "platform/message_target.h"
#include "protocol/price.h"

namespace vk {

struct RequestSlot;

// What the trading view reads after a ticket has closed. Every ticket fills
// the fields it knows; the rest stay empty.
struct TicketResult {
  // "0" nothing to do. Order ticket and close-position ticket: "1" send,
  // "2" park. Cancel ticket: "1" cancel only, "2" cancel and replace.
  std::string kind = "0";
  std::string contract, buySell, openClose, hedge, price, quantity;
  std::string stopLoss, takeProfit, closeMethod, reverseTicks;
  std::string exchange, seat, tradeCode;
  std::string orderNo;      // cancel ticket: the order being cancelled
  std::string reverseLots;  // close-position ticket: lots of the reverse opening, empty when not asked
};

// The custom contract entry of `contract` when it has stop settings (an
// entry whose close method is not "D"); null otherwise.
const shell::CustomContractInfo* StopSettingsOf(const std::string& contract);
const shell::CustomContractInfo* CustomEntryOf(const std::string& contract);

// The opacity of a transparent ticket out of 255: the low eight bits of
// (125 - scale) * 204 / 100.
int TicketOpacity(int transparentScale);

// "买入/" "卖出/", then "开仓/" "平仓/" "平今/", then "投机" "保值".
std::string TicketOperationText(const std::string& buySell, const std::string& openClose, const std::string& hedge);

// `s` without leading and trailing blanks.
std::string TrimmedText(const std::string& s);

class TicketCore {
 public:
  static constexpr unsigned kOpenedMessage = kWmUser + 2;     // 1026, posted once after opening
  static constexpr unsigned kReplyMessage = kWmUser + 3;      // 1027
  static constexpr unsigned kHideMainWindow = kWmUser + 6;    // 1030
  static constexpr unsigned kShowMainWindow = kWmUser + 7;    // 1031
  static constexpr int kWidth = 468;
  static constexpr int kHeight = 204;
  enum Tag : uint16_t { kTagQuote = 1, kTagQuantities = 2, kTagQueryQuantities = 4, kTagQuoteProcessed = 5 };

  // The controls the rules name (focus moves, enabling, steppers).
  enum Control {
    kContract, kBuySell, kOpenClose, kHedge, kCodes, kLots, kPrice, kStopsOff, kAutoFillLock, kTakeProfit, kStopLoss,
    kAvailable, kSend, kMarket, kPark, kCancel, kReverse, kReverseLots, kOther,
  };

  // `window` receives the replies and the ticket's own posts; `mainWindow`
  // gets 1030/1031 (may be null).
  TicketCore(QuoteTable& quotes, MessageTarget* window, MessageTarget* mainWindow);
  virtual ~TicketCore() = default;
  // The target of the ticket's requests and own posts (a dialog makes it
  // after the ticket).
  void SetWindow(MessageTarget* window) { window_ = window; }

  // ---- window -----------------------------------------------------------
  int x() const { return x_; }
  int y() const { return y_; }
  bool topmost() const { return topmost_; }
  bool transparent() const { return transparent_; }
  int transparentScale() const { return scale_; }
  bool sliderEnabled() const { return transparent_; }
  int opacity() const { return transparent_ ? TicketOpacity(scale_) : 255; }
  void SetTopmost(bool on);
  void SetTransparent(bool on);
  // The slider was released at `scale`.
  void SliderReleased(int scale);
  // The dialog goes: position kept, the main window shown again.
  void Close(int x, int y);
  bool closed() const { return closed_; }

  // ---- messages and timer -------------------------------------------------
  void OnMessage(unsigned message, uintptr_t wparam, intptr_t lparam);
  // The one-second refresh: each quote static whose text changes is
  // rewritten; returns which.
  std::bitset<QuoteArea::kStatics> Tick();

  // ---- state for the screen ------------------------------------------------
  const QuoteArea& quoteArea() const { return quoteArea_; }
  const std::string& availableText() const { return availableText_; }
  Control focus() const { return focus_; }
  const std::string& lots() const { return lots_; }
  const std::string& price() const { return price_; }
  const std::string& stopLoss() const { return stopLoss_; }
  const std::string& takeProfit() const { return takeProfit_; }
  bool stopsOff() const { return stopsOff_; }
  bool stopsOffEnabled() const { return stopsOffEnabled_; }
  bool stopEditsEnabled() const { return stopEditsEnabled_; }
  bool autoFillLocked() const { return autoFillLocked_; }
  bool autoFillLockEnabled() const { return autoFillLockEnabled_; }
  const TicketResult& result() const { return result_; }

  // ---- input shared by the tickets --------------------------------------------
  virtual void SetLots(const std::string& text) { lots_ = text; }
  virtual void SetPrice(const std::string& text) { price_ = text; }
  virtual void SetStopLoss(const std::string& text) { stopLoss_ = text; }
  virtual void SetTakeProfit(const std::string& text) { takeProfit_ = text; }
  void ToggleAutoFillLock() {
    if (autoFillLockEnabled_) autoFillLocked_ = !autoFillLocked_;
  }
  // Spin button or Up/Down on one of the lots, price, stop-loss and
  // take-profit edits (the reverse lots step like the lots).
  void Step(Control edit, bool up);
  // The available-quantity button.
  void ClickAvailable() { QueryAvailable(); }
  // The screen moved the focus (the user clicked or tabbed).
  virtual void FocusChanged(Control to) { focus_ = to; }

 protected:
  // The ticket's contract (exchange, code) for the quote and quantity
  // requests; empty when unknown.
  virtual std::string QuoteExchange() const = 0;
  virtual std::string QuoteContract() const = 0;
  // What the quantity query is asked for: buy/sell, hedge, trading code, seat.
  virtual bool QuantityValues(std::string& buySell, std::string& hedge, std::string& tradeCode,
                              std::string& seat) const = 0;
  // A quote reply arrived (success): fill an empty price and the like.
  virtual void QuoteArrived() {}
  // WM_USER+2 after opening: the first focus.
  virtual void OnOpened() {}
  // The ticket's buy/sell flag ("0" buy).
  virtual std::string Direction() const = 0;

  // Applies the window settings and tells the main window (opening).
  void OpenWindow(int x, int y);
  // Sends the quote request for the ticket's contract; a failure to send is
  // shown ("系统信息").
  void RequestQuote();
  void QueryAvailable();
  // A refusal box with the stop icon ("错误"), focus to `focus`.
  void Refuse(const std::string& text, Control focus);
  // True (after the busy alert) when the link is busy.
  bool LinkBusy();

  Price PriceTick() const;  // the contract's price tick
  std::string Write(Price p) const { return p.ToText(PriceTick()); }
  // The contract's quote limits from the local quote table; false without a quote.
  bool QuoteLimits(Price& lower, Price& upper) const;
  // The limits a market order of a ticket opened on `contract` is priced
  // from; false after "非法合约：%s！" (`known` false) or "没有行情，不能做市价委托"
  // (no quote, or a limit of 0).
  bool MarketLimits(bool known, const std::string& contract, Price& lower, Price& upper);
  Price Clamp(Price p) const;
  // Upper and lower limit as the quote statics show them.
  Price StaticUpper() const { return Price::Parse(ValueAfterLabel(quoteArea_.text[QuoteArea::kUpper])); }
  Price StaticLower() const { return Price::Parse(ValueAfterLabel(quoteArea_.text[QuoteArea::kLower])); }
  // "止损价或止盈价超出涨跌停价范围" applies: both limits shown and a stop price
  // above 0 outside them.
  bool StopsOutsideLimits(Price stopLoss, Price takeProfit) const;

  // The stop edits from the spreads of `contract` for `buySell`. `guarded`:
  // only with a price above 0, negative results become 0 and each result is
  // clamped into the limits (a price edit change, a quote reply).
  void FillStopsFromSpreads(const std::string& contract, const std::string& buySell, bool guarded);
  // The stop edits and the lock for the box's state (box ticked: disabled,
  // lock pressed and disabled; unticked: enabled, lock released).
  void ApplyStopsOffState();
  // The question asked when stops are switched on for a contract without
  // stop settings; true to go on.
  static bool AskStopsWithoutSettings();

  QuoteTable& quotes_;
  MessageTarget* window_;
  MessageTarget* mainWindow_;
  int x_ = 0, y_ = 0;
  bool topmost_ = false, transparent_ = false;
  int scale_ = 50;
  bool closed_ = false;

  QuoteArea quoteArea_ = QuoteArea::Empty();
  std::string availableText_;
  Control focus_ = kContract;
  Control focusAtQuery_ = kOther;  // where the focus was when the available quantities were asked
  std::string lots_, price_, stopLoss_, takeProfit_, reverseLots_;
  bool stopsOff_ = false, stopsOffEnabled_ = true, stopEditsEnabled_ = true;
  bool autoFillLocked_ = false, autoFillLockEnabled_ = true;
  TicketResult result_;
};

// A ticket opened on an order or a position that exists (the close-position
// and the cancel ticket): contract, side, hedge flag and trading code are the
// record's; the contract table gives the name, exchange and seat.
class RecordTicket : public TicketCore {
 public:
  using TicketCore::TicketCore;
  const std::string& operationText() const { return operation_; }
  const std::string& contractName() const { return name_; }
  const std::string& exchange() const { return exchange_; }
  const std::string& seat() const { return seat_; }

 protected:
  // Takes the record's values, looks the contract up (blanks trimmed) and
  // starts the quote area and the available quantities afresh; the name
  // goes into the quote area when the contract is known.
  void LoadContract(const std::string& contract, const std::string& buySell, const std::string& hedge,
                    const std::string& tradeCode);
  std::string QuoteExchange() const override { return exchange_; }
  std::string QuoteContract() const override { return known_ ? contract_ : std::string(); }
  bool QuantityValues(std::string& buySell, std::string& hedge, std::string& tradeCode,
                      std::string& seat) const override;
  std::string Direction() const override { return buySell_; }
  // The market limits for the record's contract (see TicketCore::MarketLimits).
  bool MarketLimits(Price& lower, Price& upper) {
    return TicketCore::MarketLimits(known_, TrimmedText(contract_), lower, upper);
  }

  std::string contract_, buySell_, hedge_, tradeCode_;
  std::string operation_, name_, exchange_, seat_;
  bool known_ = false;
};

}  // namespace vk
