// The trading view: the main trading page of the main window. An upper area
// shows the quotes board or the quick-order panel; below it the tabs of the
// account pages. Without popup ticket mode two toggle buttons at the left
// switch the upper area; in popup ticket mode the board is always shown and
// a splitter bar between the upper area and the tabs can be dragged.
//
// This class holds the view's state and rules: tabs and Alt+digit, which
// upper area is shown, the splitter's travel and its setting, the layout
// of the children, and where the view's pushed records and link events go.
// The quotes side and the order reports plug in through the handlers. The
// Qt window (ui/trading_view_widget.h) binds to it. Texts are GBK.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "client/orders/order_engine.h"
#include "client/views/page_frame.h"

namespace vk {

struct FeatureSet;
namespace shell {
struct Settings;
}

// The bar between the upper area and the tabs: 3 px high, its centre line
// `position` pixels from the view's top, dragged between 66 and 136.
class SplitterBar {
 public:
  static constexpr int kTop = 66;
  static constexpr int kBottom = 136;
  static constexpr int kHeight = 3;

  // A position outside the travel (an edited setting) is brought into it.
  explicit SplitterBar(int position);
  int position() const { return position_; }
  static int Clamp(int y);

  // Dragging: the tracking lines follow the mouse inside the travel.
  void BeginDrag();
  bool dragging() const { return dragging_; }
  int TrackTo(int y);  // the clamped tracking position
  int tracking() const { return tracking_; }
  // Release: the bar's centre goes to the (clamped) position; the distance
  // moved, 0 when no drag was under way.
  int EndDrag(int y);

 private:
  int position_;
  int tracking_;
  bool dragging_ = false;
};

class TradingView {
 public:
  enum class UpperArea { kQuotesBoard, kOrderPanel };

  // Where the children go in a view of a given size.
  struct Layout {
    views::Rect boardButton;  // "行情" (empty in popup ticket mode)
    views::Rect orderButton;  // "下单"
    views::Rect upper;        // quotes board or quick-order panel
    views::Rect bar;          // the splitter bar
    views::Rect tabs;         // the tab control
    views::Rect page;         // a page inside the tab control (view coordinates)
  };
  static constexpr int kTabRowHeight = 24;

  TradingView(const FeatureSet& features, shell::Settings& settings);

  bool popupTicketMode() const { return popupTicketMode_; }
  bool stopOrderFeature() const { return stopOrderFeature_; }

  views::TradingTabs& tabs() { return tabs_; }
  const views::TradingTabs& tabs() const { return tabs_; }
  // Alt+1 ... Alt+9.
  bool OnAltDigit(int n) { return tabs_.SelectByDigit(n); }

  // The toggle buttons exist without popup ticket mode only; in popup ticket
  // mode the board is always shown.
  bool toggleButtonsShown() const { return !popupTicketMode_; }
  UpperArea upperArea() const { return upper_; }
  void ShowQuotesBoard() { upper_ = UpperArea::kQuotesBoard; }
  // False in popup ticket mode, where the panel is never shown.
  bool ShowOrderPanel();

  // The bar is shown (and dragged) in popup ticket mode only; otherwise it
  // stays hidden at 136.
  bool splitterShown() const { return popupTicketMode_; }
  SplitterBar& splitter() { return splitter_; }
  const SplitterBar& splitter() const { return splitter_; }
  Layout LayOut(int width, int height) const;

  // The view goes: the splitter position is kept in WTSpilitePosition. Only
  // a bar the user could drag is written, so an account without popup
  // ticket mode leaves the position of one with it alone.
  void StoreSettings();

  // The order engine: replies of the view's order requests, the order,
  // cancel and trade reports, the follow-up lists and their timer.
  OrderEngine& engine() { return engine_; }

  // ---- what plugs into the view ----------------------------------------
  using RecordHandler = std::function<void(const std::string& record)>;
  // Quotes (15001), many a second: the record is read where it lies.
  using QuoteHandler = std::function<void(std::string_view record)>;
  void SetQuotePushHandler(QuoteHandler handler) { quotePush_ = std::move(handler); }
  // Order, cancel and trade reports (15002, 15004, 15005); the engine's
  // unless another handler is set.
  void SetOrderReportHandler(RecordHandler handler) { orderReport_ = std::move(handler); }
  // A pushed record the main window routed here. False when it was dropped
  // (another code, or nothing installed for it).
  bool HandlePushedRecord(std::string_view record);

  // The link is back (WM_USER+5).
  void SetLinkReconnectedHandler(std::function<void()> handler) { linkBack_ = std::move(handler); }
  void OnLinkReconnected();
  // The view refreshes its upper area (when the trading page is shown, when
  // a reply switches its tabs, ...).
  void SetUpperAreaRefreshHandler(std::function<void()> handler) { refreshUpper_ = std::move(handler); }
  void RefreshUpperArea();

 private:
  shell::Settings& settings_;
  bool popupTicketMode_;
  bool stopOrderFeature_;
  views::TradingTabs tabs_;
  UpperArea upper_ = UpperArea::kQuotesBoard;
  SplitterBar splitter_;
  OrderEngine engine_;
  QuoteHandler quotePush_;
  RecordHandler orderReport_;
  std::function<void()> linkBack_;
  std::function<void()> refreshUpper_;
};

}  // namespace vk
