// What the order ticket and the quick-order panel share: the quote area
// (name, last price, change and the six labelled values), the trading-code
// entries of a contract, and the confirmation texts. Texts are GBK.
#pragma once

#include <array>
#include <bitset>
#include <string>
#include <vector>

#include "client/orders/quote_info.h"
#include "client/requests/trading_records.h"
#include "protocol/price.h"

namespace vk {

// The quote area's statics.
struct QuoteArea {
  enum Static { kName = 0, kLast, kChange, kAsk, kAskVolume, kBid, kBidVolume, kUpper, kLower, kStatics };
  std::array<std::string, kStatics> text;

  // Labels only, as a freshly opened ticket shows them ("卖价:" ...); name,
  // last price and change empty.
  static QuoteArea Empty();
  // The labels the quick-order panel resets to when its contract combo
  // gets the focus ("买价：" ..., full-width colons).
  static QuoteArea PanelReset();
  // Filled from a quote: values after their labels ("卖价:480.52"), the
  // change as "▲" or "▼" with its absolute value; prices written with the
  // precision of `tick`.
  static QuoteArea From(const QuoteInfo& quote, Price tick);

  // Copies the statics of `next` that differ; returns which changed (the
  // screen rewrites only those).
  std::bitset<kStatics> Apply(const QuoteArea& next);
  bool operator==(const QuoteArea&) const = default;
};

// The value shown after a static's label ("卖价:480.5" -> "480.5"; a label
// alone -> ""). Either colon form ends the label.
std::string ValueAfterLabel(const std::string& text);

// The trading codes of an exchange, in table order.
std::vector<TradeCodeInfo> TradeCodesOf(const std::string& exchange);
// Index of the code selected when a code list is loaded: the last one
// with the default mark, else the first; -1 for an empty list.
int DefaultCodeIndex(const std::vector<TradeCodeInfo>& codes);
// Marks `chosen` as the default of its exchange and seat in the trading
// code table (memory only) and clears the mark on the others.
void MarkDefaultCode(const TradeCodeInfo& chosen);
// "%-4s|%-8s|%-1s|": seat, trading code, exchange.
std::string TradeCodeEntryText(const TradeCodeInfo& code);

// The order's values as the confirmations show them.
struct OrderEntryValues {
  std::string exchange, seat, tradeCode, contract, hedge, buySell, openClose, price, lots;
};
// "委托下单确认" without the stop-order lines (quick-order panel).
std::string OrderConfirmText(const OrderEntryValues& v);
// "委托下单确认" of the ticket: the same with stop-loss, take-profit, the
// close-method name ("市价", "限价", "不用") and the reverse ticks.
std::string OrderConfirmTextWithStops(const OrderEntryValues& v, const std::string& stopLoss,
                                      const std::string& takeProfit, const std::string& closeMethod,
                                      const std::string& reverseTicks);
// "预埋下单确认": the same nine values as the order.
std::string ParkConfirmText(const OrderEntryValues& v);

// Lots and price as the trader typed them, read the one way the order
// ticket and the quick-order panel share: the whole text, not the number it
// starts with, so "1,000" or "2.5" lots and a price "480,52" are refused
// rather than sent as 1, 2 or 480. Blanks around the text are allowed.
//
// Lots: a whole number above 0, written back without leading zeros. What
// reads as 0 by its leading number (empty, "0", "abc") is refused with
// "数量为零或空"; any other text that is not a plain whole number ("2.5",
// "1,000", "-1") with "数量必须是正整数".
bool ReadLots(const std::string& text, std::string& lots, std::string& refusal);
// Price: an empty text stays empty (whether a price is needed is the
// caller's rule). Below 0 by its leading number: "价格小于零"; not one plain
// decimal number: "价格无效：%s"; not a whole number of `tick`s:
// "价格不是最小变动价位%s的整数倍". Written back with the tick's precision.
bool ReadPrice(const std::string& text, Price tick, std::string& price, std::string& refusal);

// Price tick of a contract from the contract table (1 when it is unknown).
Price ContractTick(const std::string& contract);

// Every contract code of the contract table, in table order (the lists of
// the contract boxes).
std::vector<std::string> ContractCodes();

}  // namespace vk
