/*
 * Implements the shared ticket behaviour: window settings written back to the application
 * settings, price tick and limit lookups, the quote and quantity requests with their replies, the
 * steppers and the stop prices filled from a contract's custom spreads. After opening, messages
 * drive a fixed sequence. RequestQuote's reply, tagged kTagQuote, updates the quote area and posts
 * kTagQuoteProcessed to the ticket's own window. That post registers the order quote and, when
 * SDCKKKP is 0, posts kTagQueryQuantities, which runs QueryAvailable. Its reply fills the
 * available text and may move the focus. An unknown contract in RecordTicket empties
 * QuoteContract, which makes QueryAvailable and Tick return early.
 */
#include "client/orders/ticket_core.h"

#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/orders/quote_info.h"
#include "client/requests/requests.h"
#include "client/shell/alerts.h"
#include "client/shell/settings.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {

std::string TrimmedText(const std::string& s) { return std::string(TrimBlanks(s)); }

const shell::CustomContractInfo* CustomEntryOf(const std::string& contract) {
  // The first entry whose contract matches exactly wins; the text is compared as given, with no
  // trimming.
  for (const auto& entry : shell::CustomContractList())
    if (entry.contract == contract) return &entry;
  return nullptr;
}

const shell::CustomContractInfo* StopSettingsOf(const std::string& contract) {
  const shell::CustomContractInfo* entry = CustomEntryOf(contract);
  // An entry whose close method is "D" counts as having no stop settings.
  return entry && entry->closeMethod != "D" ? entry : nullptr;
}

// Scale 50 gives 75 * 204 / 100 = 153, scale 0 gives 255 and scale 125 gives 0; integer division
// truncates before the mask.
int TicketOpacity(int transparentScale) { return ((125 - transparentScale) * 204 / 100) & 0xFF; }

std::string TicketOperationText(const std::string& buySell, const std::string& openClose, const std::string& hedge) {
  // Any buySell other than "0" reads as sell, and any openClose other than "0" or "1" as
  // close-today; any hedge other than "0" is the hedging text.
  std::string text = buySell == "0" ? GBK("买入/") : GBK("卖出/");
  text += openClose == "0" ? GBK("开仓/") : openClose == "1" ? GBK("平仓/") : GBK("平今/");
  text += hedge == "0" ? GBK("投机") : GBK("保值");
  return text;
}

TicketCore::TicketCore(QuoteTable& quotes, MessageTarget* window, MessageTarget* mainWindow)
    : quotes_(quotes), window_(window), mainWindow_(mainWindow) {}

void TicketCore::OpenWindow(int x, int y) {
  const shell::Settings& s = shell::AppSettings();
  // The result is reset and closed_ cleared, so a reopened ticket reports nothing stale and Close
  // acts again.
  result_ = TicketResult{};
  closed_ = false;
  x_ = x;
  y_ = y;
  topmost_ = s.TopWindow != 0;
  transparent_ = s.TransparentWindow != 0;
  scale_ = s.TransparentScale;
  // A transparent ticket hides the main window; an opaque one shows it.
  if (mainWindow_) mainWindow_->Post(transparent_ ? kHideMainWindow : kShowMainWindow, 0, 0);
}

void TicketCore::SetTopmost(bool on) {
  topmost_ = on;
  // Written back so the next OpenWindow starts from this choice.
  shell::AppSettings().TopWindow = on ? 1 : 0;
}

void TicketCore::SetTransparent(bool on) {
  transparent_ = on;
  shell::AppSettings().TransparentWindow = on ? 1 : 0;
  if (mainWindow_) mainWindow_->Post(on ? kHideMainWindow : kShowMainWindow, 0, 0);
}

void TicketCore::SliderReleased(int scale) {
  scale_ = scale;
  // Only the release writes the setting; opacity() follows scale_.
  shell::AppSettings().TransparentScale = scale;
}

void TicketCore::Close(int x, int y) {
  // The guard keeps a second Close from overwriting the saved position or posting another show.
  if (closed_) return;
  closed_ = true;
  x_ = x;
  y_ = y;
  shell::AppSettings().PopupWindowPx = x;
  shell::AppSettings().PopupWindowPy = y;
  if (mainWindow_) mainWindow_->Post(kShowMainWindow, 0, 0);
}

Price TicketCore::PriceTick() const { return ContractTick(QuoteContract()); }

bool TicketCore::QuoteLimits(Price& lower, Price& upper) const {
  const QuoteInfo* q = quotes_.Find(QuoteExchange(), QuoteContract());
  // Without a quote, lower and upper are left as the caller passed them.
  if (!q) return false;
  lower = Price::Parse(q->f[QuoteInfo::kLowerLimit]);
  upper = Price::Parse(q->f[QuoteInfo::kUpperLimit]);
  return true;
}

bool TicketCore::MarketLimits(bool known, const std::string& contract, Price& lower, Price& upper) {
  if (!known) {
    GetPrompts().Message(FillText(GBK("非法合约：%s！"), {contract}), GBK("系统信息"));
    return false;
  }
  // Any zero limit refuses the market order as well, since there is no limit to price it from.
  if (!QuoteLimits(lower, upper) || lower.IsZero() || upper.IsZero()) {
    GetPrompts().Message(FillText(GBK("合约：%s，没有行情，不能做市价委托！"), {contract}), GBK("系统信息"));
    return false;
  }
  return true;
}

