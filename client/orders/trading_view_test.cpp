/*
 * Checks the splitter's clamped drag and the distance it reports, and the two layouts with worked
 * rectangles for a 500 by 300 view. It also checks which mode may store the splitter setting,
 * Alt+digit over the tabs, and how pushed records and link events reach the handlers installed on
 * the view.
 */
#include "client/orders/trading_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/requests/session.h"
#include "client/shell/settings.h"

namespace vk {
namespace {

// Every test uses the same page list, and the tab count checked later comes from it with the
// stop-order feature off.
FeatureSet Features(bool popup, bool stopOrders) {
  FeatureSet f;
  f.pageList = {0, 3, 6, 7};
  f.popupTicketMode = popup;
  f.stopOrderFeature = stopOrders;
  return f;
}

TEST(SplitterBar, DragsInsideItsTravelAndReportsTheDistance) {
  SplitterBar bar(120);
  // Before BeginDrag the mouse is ignored, and EndDrag reports no move.
  EXPECT_EQ(bar.TrackTo(10), 120);  // no drag under way
  EXPECT_EQ(bar.EndDrag(80), 0);
  bar.BeginDrag();
  EXPECT_EQ(bar.TrackTo(10), SplitterBar::kTop);
  EXPECT_EQ(bar.TrackTo(500), SplitterBar::kBottom);
  EXPECT_EQ(bar.TrackTo(100), 100);
  EXPECT_EQ(bar.EndDrag(30), 66 - 120);  // released above the travel: stops at its top
  EXPECT_EQ(bar.position(), 66);
  EXPECT_FALSE(bar.dragging());
  // An edited setting outside the travel is brought into it.
  EXPECT_EQ(SplitterBar(9999).position(), 136);
  EXPECT_EQ(SplitterBar(-5).position(), 66);
}

TEST(TradingView, PopupTicketModeShowsTheBarAndStoresItsPosition) {
  shell::Settings settings;
  settings.WTSpilitePosition = 100;
  {
    TradingView view(Features(true, true), settings);
    EXPECT_FALSE(view.toggleButtonsShown());
    EXPECT_TRUE(view.splitterShown());
    EXPECT_FALSE(view.ShowOrderPanel());  // the board is always shown
    EXPECT_EQ(view.upperArea(), TradingView::UpperArea::kQuotesBoard);
    EXPECT_EQ(view.splitter().position(), 100);

    const TradingView::Layout l = view.LayOut(500, 300);
    EXPECT_EQ(l.bar, (views::Rect{-2, 99, 504, 3}));  // centre line on 100, 4 px wider than the view
    // In popup mode the upper area starts at x 4 and is 500 - 4 - 4 = 492 wide. Its height equals
    // the bar's top, 99.
    EXPECT_EQ(l.upper, (views::Rect{4, 0, 492, 99}));
    EXPECT_EQ(l.tabs, (views::Rect{4, 103, 492, 197}));
    // The page sits below the 24 px tab row, at y 103 + 24 = 127 with a height of 197 - 24 = 173.
    EXPECT_EQ(l.page, (views::Rect{4, 127, 492, 173}));
    EXPECT_EQ(l.boardButton, views::Rect{});

    view.splitter().BeginDrag();
    // 70 lies inside the travel, so the position is kept as given.
    view.splitter().EndDrag(70);
    view.StoreSettings();
  }
  EXPECT_EQ(settings.WTSpilitePosition, 70);
}

TEST(TradingView, WithoutPopupModeTheToggleButtonsSwitchTheUpperArea) {
  shell::Settings settings;
  settings.WTSpilitePosition = 80;
  TradingView view(Features(false, false), settings);
  EXPECT_TRUE(view.toggleButtonsShown());
  EXPECT_FALSE(view.splitterShown());
  EXPECT_EQ(view.splitter().position(), 136);  // hidden at 136 whatever the setting says
  EXPECT_TRUE(view.ShowOrderPanel());
  EXPECT_EQ(view.upperArea(), TradingView::UpperArea::kOrderPanel);
  view.ShowQuotesBoard();
  EXPECT_EQ(view.upperArea(), TradingView::UpperArea::kQuotesBoard);

  const TradingView::Layout l = view.LayOut(500, 300);
  EXPECT_EQ(l.upper, (views::Rect{24, 0, 472, 135}));  // beside the toggle buttons
  // The buttons are 20 wide from x 2, so they end at 22, and the upper area starts 2 px later at
  // 24.
  EXPECT_EQ(l.boardButton.right(), 22);
  // With the bar's top at 135 each button is 64 high, and the order button runs from y 68 to y
  // 132.
  EXPECT_LE(l.orderButton.bottom(), 135);
  EXPECT_GT(l.orderButton.y, l.boardButton.bottom());
  // The tabs start at the bar's top 135 plus 4.
  EXPECT_EQ(l.tabs.y, 139);

  view.StoreSettings();
  EXPECT_EQ(settings.WTSpilitePosition, 80);  // a bar nobody could drag keeps the setting
  EXPECT_EQ(view.tabs().count(), 6);
  // The test expects Alt+7 to find no tab among the six, and Alt+6 to select one.
  EXPECT_FALSE(view.OnAltDigit(7));
  EXPECT_TRUE(view.OnAltDigit(6));
}

// The push code sits in the fourth |-separated field, which is where HandlePushedRecord reads it.
std::string Push(int code) { return "A|x|y|" + std::to_string(code) + "|SHFE|au2612|"; }

TEST(TradingView, PushedRecordsGoToTheirHandlers) {
  shell::Settings settings;
  TradingView view(Features(false, false), settings);
  EXPECT_FALSE(view.HandlePushedRecord(Push(15001)));  // nothing installed yet: dropped
  std::vector<std::string> quotes, reports;
  view.SetQuotePushHandler([&](std::string_view r) { quotes.emplace_back(r); });
  view.SetOrderReportHandler([&](const std::string& r) { reports.push_back(r); });
  EXPECT_TRUE(view.HandlePushedRecord(Push(15001)));
  for (int code : {15002, 15004, 15005}) EXPECT_TRUE(view.HandlePushedRecord(Push(code)));
  // Codes with no case in the switch are dropped even with both handlers set.
  for (int code : {15003, 15006, 0}) EXPECT_FALSE(view.HandlePushedRecord(Push(code)));
  EXPECT_EQ(quotes, (std::vector<std::string>{Push(15001)}));
  EXPECT_EQ(reports, (std::vector<std::string>{Push(15002), Push(15004), Push(15005)}));

  int back = 0, refreshed = 0;
  // With no handlers installed, these calls reach only the engine or do nothing, so the counters
  // count just the second pair of calls.
  view.OnLinkReconnected();
  view.RefreshUpperArea();
  view.SetLinkReconnectedHandler([&] { ++back; });
  view.SetUpperAreaRefreshHandler([&] { ++refreshed; });
  view.OnLinkReconnected();
  view.RefreshUpperArea();
  EXPECT_EQ(back, 1);
  EXPECT_EQ(refreshed, 1);
}

}  // namespace
}  // namespace vk
