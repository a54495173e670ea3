/*
 * Builds the texts and values that the order ticket and the quick-order panel share. QuoteArea
 * keeps one string per static: Empty or PanelReset supply the labels, From appends a quote's
 * values to them, and Apply copies a new area over the shown one while reporting which statics
 * changed. The trading-code helpers read and mark the shared trading code table. The confirmation
 * texts all start from one nine-line block, and ReadLots, ReadPrice and ContractTick turn typed
 * texts into the values an order is sent with.
 */
#include "client/orders/order_entry.h"

#include <cstdio>

#include "client/link/message_record.h"
#include "platform/fill_text.h"
#include "platform/gbk.h"

namespace vk {
namespace {

// Labels are padded with full-width spaces so their colons line up; hedge, direction and
// open/close are flags turned into words by their helpers and shown together on one line.
std::string NineValueText(const OrderEntryValues& v) {
  return FillText(
      GBK("　交易所：%s\n　席位号：%s\n交易编码：%s\n　　合约：%s\n　　操作：%s、%s、%s\n　　价格：%s\n　　数量：%s"),
      {v.exchange, v.seat, v.tradeCode, v.contract, HedgeText(v.hedge), BuySellText(v.buySell),
       OpenCloseText(v.openClose), v.price, v.lots});
}

}  // namespace

// ASCII colons here and full-width ones in PanelReset; ValueAfterLabel accepts either. Name, last
// price and change stay empty.
QuoteArea QuoteArea::Empty() {
  QuoteArea a;
  a.text[kAsk] = GBK("卖价:");
  a.text[kAskVolume] = GBK("卖量:");
  a.text[kBid] = GBK("买价:");
  a.text[kBidVolume] = GBK("买量:");
  a.text[kUpper] = GBK("涨停:");
  a.text[kLower] = GBK("跌停:");
  return a;
}

QuoteArea QuoteArea::PanelReset() {
  QuoteArea a;
  a.text[kAsk] = GBK("卖价：");
  a.text[kAskVolume] = GBK("卖量：");
  a.text[kBid] = GBK("买价：");
  a.text[kBidVolume] = GBK("买量：");
  a.text[kUpper] = GBK("涨停：");
  a.text[kLower] = GBK("跌停：");
  return a;
}

QuoteArea QuoteArea::From(const QuoteInfo& q, Price tick) {
  // A price the quote does not have stays empty (never "0"): an empty
  // price box must not be filled from it.
  auto price = [&](int field) {
    const std::string& text = q.f[static_cast<size_t>(field)];
    // A text of only blanks counts as absent, so the label is shown with nothing after it.
    return text.find_first_not_of(" \t") == std::string::npos ? std::string() : FormatPrice(text, tick);
  };
  QuoteArea a = Empty();
  a.text[kName] = q.f[QuoteInfo::kContractName];
  a.text[kLast] = price(QuoteInfo::kLastPrice);
  // A change that parses as zero or above gets "▲"; for example "-1.5" shows "▼" and then 1.5 at
  // the tick's precision.
  Price change = Price::Parse(q.f[QuoteInfo::kChange]);
  a.text[kChange] = (change.IsNegative() ? GBK("▼") : GBK("▲")) + change.Abs().ToText(tick);
  a.text[kAsk] += price(QuoteInfo::kAskPrice);
  // Volumes are appended exactly as the quote holds them, with no formatting.
  a.text[kAskVolume] += q.f[QuoteInfo::kAskVolume];
  a.text[kBid] += price(QuoteInfo::kBidPrice);
  a.text[kBidVolume] += q.f[QuoteInfo::kBidVolume];
  a.text[kUpper] += price(QuoteInfo::kUpperLimit);
  a.text[kLower] += price(QuoteInfo::kLowerLimit);
  return a;
}

// For example, if only the last price differs, just that text is copied and only bit kLast is set;
// two equal areas return an empty set.
std::bitset<QuoteArea::kStatics> QuoteArea::Apply(const QuoteArea& next) {
  std::bitset<kStatics> changed;
  for (size_t i = 0; i < kStatics; ++i) {
    if (text[i] != next.text[i]) {
      text[i] = next.text[i];
      changed.set(i);
    }
  }
  return changed;
}

// Whichever colon comes first ends the label, so "卖价:480.5" gives "480.5", and a text with no
// colon gives "".
std::string ValueAfterLabel(const std::string& text) {
  size_t ascii = text.find(':');
  const std::string& wide = GBK("：");
  size_t full = text.find(wide);
  if (ascii != std::string::npos && (full == std::string::npos || ascii < full)) return text.substr(ascii + 1);
  if (full != std::string::npos) return text.substr(full + wide.size());
  return std::string();
}

std::vector<TradeCodeInfo> TradeCodesOf(const std::string& exchange) {
  std::vector<TradeCodeInfo> out;
  for (const auto& code : TradeCodeTable())
    if (code.exchange == exchange) out.push_back(code);
  return out;
}

int DefaultCodeIndex(const std::vector<TradeCodeInfo>& codes) {
  // Every marked code overwrites the choice, so marks at 1 and 3 give 3; with no mark the first
  // row (0) stays chosen.
  int chosen = codes.empty() ? -1 : 0;
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i].isDefault) chosen = static_cast<int>(i);
  return chosen;
}