void RecordTicket::LoadContract(const std::string& contract, const std::string& buySell, const std::string& hedge,
                                const std::string& tradeCode) {
  contract_ = contract;
  buySell_ = buySell;
  hedge_ = hedge;
  tradeCode_ = tradeCode;
  ContractInfo info;
  // The lookup uses the trimmed text, while contract_ keeps it as given and is what QuoteContract
  // returns.
  known_ = FindContract(TrimmedText(contract), info) != 0;
  // Everything from a previous contract is cleared first, so an unknown contract leaves no old
  // name, exchange, seat, quote texts or available text.
  name_.clear();
  exchange_.clear();
  seat_.clear();
  quoteArea_ = QuoteArea::Empty();
  availableText_.clear();
  if (known_) {
    name_ = info.f[ContractInfo::kContractName];
    exchange_ = info.f[ContractInfo::kExchange];
    seat_ = info.f[ContractInfo::kSeat];
    quoteArea_.text[QuoteArea::kName] = name_;
  }
}

bool RecordTicket::QuantityValues(std::string& buySell, std::string& hedge, std::string& tradeCode,
                                  std::string& seat) const {
  buySell = buySell_;
  hedge = hedge_;
  tradeCode = tradeCode_;
  seat = seat_;
  // This never fails; an empty trading code still stops QueryAvailable.
  return true;
}

Price TicketCore::Clamp(Price p) const {
  Price lower, upper;
  // A zero price (no stop) stays zero, and without a quote the price is returned unclamped.
  if (p.IsZero() || !QuoteLimits(lower, upper)) return p;
  return p.ClampToLimits(lower, upper);
}

bool TicketCore::StopsOutsideLimits(Price sl, Price tp) const {
  Price upper = StaticUpper(), lower = StaticLower();
  Price one = Price::FromWhole(1);
  // If either limit shown is below 1, the check is skipped.
  if (upper < one || lower < one) return false;
  // Only prices above 0 are checked, since 0 means no stop.
  auto outside = [&](Price p) { return p.IsPositive() && (p < lower || p > upper); };
  return outside(sl) || outside(tp);
}

bool TicketCore::LinkBusy() {
  std::string text;
  if (!IsLinkBusy(text)) return false;
  shell::RaiseAlert(text, 3);
  return true;
}

void TicketCore::Refuse(const std::string& text, Control focus) {
  GetPrompts().Message(text, GBK("错误"), PromptIcon::Error);
  // The focus is set after the box, so the dialog returns to the control that was refused.
  focus_ = focus;
}

void TicketCore::RequestQuote() {
  std::string message;
  // Only a failure to send is shown; the answer arrives later through OnMessage under kTagQuote.
  if (!QueryQuote(window_, kReplyMessage, kTagQuote, message, QuoteExchange(), QuoteContract()))
    GetPrompts().Message(message, GBK("系统信息"));
}

void TicketCore::QueryAvailable() {
  std::string buySell, hedge, tradeCode, seat;
  // The query is skipped silently when there is no contract or no trading code.
  if (QuoteContract().empty() || !QuantityValues(buySell, hedge, tradeCode, seat) || tradeCode.empty()) return;
  std::string message;
  if (!QueryQuantities(window_, kReplyMessage, kTagQuantities, message, QuoteExchange(), seat, tradeCode,
                       QuoteContract(), buySell, hedge, std::string(TrimBlanks(price_)))) {
    GetPrompts().Message(message, GBK("系统信息"));
    return;
  }
  // The focus is noted only once the query has gone out; the reply compares against it.
  focusAtQuery_ = focus_;
}

std::bitset<QuoteArea::kStatics> TicketCore::Tick() {
  if (QuoteContract().empty()) return {};
  const QuoteInfo* quote = quotes_.Find(QuoteExchange(), QuoteContract());
  if (!quote) return {};
  // Apply reports which statics changed; no contract or no quote means none changed.
  return quoteArea_.Apply(QuoteArea::From(*quote, PriceTick()));
}

