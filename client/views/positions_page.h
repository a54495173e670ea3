// The positions page ("&3查持仓"): the position lines of the last position
// query, long and short lots split into yesterday's and today's (or the
// totals with "显示总仓"), and the double-click that opens the
// close-position ticket for the lots of the clicked column.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/requests/trading_records.h"
#include "client/views/list_rows.h"

namespace vk {
class MessageTarget;
struct RequestSlot;
}  // namespace vk

namespace vk::views {

class PositionsPage {
 public:
  static constexpr uint16_t kQueryTag = 1;
  enum Column {
    kContractColumn = 1,
    kLongColumn = 2,
    kTodayLongColumn = 3,
    kShortColumn = 4,
    kTodayShortColumn = 5,
    kTradeCodeColumn = 10,
    kSeatColumn = 12,
    kSideColumn = 15,
    kHedgeColumn = 16,
  };
  static const std::string& HelpText();
  static const std::string& HintText();  // "点击查询显示最新持仓"

  // `rows` is the page's list (PositionsColumns()); the page sets the
  // headings of columns 2 and 4 and sorts them by the line's totals.
  // The page redraws when the account has been read again (account_read.h).
  PositionsPage(ListRows& rows, MessageTarget* window);
  ~PositionsPage();
  PositionsPage(const PositionsPage&) = delete;
  PositionsPage& operator=(const PositionsPage&) = delete;

  std::function<void(bool enabled)> setQueryEnabled;
  std::function<void()> headingsChanged;

  // "查询": rows deleted, the button off, the position query started.
  void Query();
  void OnCompletion(const RequestSlot& slot);

  bool showTotal() const { return showTotal_; }
  // "显示总仓": rows deleted and drawn again from PositionList.
  void SetShowTotal(bool on);
  void Redraw();
  void HeaderClicked(int column) { rows_.HeaderClicked(column); }

  // Double-click on a row's column: the close-position ticket through the
  // page hooks, or the alert "买卖标志与持仓不一致！".
  void DoubleClick(int row, int column);

  // The texts of one line under the current "显示总仓".
  std::vector<std::string> Cells(const PositionInfo& p) const;

 private:
  void SetHeadings();
  // A copy of the line the row shows, as PositionList holds it now; false
  // when the list no longer has it.
  bool LineOfRow(size_t row, PositionInfo& out) const;

  ListRows& rows_;
  MessageTarget* window_;
  bool showTotal_ = true;
  int accountReadId_ = 0;
};

}  // namespace vk::views
