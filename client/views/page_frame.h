// The frame every account page shares: the tabs of the trading view, the
// arrangement of a page's list and button row, the help box rows, and what
// a page does with a finished request or a busy link. Texts are GBK.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vk {
struct RequestSlot;
}

namespace vk::views {

// ---- tabs of the trading view -------------------------------------------

enum class TradingTab {
  kOrders, kTrades, kPositions, kFunds, kContracts, kShortcuts, kStopOrders, kRelatedOrders,
};

// "&1查委托" ... "&8查关联委托" (the '&' marks the digit as the tab's key).
const std::string& TradingTabText(TradingTab tab);

// The tabs of the trading view in order: six, and the two stop-order tabs
// with the stop-order feature. The first is shown at start.
class TradingTabs {
 public:
  explicit TradingTabs(bool stopOrderFeature);
  const std::vector<TradingTab>& tabs() const { return tabs_; }
  int count() const { return static_cast<int>(tabs_.size()); }
  int current() const { return current_; }
  TradingTab currentTab() const { return tabs_[static_cast<size_t>(current_)]; }
  int IndexOf(TradingTab tab) const;  // -1 when the view has no such tab
  // Selects a tab by index; false (nothing changes) when there is no such
  // tab or it is already selected.
  bool Select(int index);
  // Alt+n: tab n (1-based) when there are at least n tabs and tab n is not
  // the current one.
  bool SelectByDigit(int n) { return Select(n - 1); }

 private:
  std::vector<TradingTab> tabs_;
  int current_ = 0;
};

// ---- geometry ------------------------------------------------------------

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool operator==(const Rect&) const = default;
};
struct Size {
  int width = 0, height = 0;
};

// A page with a list and a row of buttons, `width` x `height` pixels: the
// list 4 px from the left, right and bottom edges and 28 px from the top;
// the buttons 4 px below the top, from the right: the right-most ("提示")
// keeps its size 16 px from the right edge, each further button takes its
// size and stands 8 px left of the one before; a hint text after the buttons
// keeps its size, 8 px from the top and 8 px left of the last button.
struct PageLayout {
  Rect list;
  std::vector<Rect> buttons;  // right to left, the right-most first
  Rect hint;                  // empty when the page has none
};
PageLayout LayOutPage(int width, int height, int buttonCount, Size buttonSize, Size hintSize = {});

// ---- help box ------------------------------------------------------------

// The rows of the help box: the text split at line feeds; what follows the
// last line feed is not shown.
std::vector<std::string> HelpBoxRows(const std::string& text);

// ---- requests started from a page -----------------------------------------

// A page's request could not start (the link is busy): the builder's text
// in a plain box "系统信息".
void ShowRequestNotStarted(const std::string& message);
// Before an action that looks at the link first (double-click, menu command):
// when the link is busy, an alert of kind 3 with the busy text and true (the
// action is not taken).
bool AlertIfLinkBusy();

// What a page does with a finished request (WM_USER+3). Failure: an alert of
// kind 3 with the slot's message, and when the caller tag is 1 (the page's
// own query) `enableQuery`. Success: `redraw` from the list the reply has
// filled, then `enableQuery`. Returns whether the request succeeded.
bool HandlePageCompletion(const RequestSlot& slot, const std::function<void()>& redraw,
                          const std::function<void()>& enableQuery);

// The command of the one entry of a page's popup menu.
inline constexpr int kPopupMenuCommand = 0xFFF1;

}  // namespace vk::views
