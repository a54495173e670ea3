/*
 * Implements the splitter bar's drag rules and the trading view's state. The constructor takes the
 * splitter's start from the stored setting only in popup ticket mode, and it installs the order
 * engine as the default order-report handler. LayOut derives every rectangle from the splitter
 * position, so a drag followed by a new layout moves the upper area, the bar and the tabs
 * together.
 */
#include "client/orders/trading_view.h"

#include <algorithm>

#include "client/link/message_record.h"
#include "protocol/functions.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"

namespace vk {

// ---- splitter bar ----------------------------------------------------------

SplitterBar::SplitterBar(int position) : position_(Clamp(position)), tracking_(position_) {}

// std::clamp needs kTop <= kBottom, which 66 and 136 meet. Any y outside the travel lands on the
// nearer end, so 500 gives 136.
int SplitterBar::Clamp(int y) { return std::clamp(y, kTop, kBottom); }

void SplitterBar::BeginDrag() {
  dragging_ = true;
  // Tracking restarts from the resting position, not from where a previous drag left the lines.
  tracking_ = position_;
}

int SplitterBar::TrackTo(int y) {
  // Outside a drag the mouse is ignored and the last tracking value comes back.
  if (dragging_) tracking_ = Clamp(y);
  return tracking_;
}

int SplitterBar::EndDrag(int y) {
  if (!dragging_) return 0;
  dragging_ = false;
  const int target = Clamp(y);
  // The distance is signed: a bar resting at 120 and released at 30 clamps to 66 and returns -54.
  // It is also 0 when the bar is released where it rested.
  const int moved = target - position_;
  position_ = tracking_ = target;
  return moved;
}

// ---- view ------------------------------------------------------------------

TradingView::TradingView(const FeatureSet& features, shell::Settings& settings)
    : settings_(settings),
      popupTicketMode_(features.popupTicketMode),
      stopOrderFeature_(features.stopOrderFeature),
      tabs_(features.stopOrderFeature),
      splitter_(features.popupTicketMode ? settings.WTSpilitePosition : SplitterBar::kBottom),
      orderReport_([this](const std::string& record) { engine_.OnPushedRecord(record); }) {}

bool TradingView::ShowOrderPanel() {
  if (popupTicketMode_) return false;
  upper_ = UpperArea::kOrderPanel;
  return true;
}

TradingView::Layout TradingView::LayOut(int width, int height) const {
  Layout l;
  const int barTop = splitter_.position() - 1;  // the bar's centre line lies on the position
  // The bar reaches 2 px past each side, so a position of 100 in a view 500 wide gives {-2, 99,
  // 504, 3}.
  l.bar = {-2, barTop, width + 4, SplitterBar::kHeight};
  const int left = popupTicketMode_ ? 4 : 24;
  l.upper = {left, 0, std::max(width - left - 4, 0), std::max(barTop, 0)};
  if (!popupTicketMode_) {
    // The two toggle buttons share the height of the upper area, one above
    // the other, in the 24-pixel column left of it.
    const int h = std::max((barTop - 6) / 2, 0);
    // For the hidden bar at 136, h = (135 - 6) / 2 = 64. The buttons then start at y 2 and y 68,
    // each 64 high, with a 2 px gap between them.
    l.boardButton = {2, 2, 20, h};
    l.orderButton = {2, 4 + h, 20, h};
  }
  // The tabs start 4 px below the bar's top. std::max keeps every size at 0 when the view is
  // smaller than the bar's place.
  l.tabs = {4, barTop + 4, std::max(width - 8, 0), std::max(height - (barTop + 4), 0)};
  l.page = {l.tabs.x, l.tabs.y + kTabRowHeight, l.tabs.width, std::max(l.tabs.height - kTabRowHeight, 0)};
  return l;
}

void TradingView::StoreSettings() {
  if (popupTicketMode_) settings_.WTSpilitePosition = splitter_.position();
}

// The push code is read from field 4. The quote handler reads the record in place, and a report
// handler gets a copy. A report is dropped here only when an empty handler was set, since the
// constructor installs the engine's.
bool TradingView::HandlePushedRecord(std::string_view record) {
  switch (GetFieldNumber(record, 4)) {
    case kPushQuote:
      if (!quotePush_) return false;
      quotePush_(record);
      return true;
    case kPushOrderReport:
    case kPushCancelReport:
    case kPushTradeReport:
      if (!orderReport_) return false;
      orderReport_(std::string(record));
      return true;
    default:
      return false;
  }
}

// The engine is told even when no reconnect handler is set, and the board's handler runs before
// it.
void TradingView::OnLinkReconnected() {
  if (linkBack_) linkBack_();  // the quotes board registers its quotes again
  engine_.OnLinkReconnected();  // the account is read again
}

void TradingView::RefreshUpperArea() {
  if (refreshUpper_) refreshUpper_();
}

}  // namespace vk
