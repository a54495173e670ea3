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

// Field n of the row, trimmed.
std::string Cell(std::string_view row, int n) { return GetTrimmedField(row, n); }

// "未知" and "未知状态" name no value: stored as empty.
std::string KnownName(std::string_view row, int n, const std::string& unknown) {
  std::string v = Cell(row, n);
  return v == unknown ? std::string() : v;
}

template <size_t N>
void FillFromRow(std::array<std::string, N>& f, std::string_view row, size_t count, int firstRowField) {
  for (size_t k = 0; k < count && k < N; ++k) f[k] = Cell(row, static_cast<int>(k) + firstRowField);
}

}  // namespace

std::vector<ContractInfo>& ContractTable() { static std::vector<ContractInfo> v; return v; }
std::vector<TradeCodeInfo>& TradeCodeTable() { static std::vector<TradeCodeInfo> v; return v; }
std::vector<OrderInfo>& OrderList() { static std::vector<OrderInfo> v; return v; }
std::vector<TradeInfo>& TradeList() { static std::vector<TradeInfo> v; return v; }
std::vector<HistoryTradeInfo>& HistoryTradeList() { static std::vector<HistoryTradeInfo> v; return v; }
std::vector<HistoryTradeInfo>& HistoryTradeGroups() { static std::vector<HistoryTradeInfo> v; return v; }
std::vector<PositionInfo>& PositionList() { static std::vector<PositionInfo> v; return v; }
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
  for (const auto& o : OrderList()) {
    if (o.f[OrderInfo::kOrderNo] == orderNo) {
      out = o;
      return 1;
    }
  }
  return 0;
}

const std::string& BuySellText(std::string_view code) { return code == "0" ? GBK("买") : GBK("卖"); }

const std::string& OpenCloseText(std::string_view code) {
  if (code == "0") return GBK("开仓");
  if (code == "1") return GBK("平仓");
  return GBK("平今");
}

const std::string& HedgeText(std::string_view code) { return code == "0" ? GBK("投机") : GBK("保值"); }

const std::string& OrderStatusName(std::string_view flag) {
  if (flag.size() == 1) {
    switch (flag[0]) {
      case 'n': return GBK("等待报入");
      case 's': return GBK("正在报入");
      case 'a': return GBK("已经报入");
      case 'p': return GBK("部分成交");
      case 'c': return GBK("全部成交");
      case 'f': return GBK("等待撤除");
      case 'b': return GBK("部分撤单");
      case 'd': return GBK("全部撤单");
      case 'q': return GBK("交易所撤单");
      case 'e': return GBK("错误委托");
      default: break;
    }
  }
  return GBK("未知状态");
}

bool IsCancellable(std::string_view flag) {
  // Looked up as a text inside "npa": an empty flag is found as well.
  return std::string_view("npa").find(flag) != std::string_view::npos;
}

std::string NormalizeOpenClose(std::string_view code) {
  if (code == "0" || code == "1") return std::string(code);
  return "2";
}

std::string PriceText(std::string_view text, std::string_view contract) {
  Price tick;
  ContractInfo info;
  if (!contract.empty() && FindContract(contract, info)) tick = Price::Parse(info.f[ContractInfo::kPriceTick]);
  return Price::Parse(text).ToText(tick);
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

ContractInfo ContractFromRow(std::string_view row) {
  ContractInfo c;
  static const int kRowField[10] = {4, 5, 14, 15, 6, 7, 8, 11, 17, 16};
  for (size_t i = 0; i < 10; ++i) c.f[i] = Cell(row, kRowField[i]);
  c.closeRule = std::strtol(Cell(row, 19).c_str(), nullptr, 10);
  return c;
}

TradeCodeInfo TradeCodeFromRow(std::string_view row) {
  TradeCodeInfo t;
  t.exchange = Cell(row, 5);
  t.tradeCode = Cell(row, 6);
  t.isDefault = std::strtol(Cell(row, 7).c_str(), nullptr, 10) == 1;
  t.seat = Cell(row, 8);
  return t;
}

OrderInfo OrderFromRow(std::string_view row) {
  OrderInfo o;
  FillFromRow(o.f, row, 29, 4);  // fields 0 to 28 from row fields 4 to 32
  o.f[OrderInfo::kStatusName] = KnownName(row, 10, GBK("未知状态"));
  o.f[OrderInfo::kBuySellName] = KnownName(row, 12, GBK("未知"));
  o.f[OrderInfo::kOpenClose] = NormalizeOpenClose(o.f[OrderInfo::kOpenClose]);
  o.f[OrderInfo::kOpenCloseName] = KnownName(row, 14, GBK("未知"));
  o.f[OrderInfo::kHedgeName] = KnownName(row, 16, GBK("未知"));
  o.f[OrderInfo::kPrice] = PriceText(o.f[OrderInfo::kPrice], o.f[OrderInfo::kContract]);
  o.f[OrderInfo::kUpdateStamp] = Cell(row, 34);
  o.f[OrderInfo::kNote] = Cell(row, 33);
  return o;
}

TradeInfo TradeFromRow(std::string_view row) {
  TradeInfo t;
  FillFromRow(t.f, row, TradeInfo::kFields, 4);
  t.f[TradeInfo::kOpenClose] = NormalizeOpenClose(t.f[TradeInfo::kOpenClose]);
  t.f[TradeInfo::kPrice] = PriceText(t.f[TradeInfo::kPrice], t.f[TradeInfo::kContract]);
  return t;
}

HistoryTradeInfo HistoryTradeFromRow(std::string_view row) {
  HistoryTradeInfo h;
  FillFromRow(h.f, row, HistoryTradeInfo::kFields, 4);
  h.f[HistoryTradeInfo::kOpenClose] = NormalizeOpenClose(h.f[HistoryTradeInfo::kOpenClose]);
  return h;
}

PositionInfo PositionFromRow(std::string_view row) {
  PositionInfo p;
  FillFromRow(p.f, row, PositionInfo::kFields, 4);
  return p;
}

FundInfo FundFromReply(std::string_view reply) {
  FundInfo f;
  f.f[0] = Cell(reply, 29);
  for (int k = 1; k <= 23; ++k) {
    std::string_view raw = FieldView(reply, kFieldSeparator, k + 5);
    if (k == FundInfo::kRiskLevel) {
      f.f[static_cast<size_t>(k)] = std::string(raw);
    } else {
      f.f[static_cast<size_t>(k)] = RoundedAmount(raw, k == FundInfo::kDynamicRisk ? 4 : 2);
    }
  }
  return f;
}

CashFlowInfo CashFlowFromRow(std::string_view row) {
  CashFlowInfo c;
  FillFromRow(c.f, row, CashFlowInfo::kFields, 4);
  return c;
}

}  // namespace vk