void MarkDefaultCode(const TradeCodeInfo& chosen) {
  for (auto& code : TradeCodeTable()) {
    // Rows of other exchanges or seats keep their mark; within the chosen exchange and seat
    // exactly the matching trading code ends up marked.
    if (code.exchange != chosen.exchange || code.seat != chosen.seat) continue;
    code.isDefault = code.tradeCode == chosen.tradeCode;
  }
}

std::string TradeCodeEntryText(const TradeCodeInfo& code) {
  char buf[160];
  // Fields are left-aligned and padded; snprintf cuts any output beyond 159 bytes so the buffer
  // always ends with a terminator.
  std::snprintf(buf, sizeof buf, "%-4s|%-8s|%-1s|", code.seat.c_str(), code.tradeCode.c_str(), code.exchange.c_str());
  return buf;
}

std::string OrderConfirmText(const OrderEntryValues& v) { return NineValueText(v); }

std::string OrderConfirmTextWithStops(const OrderEntryValues& v, const std::string& stopLoss,
                                      const std::string& takeProfit, const std::string& closeMethod,
                                      const std::string& reverseTicks) {
  // Only "0" and "1" name a method; any other value, such as "D", is shown as "不用".
  const std::string& method = closeMethod == "0" ? GBK("市价") : closeMethod == "1" ? GBK("限价") : GBK("不用");
  return NineValueText(v) + FillText(GBK("\n　止损价：%s\n　止盈价：%s\n平仓方式：%s\n反向价差：%s"),
                                     {stopLoss, takeProfit, method, reverseTicks});
}

std::string ParkConfirmText(const OrderEntryValues& v) { return NineValueText(v); }

bool ReadLots(const std::string& text, std::string& lots, std::string& refusal) {
  std::string typed(TrimBlanks(text));
  // The leading-number test runs first so that empty, "0" and non-numeric texts get the zero
  // refusal rather than the digits refusal.
  if (Price::Parse(typed).WholePart() == 0) {
    refusal = GBK("数量为零或空");
    return false;
  }
  if (typed.find_first_not_of("0123456789") != std::string::npos) {
    refusal = GBK("数量必须是正整数");
    return false;
  }
  // The digits as typed (no number conversion that could cap a long text).
  lots = typed.substr(typed.find_first_not_of('0'));
  return true;
}

bool ReadPrice(const std::string& text, Price tick, std::string& price, std::string& refusal) {
  if (TrimBlanks(text).empty()) {
    price.clear();
    return true;
  }
  // Checked on the leading number before the exact parse, so "-5abc" gets the below-zero refusal
  // rather than the invalid one.
  if (Price::Parse(text).IsNegative()) {
    refusal = GBK("价格小于零");
    return false;
  }
  Price p;
  if (!Price::ParseExact(text, p)) {
    refusal = FillText(GBK("价格无效：%s"), {std::string(TrimBlanks(text))});
    return false;
  }
  // A missing or non-positive tick falls back to 1, which keeps the modulo below from dividing by
  // zero.
  if (!tick.IsPositive()) tick = Price::FromWhole(1);
  // With a tick of 0.5, 480.5 passes and 480.3 is refused, because its units are not a whole
  // multiple of the tick's.
  if (p.units() % tick.units() != 0) {
    refusal = FillText(GBK("价格不是最小变动价位%s的整数倍"), {tick.ToText()});
    return false;
  }
  price = p.ToText(tick);
  return true;
}

Price ContractTick(const std::string& contract) {
  ContractInfo info;
  // Unknown contracts and non-positive ticks both give 1, the same fallback ReadPrice uses.
  if (!FindContract(contract, info)) return Price::FromWhole(1);
  Price tick = Price::Parse(info.f[ContractInfo::kPriceTick]);
  return tick.IsPositive() ? tick : Price::FromWhole(1);
}

std::vector<std::string> ContractCodes() {
  std::vector<std::string> codes;
  for (const auto& c : ContractTable()) codes.push_back(c.contract());
  return codes;
}

}  // namespace vk
