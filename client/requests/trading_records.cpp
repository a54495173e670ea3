#include "client/requests/trading_records.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "client/link/message_record.h"
#include "platform/gbk.h"
#include "protocol/price.h"

namespace vk {
namespace {

// Record fields 0..count-1 from row fields first.. (trimmed).
template <size_t N>
void FillFromRow(std::array<std::string, N>& f, const RecordReader& row, size_t count, int firstRowField) {
  for (size_t k = 0; k < count && k < N; ++k) f[k] = row.Trimmed(static_cast<int>(k) + firstRowField);
}

}  // namespace

std::vector<ContractInfo>& ContractTable() { static std::vector<ContractInfo> v; return v; }
std::vector<TradeCodeInfo>& TradeCodeTable() { static std::vector<TradeCodeInfo> v; return v; }
std::vector<OrderInfo>& OrderList() { static std::vector<OrderInfo> v; return v; }
std::vector<TradeInfo>& TradeList() { static std::vector<TradeInfo> v; return v; }
std::mutex& TradeListMutex() { static std::mutex m; return m; }
std::mutex& OrderListMutex() { static std::mutex m; return m; }
std::vector<HistoryTradeInfo>& HistoryTradeList() { static std::vector<HistoryTradeInfo> v; return v; }
std::vector<HistoryTradeInfo>& HistoryTradeGroups() { static std::vector<HistoryTradeInfo> v; return v; }
std::vector<PositionInfo>& PositionList() { static std::vector<PositionInfo> v; return v; }
std::mutex& PositionListMutex() { static std::mutex m; return m; }
std::vector<CashFlowInfo>& CashFlowList() { static std::vector<CashFlowInfo> v; return v; }
FundInfo& FundRecord() { static FundInfo f; return f; }

int FindContract(std::string_view contract, ContractInfo& out) {
  std::string key(contract);
  for (const auto& c : ContractTable()) {
    if (c.contract().size() == key.size() && strcasecmp(c.contract().c_str(), key.c_str()) == 0) {
      out = c;
      return 1;
    }
  }
  return 0;
}

int GetContractAt(size_t index, ContractInfo& out) {
  if (index >= ContractTable().size()) return 0;
  out = ContractTable()[index];
  return 1;
}

int FindOrder(std::string_view orderNo, OrderInfo& out) {
  std::lock_guard lock(OrderListMutex());
  for (const auto& o : OrderList()) {
    if (o.f[OrderInfo::kOrderNo] == orderNo) {
      out = o;
      return 1;
    }
  }
  return 0;
}

std::string NormalizeOpenClose(std::string_view code) {
  if (code == "0" || code == "1") return std::string(code);
  return "2";
}

namespace {

// The price tick of a contract (code in any case), read in place. The rows
// of a query name the same few contracts over and over, so the entry found
// last is tried first instead of a scan of a table as long as the
// exchanges' lists for every row (the table holds each code once, as the
// broker lists it).
Price ContractTickOf(std::string_view contract) {
  const std::vector<ContractInfo>& table = ContractTable();
  auto named = [&](size_t i) {
    const std::string& code = table[i].contract();
    return code.size() == contract.size() && strncasecmp(code.data(), contract.data(), code.size()) == 0;
  };
  thread_local size_t last = 0;
  if (last < table.size() && named(last)) return Price::Parse(table[last].f[ContractInfo::kPriceTick]);
  for (size_t i = 0; i < table.size(); ++i) {
    if (!named(i)) continue;
    last = i;
    return Price::Parse(table[i].f[ContractInfo::kPriceTick]);
  }
  return Price();
}

}  // namespace

std::string PriceText(std::string_view text, std::string_view contract) {
  return Price::Parse(text).ToText(contract.empty() ? Price() : ContractTickOf(contract));
}

std::string RoundedAmount(std::string_view text, int decimals) {
  // On the exact decimal value, never the C library's conversions: those
  // follow the process locale, which the screens set from the user's (a
  // comma-decimal locale read "1234.56" as 1234).
  decimals = decimals == 4 ? 4 : 2;
  int64_t step = 1;
  for (int i = decimals; i < Price::kDecimals; ++i) step *= 10;
  int64_t units = Price::Parse(text).units() + step / 2;
  int64_t steps = units / step - (units % step < 0 ? 1 : 0);  // rounded down, also below zero
  return Price::FromUnits(steps * step).ToText(decimals);
}

ContractInfo ContractFromRow(std::string_view text) {
  RecordReader row(text);
  ContractInfo c;
  for (size_t i = 0; i < ContractInfo::kFields; ++i) c.f[i] = row.Trimmed(ContractInfo::kRowField[i]);
  c.closeRule = std::strtol(row.TrimmedText(ContractInfo::kRowCloseRule).c_str(), nullptr, 10);
  return c;
}

TradeCodeInfo TradeCodeFromRow(std::string_view text) {
  RecordReader row(text);
  TradeCodeInfo t;
  t.exchange = row.Trimmed(TradeCodeLayout::kRowExchange);
  t.tradeCode = row.Trimmed(TradeCodeLayout::kRowTradeCode);
  t.isDefault = std::strtol(row.TrimmedText(TradeCodeLayout::kRowIsDefault).c_str(), nullptr, 10) == 1;
  t.seat = row.Trimmed(TradeCodeLayout::kRowSeat);
  return t;
}

OrderInfo OrderFromRow(std::string_view text) {
  // Every field is read once from where it lies; only the price becomes a
  // new text. "未知" and "未知状态" name no value: stored as empty.
  RecordReader row(text);
  OrderInfo o;
  FillFromRow(o.f, row, OrderInfo::kRowLastDirect + 1, OrderInfo::kRowFirst);
  const std::string& unknownStatus = GBK("未知状态");
  const std::string& unknown = GBK("未知");
  if (o.f[OrderInfo::kStatusName] == unknownStatus) o.f[OrderInfo::kStatusName].clear();
  for (int k : {OrderInfo::kBuySellName, OrderInfo::kOpenCloseName, OrderInfo::kHedgeName})
    if (o.f[static_cast<size_t>(k)] == unknown) o.f[static_cast<size_t>(k)].clear();
  std::string& openClose = o.f[OrderInfo::kOpenClose];
  if (openClose != "0" && openClose != "1") openClose = "2";
  o.f[OrderInfo::kPrice] = PriceText(o.f[OrderInfo::kPrice], o.f[OrderInfo::kContract]);
  o.f[OrderInfo::kUpdateStamp] = row.Trimmed(OrderInfo::kRowStamp);
  o.f[OrderInfo::kNote] = row.Trimmed(OrderInfo::kRowNote);
  return o;
}

TradeInfo TradeFromRow(std::string_view text) {
  RecordReader row(text);
  TradeInfo t;
  FillFromRow(t.f, row, TradeInfo::kFields, TradeInfo::kRowFirst);
  t.f[TradeInfo::kOpenClose] = NormalizeOpenClose(t.f[TradeInfo::kOpenClose]);
  t.f[TradeInfo::kPrice] = PriceText(t.f[TradeInfo::kPrice], t.f[TradeInfo::kContract]);
  return t;
}

HistoryTradeInfo HistoryTradeFromRow(std::string_view text) {
  RecordReader row(text);
  HistoryTradeInfo h;
  FillFromRow(h.f, row, HistoryTradeInfo::kFields, HistoryTradeInfo::kRowFirst);
  h.f[HistoryTradeInfo::kOpenClose] = NormalizeOpenClose(h.f[HistoryTradeInfo::kOpenClose]);
  return h;
}

PositionInfo PositionFromRow(std::string_view text) {
  RecordReader row(text);
  PositionInfo p;
  FillFromRow(p.f, row, PositionInfo::kFields, PositionInfo::kRowFirst);
  return p;
}

FundInfo FundFromReply(std::string_view reply) {
  RecordReader r(reply);
  FundInfo f;
  f.f[FundInfo::kCurrency] = r.Trimmed(FundInfo::kReplyCurrency);
  for (int k = 1; k < static_cast<int>(FundInfo::kFields); ++k) {
    std::string_view raw = r.Field(k + FundInfo::kReplyOffset);
    if (k == FundInfo::kRiskLevel) {
      f.f[static_cast<size_t>(k)] = std::string(raw);
    } else {
      f.f[static_cast<size_t>(k)] = RoundedAmount(raw, k == FundInfo::kDynamicRisk ? 4 : 2);
    }
  }
  return f;
}

CashFlowInfo CashFlowFromRow(std::string_view text) {
  RecordReader row(text);
  CashFlowInfo c;
  FillFromRow(c.f, row, CashFlowInfo::kFields, CashFlowInfo::kRowFirst);
  return c;
}

}  // namespace vk