void TicketCore::OnMessage(unsigned message, uintptr_t wparam, intptr_t lparam) {
  if (message == kOpenedMessage) {
    OnOpened();
    return;
  }
  if (message != kReplyMessage) return;
  // A zero lparam is one of the ticket's own posts, with the tag in wparam.
  if (!lparam) {
    if (wparam == kTagQuoteProcessed) {
      // The order quote: registered when the trading view needs a new
      // registration for it; the quantities follow whatever that answered.
      if (!QuoteContract().empty()) quotes_.RegisterOrderQuote(QuoteExchange(), QuoteContract());
      // The quantity query is posted rather than called, so it runs from a later message.
      if (shell::AppSettings().SDCKKKP == 0) window_->Post(kReplyMessage, kTagQueryQuantities, 0);
    } else if (wparam == kTagQueryQuantities) {
      QueryAvailable();
    }
    return;
  }
  // A nonzero lparam is the address of the request's slot.
  RequestSlot& slot = *reinterpret_cast<RequestSlot*>(lparam);
  bool ok = slot.status == kSlotOk;
  // A failed reply raises its message whatever its tag.
  if (!ok) shell::RaiseAlert(slot.message, 3);
  if (slot.callerTag == kTagQuote) {
    if (ok) {
      quoteArea_.Apply(QuoteArea::From(QuoteReply(), PriceTick()));
      QuoteArrived();
    }
    // This is posted on failure too, so registration and the quantity query still follow a failed
    // quote.
    window_->Post(kReplyMessage, kTagQuoteProcessed, 0);
  } else if (slot.callerTag == kTagQuantities && ok) {
    const auto& q = QuantityInfo();
    // Each %s is replaced in turn by the next value; {10, 5, 3, 2} gives "可用:10  可开:5  可平:3/2".
    std::string text = GBK("可用:%s  可开:%s  可平:%s/%s");
    for (const auto& value : q) {
      size_t at = text.find("%s");
      if (at != std::string::npos) text.replace(at, 2, value);
    }
    availableText_ = text;
    // On to the lots or the price, unless the trader has moved the focus
    // since the query went out: a late reply must not send the next keys
    // into another box.
    if (focus_ == focusAtQuery_) focus_ = TrimBlanks(lots_).empty() ? kLots : kPrice;
  }
}

void TicketCore::Step(Control edit, bool up) {
  if (edit == kLots || edit == kReverseLots) {
    std::string& text = edit == kLots ? lots_ : reverseLots_;
    // The text is parsed as a price and cut to its whole part, so "2.7" steps from 2; a down step
    // stops at 0.
    int64_t lots = Price::Parse(text).WholePart();
    if (up) {
      ++lots;
    } else if (lots > 0) {
      --lots;
    }
    if (edit == kLots) {
      // The lots go through the virtual SetLots so a ticket's override sees the change; the
      // reverse lots are written directly.
      SetLots(std::to_string(lots));
    } else {
      text = std::to_string(lots);
    }
  } else if (edit == kPrice || edit == kStopLoss || edit == kTakeProfit) {
    const std::string& text = edit == kPrice ? price_ : edit == kStopLoss ? stopLoss_ : takeProfit_;
    Price p = Price::Parse(text);
    // One tick per step: 470.00 stepped up with a 0.02 tick becomes 470.02.
    Price next = up ? p.StepUp(PriceTick()) : p.StepDown(PriceTick());
    if (next.IsNegative()) {
      next = p;  // a step below 0 leaves the text as it is
    } else {
      // The stepped price is clamped into the quote limits and written at the tick's precision.
      next = Clamp(next);
      std::string written = Write(next);
      if (edit == kPrice) {
        SetPrice(written);
      } else if (edit == kStopLoss) {
        SetStopLoss(written);
      } else {
        SetTakeProfit(written);
      }
    }
  } else {
    // Other controls leave the focus where it is.
    return;
  }
  focus_ = edit;  // caret at the end when it had the focus, else the focus moves there
}

void TicketCore::FillStopsFromSpreads(const std::string& contract, const std::string& buySell, bool guarded) {
  const shell::CustomContractInfo* entry = StopSettingsOf(contract);
  // Nothing is filled while stops are off or when the contract has no stop settings.
  if (stopsOff_ || !entry) return;
  Price p = Price::Parse(price_);
  // When guarded, a price of 0 or less leaves the edits untouched; unguarded, the spreads apply to
  // that price as it is.
  if (guarded && !p.IsPositive()) return;
  Price s = Price::Parse(entry->stopLossSpread), t = Price::Parse(entry->takeProfitSpread);
  bool buy = buySell == "0";
  // Buying at 480 with spreads 5 and 10 gives 475 and 490; selling gives 485 and 470. A zero
  // spread gives no stop (0).
  Price sl = s.IsZero() ? Price() : buy ? p - s : p + s;
  Price tp = t.IsZero() ? Price() : buy ? p + t : p - t;
  // A stop price below 0 means nothing to the broker; it becomes 0.
  if (sl.IsNegative()) sl = Price();
  if (tp.IsNegative()) tp = Price();
  // Only the guarded fill clamps into the quote limits.
  if (guarded) {
    sl = Clamp(sl);
    tp = Clamp(tp);
  }
  // Both edits are always rewritten at the tick's precision, zeros included.
  stopLoss_ = Write(sl);
  takeProfit_ = Write(tp);
}

void TicketCore::ApplyStopsOffState() {
  stopEditsEnabled_ = !stopsOff_;
  autoFillLocked_ = stopsOff_;
  autoFillLockEnabled_ = !stopsOff_;
}

bool TicketCore::AskStopsWithoutSettings() {
  return GetPrompts().AskYesNo(
      GBK("　　此合约没有设置止损止盈单的发出方式。可以在自选合约界面中设置。\n否则，止损止盈单只能按市价方式发出。是否继续？"),
      GBK("提醒"));
}

}  // namespace vk
