/*
 * Turns a FundInfo record into labelled text fields, in the full layout or the compact one, and
 * keeps them in fields_ for the page to draw. The fields are replaced from two places: a completed
 * funds query with this page's tag, and the account-read listener registered in the constructor,
 * which reloads them from FundRecord(). Both paths then call fieldsChanged. The destructor removes
 * that listener, because it captures this. In the full layout the query button is turned off when
 * Query starts and turned back on when the request cannot start or completes.
 */
#include "client/views/funds_page.h"

#include <cstdlib>
#include <cstring>

#include "client/link/request_worker.h"
#include "client/requests/requests.h"
#include "client/shell/alerts.h"
#include "client/views/account_read.h"
#include "client/views/page_frame.h"
#include "platform/gbk.h"
#include "protocol/price.h"

namespace vk::views {

namespace {

using Fd = FundInfo;

// Compact layout: margin is fields 4 + 5, frozen funds 2 + 3.
constexpr int kLongMargin = 4, kShortMargin = 5, kFrozenMargin = 2, kFrozenFees = 3, kProfit = 6, kLoss = 7;

// The sum of two amounts, exactly (the texts are decimals with two digits;
// binary floating point and the locale's decimal point stay out of it).
std::string Sum(const std::string& a, const std::string& b) { return (Price::Parse(a) + Price::Parse(b)).ToText(2); }

}  // namespace

bool CompactFundsLayout(const std::string& backOfficeVersion) {
  // Only the first digit counts: "5.2" is compact, while "15.0" is not, because its first digit is
  // 1. Text with no digit gives the full layout.
  for (char c : backOfficeVersion)
    if (c >= '0' && c <= '9') return c == '5';
  return false;
}

const std::string& RiskLevelName(const std::string& code) {
  // strtol reads the leading number. Empty or non-numeric text reads as 0 and falls to the
  // default.
  switch (std::strtol(code.c_str(), nullptr, 10)) {
    case 1: return GBK("追保");
    case 2: return GBK("强平");
    case 3: return GBK("穿仓");
    default: return GBK("正常");
  }
}

// For example, "-12.30" reads as -12 and is drawn as negative.
bool DrawnAsNegative(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10) < 0; }

std::vector<FundsField> FundsFields(const FundInfo& funds, bool compact) {
  // Indexes the record's text fields by number; the compact layout also uses the raw indices
  // declared above.
  auto f = [&](int k) { return funds.f[static_cast<size_t>(k)]; };
  if (compact) {
    return {{GBK("可用资金"), f(Fd::kAvailable)},
            {GBK("上日结存"), f(Fd::kPreviousBalance)},
            {GBK("保证金"), Sum(f(kLongMargin), f(kShortMargin))},
            {GBK("冻结资金"), Sum(f(kFrozenMargin), f(kFrozenFees))},
            {GBK("动态权益"), f(Fd::kDynamicEquity)},
            {GBK("动态风险"), f(Fd::kDynamicRisk)},
            {GBK("盈利"), f(kProfit)},
            {GBK("亏损"), f(kLoss)}};
  }
  return {{GBK("可用资金"), f(Fd::kAvailable)},
          {GBK("上日结存"), f(Fd::kPreviousBalance)},
          {GBK("保证金"), f(Fd::kMargin)},
          {GBK("冻结资金"), f(Fd::kFrozenFunds)},
          {GBK("动态权益"), f(Fd::kDynamicEquity)},
          {GBK("动态风险"), f(Fd::kDynamicRisk)},
          {GBK("手续费"), f(Fd::kFees)},
          {GBK("冻结手续费"), f(Fd::kFrozenFees)},
          {GBK("平仓盈亏"), f(Fd::kClosePnl)},
          {GBK("浮动盈亏"), f(Fd::kFloatingPnl)},
          {GBK("当天出入金"), f(Fd::kTodayCash)},
          {GBK("在途资金"), f(Fd::kInTransit)},
          {GBK("质押金额"), f(Fd::kPledged)},
          {GBK("信用金额"), f(Fd::kCredit)},
          {GBK("风险级别"), RiskLevelName(f(Fd::kRiskLevel))}};
}

const std::string& FundsPage::HintText() { return GBK("点击查询刷新资金信息"); }
const std::string& FundsPage::CurrencyText() { return GBK("人民币"); }

FundsPage::FundsPage(bool compact, MessageTarget* window) : compact_(compact), window_(window) {
  // Labels with empty texts from a default record, so the layout can be drawn before any query or
  // account read.
  for (auto& field : FundsFields(FundInfo{}, compact_)) fields_.push_back({field.label, {}});
  // The lambda captures this; that is why copying is deleted and the destructor removes the
  // listener.
  accountReadId_ = AddAccountReadListener([this] {
    fields_ = FundsFields(FundRecord(), compact_);
    if (fieldsChanged) fieldsChanged();
  });
}

FundsPage::~FundsPage() { RemoveAccountReadListener(accountReadId_); }

void FundsPage::EnableQuery() {
  if (!compact_ && setQueryEnabled) setQueryEnabled(true);
}

void FundsPage::Query() {
  if (!compact_ && setQueryEnabled) setQueryEnabled(false);
  std::string message;
  // If the request cannot start, the button comes back on and the reason is shown; otherwise it
  // stays off until the completion.
  if (!QueryFunds(window_, kWmUser + 3, kQueryTag, message, "")) {
    EnableQuery();
    ShowRequestNotStarted(message);
  }
}

void FundsPage::OnCompletion(const RequestSlot& slot) {
  HandlePageCompletion(
      slot,
      [this, &slot] {
        // Only a completion carrying this page's tag and a result record replaces the fields; any
        // other leaves them as they are.
        if (slot.callerTag != kQueryTag || !slot.result) return;
        fields_ = FundsFields(*static_cast<const FundInfo*>(slot.result), compact_);
        if (fieldsChanged) fieldsChanged();
      },
      [this] { EnableQuery(); });
}

}  // namespace vk::views
