/*
 * Implements the frame the account pages share: tab texts and the tab list, pixel placement of a
 * page's list and buttons, splitting help text, and the common reaction to a busy link or a
 * finished request through prompts and the alert center. TradingTabs keeps only an index into its
 * list, starting at 0.
 */
#include "client/views/page_frame.h"

#include <cstring>

#include "client/link/request_worker.h"
#include "client/shell/alerts.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk::views {

const std::string& TradingTabText(TradingTab tab) {
  switch (tab) {
    case TradingTab::kOrders: return GBK("&1查委托");
    case TradingTab::kTrades: return GBK("&2查成交");
    case TradingTab::kPositions: return GBK("&3查持仓");
    case TradingTab::kFunds: return GBK("&4查资金");
    case TradingTab::kContracts: return GBK("&5查合约");
    case TradingTab::kShortcuts: return GBK("&6快捷键");
    case TradingTab::kStopOrders: return GBK("&7查止损止盈");
    case TradingTab::kRelatedOrders: return GBK("&8查关联委托");
  }
  // A value outside the enum falls through the switch and gets a static empty string, so the
  // returned reference stays valid.
  static const std::string none;
  return none;
}

TradingTabs::TradingTabs(bool stopOrderFeature)
    : tabs_{TradingTab::kOrders, TradingTab::kTrades, TradingTab::kPositions,
            TradingTab::kFunds,  TradingTab::kContracts, TradingTab::kShortcuts} {
  if (stopOrderFeature) {
    // The stop-order tabs come last, at indexes 6 and 7, which are Alt+7 and Alt+8.
    tabs_.push_back(TradingTab::kStopOrders);
    tabs_.push_back(TradingTab::kRelatedOrders);
  }
}

int TradingTabs::IndexOf(TradingTab tab) const {
  for (size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i] == tab) return static_cast<int>(i);
  return -1;
}

bool TradingTabs::Select(int index) {
  // Reselecting the current tab returns false, so the caller can skip the switch.
  if (index < 0 || index >= count() || index == current_) return false;
  current_ = index;
  return true;
}

PageLayout LayOutPage(int width, int height, int buttonCount, Size buttonSize, Size hintSize) {
  PageLayout out;
  // Worked: width 600 with two 80x24 buttons gives the first button x = 600 - 16 - 80 = 504. left
  // then becomes 496, the second button sits at 416, left becomes 408, and a 100-wide hint goes at
  // x 308.
  out.list = {4, 28, width - 8, height - 32};
  int left = width - 16;
  for (int i = 0; i < buttonCount; ++i) {
    left -= buttonSize.width;
    out.buttons.push_back({left, 4, buttonSize.width, buttonSize.height});
    left -= 8;
  }
  if (hintSize.width > 0 || hintSize.height > 0) {
    // `left` is already 8 px left of the last button.
    out.hint = {left - hintSize.width, 8, hintSize.width, hintSize.height};
  }
  return out;
}

std::vector<std::string> HelpBoxRows(const std::string& text) {
  std::vector<std::string> rows;
  size_t start = 0;
  // Text is kept only up to each line feed, so "a\nb" gives {"a"} and text without a line feed
  // gives no rows.
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    rows.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return rows;
}

void ShowRequestNotStarted(const std::string& message) { GetPrompts().Message(message, GBK("系统信息")); }

bool AlertIfLinkBusy() {
  std::string text;
  if (!IsLinkBusy(text)) return false;
  shell::RaiseAlert(text, 3);
  return true;
}

bool HandlePageCompletion(const RequestSlot& slot, const std::function<void()>& redraw,
                          const std::function<void()>& enableQuery) {
  if (slot.status != 0) {
    // The message is read up to its first NUL or the whole buffer, so a buffer filled without a
    // terminator is not read past.
    shell::RaiseAlert(std::string(slot.message, strnlen(slot.message, sizeof slot.message)), 3);
    // Tag 1 is the page's own query. Failures under other tags leave the query button as it is.
    if (slot.callerTag == 1 && enableQuery) enableQuery();
    return false;
  }
  if (redraw) redraw();
  if (enableQuery) enableQuery();
  return true;
}

}  // namespace vk::views
