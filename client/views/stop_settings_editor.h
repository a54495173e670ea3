// The custom contract editor of accounts with the stop-order feature (the
// settings page uses it in place of the lots-only editor): per custom
// contract the default lots and the stop-loss/take-profit settings that an
// order ticket and the trades page's stop-order shortcut start from — the
// two spreads to the order price, and how the broker closes once a stop
// order fires (market: at the opposite price limit; limit: N ticks beyond
// the trigger price). Texts are GBK.
#pragma once

#include <string>
#include <vector>

#include "client/views/list_rows.h"

namespace vk::views {

class StopSettingsEditor {
 public:
  // The controls the focus moves between.
  enum Control { kLots, kStopLossSpread, kTakeProfitSpread, kTicks, kOther };

  // The list from the custom contract list (the first row selected and
  // shown), the list box with the other codes of the contract table.
  StopSettingsEditor();

  // "自选合约", "下单手数", "止损价差", "止盈价差", "平仓方式", "反向价差".
  static const std::vector<ColumnSpec>& Columns();
  // "市价" for "0", "限价" for "1", "不用" otherwise.
  static const std::string& CloseMethodName(const std::string& closeMethod);

  const std::vector<std::string>& available() const { return available_; }
  ListRows& rows() { return rows_; }
  int selected() const { return selected_; }

  // ---- the selected contract's settings, as the screen shows them ----
  std::string shownCode;
  bool stopsEnabled = false;  // "默认启用止损止盈单"
  std::string lotsEdit, stopLossSpread, takeProfitSpread;
  bool limitChosen = false;   // "限价[反向" N "个价位发出]", else "市价[反向涨跌停价发出]"
  std::string ticksEdit;      // N, at most 2 characters
  bool spreadsEnabled() const { return stopsEnabled; }
  bool ticksEnabled() const { return stopsEnabled && limitChosen; }
  // "（%s元）": N x the contract's price tick.
  std::string TicksMoneyText() const;
  Control focus() const { return focus_; }

  // ---- actions ----
  // Double-click in the list box: appended with close method "D", selected
  // and shown; refused with "自选合约最多只能加入%d条！" when 6 are listed.
  int Add(const std::string& code);
  void Select(int row);
  void Delete(int row);  // the menu entry "删除"
  void MoveUp();         // "↑"
  void MoveDown();       // "↓"
  // "默认启用止损止盈单" toggled.
  void SetStopsEnabled(bool on);
  // "市价": N emptied and disabled. "限价": N enabled and focused.
  void ChooseMarket();
  void ChooseLimit();
  // N typed (cut to 2 characters).
  void SetTicks(const std::string& text);
  // A spread's spin: one tick of the contract per step, never a single
  // tick (up from 0 gives two, down to one tick or less gives 0); a step
  // below 0 is ignored.
  void StepSpread(Control spread, bool up);
  // "确认": the shown settings into the entry of the shown code. Refusals
  // in a box "系统信息". True when the entry was written.
  bool Confirm();

 private:
  void Redraw();
  void Show(int row);
  void Swap(int a, int b);

  std::vector<std::string> available_;
  ListRows rows_;
  int selected_ = -1;
  Control focus_ = kOther;
};

}  // namespace vk::views
