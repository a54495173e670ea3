/*
 * Keeps the main window's state on top of shell::Settings and the session values. The constructor
 * derives the function-key list from the session's page list, and PageForKey and ShowPage consult
 * only that list. Window placement is read from the settings and, once opened_ is set, written
 * back to them. Pushed records are taken in NUL-separated batches and routed by their field-4
 * code, either to the installed alert centre or to the one trading-view handler. A global cursor
 * keeps their order when a handler re-enters the dispatch.
 */
#include "client/app/main_window_model.h"

#include "client/link/message_record.h"
#include "client/shell/alerts.h"

#include <algorithm>
#include <utility>

#include "client/app/startup.h"
#include "client/link/link.h"
#include "client/orders/quote_registration.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "protocol/functions.h"

namespace vk {

MainWindowModel::MainWindowModel(shell::Settings& settings, const SessionValues& session, std::string customerNo)
    : settings_(settings), session_(session), customerNo_(std::move(customerNo)) {
  for (int page : session_.features.pageList) {
    // Out-of-range pages and duplicate pages are skipped. Page p gets key p+2, which PageForKey
    // inverts with keyNumber-2, and the help page gets key 1.
    if (page < kPageOrders || page > kPageHelp || HasPage(page)) continue;
    keys_.push_back({page, page == kPageHelp ? 1 : page + 2, PageLabel(page)});
  }
}

std::string MainWindowModel::Title() const {
  return MainWindowTitle(settings_, session_.installedVersion, session_.customerName, customerNo_);
}

const std::string& MainWindowModel::BrokerName() const { return settings_.NetName; }

const std::string& MainWindowModel::HintPlaceholder() { return GBK("提示信息"); }

WindowPlacement MainWindowModel::InitialPlacement() const {
  WindowPlacement p;
  p.x = settings_.WindowPx;
  p.y = settings_.WindowPy;
  // Sizes are raised to the minimums, and any state other than minimised or maximised falls back
  // to normal.
  p.width = std::max(settings_.WindowWidth, kMinWidth);
  p.height = std::max(settings_.WindowHeight, kMinHeight);
  p.state = settings_.WindowState == kShowMinimised || settings_.WindowState == kShowMaximised
                ? settings_.WindowState
                : kShowNormal;
  return p;
}

void MainWindowModel::RecordPlacement(int state, int x, int y, int width, int height) {
  // Nothing is recorded until opened_ is true.
  if (!opened_) return;
  // Minimised or maximised changes only the state, so the last normal geometry survives for the
  // restore.
  if (state == kShowMaximised || state == kShowMinimised) {
    settings_.WindowState = state;
    return;
  }
  settings_.WindowPx = x;
  settings_.WindowPy = y;
  settings_.WindowWidth = std::max(width, kMinWidth);
  settings_.WindowHeight = std::max(height, kMinHeight);
  settings_.WindowState = kShowNormal;
}

const std::string& MainWindowModel::PageLabel(int page) {
  switch (page) {
    case kPageOrders: return GBK("F2:委托");
    case kPageParked: return GBK("F3:预埋单");
    case kPageConditional: return GBK("F4:条件单");
    case kPageStatement: return GBK("F5:结算单");
    case kPageTransfer: return GBK("F6:银期转帐");
    case kPageHistory: return GBK("F7:查历史");
    case kPageSettings: return GBK("F8:设置");
    case kPageHelp: return GBK("F1:帮助");
  }
  // Unknown pages get an empty label. It is static, so the returned reference stays valid.
  static const std::string none;
  return none;
}

bool MainWindowModel::HasPage(int page) const {
  return std::any_of(keys_.begin(), keys_.end(), [page](const FunctionKey& k) { return k.page == page; });
}

int MainWindowModel::PageForKey(int keyNumber) const {
  // For example, key 5 gives page 3 when that page is in keys_. Key 9 or 0 gives -1.
  int page = keyNumber == 1 ? kPageHelp : (keyNumber >= 2 && keyNumber <= 8 ? keyNumber - 2 : -1);
  return page >= 0 && HasPage(page) ? page : -1;
}

bool MainWindowModel::ShowPage(int page) {
  if (!HasPage(page)) return false;
  current_ = page;
  return true;
}

bool MainWindowModel::ConfirmExit() {
  Prompts& prompts = GetPrompts();
  if (!prompts.AskYesNo(GBK("真要退出网上交易系统？"), GBK("退出确认"), PromptIcon::Question)) return false;
  std::string message;
  // An empty list clears the quote registration. A failure only shows its message, and the exit
  // still goes ahead.
  if (!RegisterOrderQuoteList({}, message)) prompts.Message(message, GBK("系统信息"));
  return true;
}

namespace {

// The records of one taken batch and how far they have been dispatched.
struct PushCursor {
  std::string_view batch;
  size_t pos = 0;
};
// The batch being dispatched (user-interface thread only).
PushCursor* g_dispatching = nullptr;

int DispatchFrom(PushCursor& c) {
  int n = 0;
  while (c.pos < c.batch.size()) {
    // The last record may have no trailing NUL. Then pos passes size() and the loop ends.
    size_t end = c.batch.find('\0', c.pos);
    if (end == std::string_view::npos) end = c.batch.size();
    std::string_view record = c.batch.substr(c.pos, end - c.pos);
    // pos moves past the record before it is dispatched, so a nested call that resumes this cursor
    // never dispatches the current record a second time.
    c.pos = end + 1;
    // Consecutive NULs produce empty records, which are skipped and not counted.
    if (record.empty()) continue;
    DispatchPushedRecord(record);
    ++n;
  }
  return n;
}

}  // namespace

int TakeAndDispatchPushedRecords() {
  int taken = 0;
  // A record's handler may open a modal box whose loop brings the next
  // WM_USER+4 here while the outer turn is still inside its batch: the
  // records that turn has not dispatched yet go first, so pushes keep
  // their order and the board keeps ticking behind the box.
  PushCursor* outer = g_dispatching;
  // A nested call first finishes the outer batch. When control returns to the outer loop, its
  // cursor is already at the end.
  if (outer) taken += DispatchFrom(*outer);
  std::string batch;
  while (TakePushedRecords(batch)) {
    PushCursor cursor{batch};
    g_dispatching = &cursor;
    taken += DispatchFrom(cursor);
    // The pointer is restored to what it was on entry, so an outer turn's cursor is still found by
    // later nested calls.
    g_dispatching = outer;
  }
  // The count of non-empty records dispatched, including any resumed from an outer batch.
  return taken;
}

namespace {
std::function<void(std::string_view)>& TradingViewHandler() {
  // Empty until SetTradingViewPushHandler is called. DispatchPushedRecord checks this before
  // calling it.
  static std::function<void(std::string_view)> handler;
  return handler;
}
}  // namespace

void SetTradingViewPushHandler(std::function<void(std::string_view record)> handler) {
  TradingViewHandler() = std::move(handler);
}

void DispatchPushedRecord(std::string_view record) {
  long code = GetFieldNumber(record, 4);
  shell::AlertCenter* alerts = shell::InstalledAlertCenter();
  switch (code) {
    case kPushNotice:
      // Without an installed alert centre, notices and messages are dropped.
      if (alerts) alerts->HandleBrokerNotice(std::string(record));
      break;
    case kPushMessage:
      if (alerts) alerts->ShowBrokerMessage(std::string(record));
      break;
    case kPushQuote:
    case kPushOrderReport:
    case kPushCancelReport:
    case kPushTradeReport:
      if (TradingViewHandler()) TradingViewHandler()(record);
      break;
    default:
      break;  // 15003 and every other code
  }
}

}  // namespace vk
