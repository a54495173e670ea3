// The trades page ("&2查成交"): today's fills from TradeList, shown one row
// per fill (明细) or merged by order and price (同委托同价格合并) or by price
// (同价格合并), grown by pushed trade reports, with a shortcut from an
// opening fill to its stop-loss/take-profit order.
//
// TradeList is filled by the trade query's reply callback on the worker
// thread while pushed trades reach AddTrade on the user-interface thread;
// both hold TradeListMutex() while they touch it, and so does every redraw.
// A push that arrives while the query runs is appended to the refilled list
// and the query may list the same fill again: the completion drops such
// doubles before it draws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/requests/trading_records.h"
#include "client/views/list_rows.h"
#include "client/views/order_feed.h"
#include "client/views/page_hooks.h"

namespace vk {
class MessageTarget;
struct RequestSlot;
}  // namespace vk

namespace vk::views {

class TradesPage : public OrderFeedListener {
 public:
  enum ViewMode { kDetail = 0, kMergeOrderPrice = 1, kMergePrice = 2 };
  static constexpr uint16_t kQueryTag = 1;
  // The column of each TradeInfo field shown (columns 0..13).
  static const std::vector<int>& ShownFields();
  static const std::string& HelpText();

  // `rows` is the page's list (TradesColumns()); `window` gets the
  // completion of the page's query (WM_USER+3). The page listens to the
  // order feed for pushed fills (views::AddTrade).
  TradesPage(ListRows& rows, MessageTarget* window);
  ~TradesPage() override;
  TradesPage(const TradesPage&) = delete;
  TradesPage& operator=(const TradesPage&) = delete;

  // What the screen does for the page.
  std::function<void(bool enabled)> setQueryEnabled;
  std::function<void(size_t row)> scrollTo;

  // "查询": the button off, the trade query started; the old rows stay until
  // the completion. A query that cannot start: the button back and the
  // builder's text in "系统信息".
  void Query();
  // WM_USER+3 of the page's query.
  void OnCompletion(const RequestSlot& slot);

  int viewMode() const { return mode_; }
  // The radio buttons: the mode set and the list drawn again.
  void SetViewMode(int mode);
  // Draws the list from TradeList under the current mode.
  void Redraw();

  // A pushed fill joined TradeList at `index` (views::AddTrade drops the
  // fills already listed): a row at the bottom in 明细 (scrolled to), else
  // its group's one row changed or a new group row added.
  void TradeAdded(size_t index) override;

  // Header click: sorts in 明细 only.
  void HeaderClicked(int column);

  // The stop-order shortcut. Double-click: link busy → alert first; then
  // only with the stop-order feature on an opening fill. Right-click: whether
  // the menu "设置止损止盈单" opens on `row`. Menu command on the selected
  // row (-1: none).
  void DoubleClick(int row);
  bool WantsPopup(int row) const;
  void PopupCommand(int row);

  // The records behind the rows of a merged view (one per group).
  const std::vector<TradeInfo>& groups() const { return groups_; }

 private:
  std::vector<std::string> Cells(const TradeInfo& t) const;
  std::string GroupKey(const TradeInfo& t) const;
  // Merges `t` into the groups; the index of its group and whether it is new.
  std::pair<size_t, bool> Merge(const TradeInfo& t);
  void OpenStopOrder(int row);

  ListRows& rows_;
  MessageTarget* window_;
  int mode_ = kDetail;
  std::vector<TradeInfo> groups_;
  std::unordered_map<std::string, size_t> groupOf_;
};

// The stop-order record the shortcut prepares for an opening fill shown at
// `fillPrice`, from the first fill of `openingOrderNo` in `trades`, its
// contract's custom entry and the opening order (null when OrderList has
// none). False when there is no such fill or entry, or the entry has no
// stop-order settings (close method "D").
bool PrepareStopOrder(const std::string& openingOrderNo, const std::string& fillPrice,
                      const std::vector<TradeInfo>& trades, const OrderInfo* openingOrder,
                      StopOrderDraft& draft);

}  // namespace vk::views
