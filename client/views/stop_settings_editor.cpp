/*
 * Edits, for each entry of the shared custom contract list, the default lots and the
 * stop-loss/take-profit settings shown in a six-column list. Show copies the selected entry into
 * the public edit fields, and the setters and StepSpread change only those fields. Confirm
 * validates the fields, writes them back into the entry and updates that one row. Add, Delete and
 * the moves change the list itself, after which Redraw rebuilds every row and the available codes,
 * and Show selects a row. Delete and the moves also call NotifyCustomContractsChanged.
 */
#include "client/views/stop_settings_editor.h"

#include <algorithm>
#include <cstdio>

#include "client/requests/trading_records.h"
#include "client/shell/local_files.h"
#include "client/views/settings_page.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "protocol/price.h"

namespace vk::views {
namespace {

// Cells in Columns order; the close method appears by its name, not its code.
std::vector<std::string> EntryCells(const shell::CustomContractInfo& e) {
  return {e.contract, e.defaultLots, e.stopLossSpread, e.takeProfitSpread,
          StopSettingsEditor::CloseMethodName(e.closeMethod), e.reverseTicks};
}

// Price tick of a contract from the contract table; an empty or unknown code, or a tick that is
// not positive, falls back to 1 so that steps and the money text still work.
Price TickOf(const std::string& contract) {
  ContractInfo c;
  Price tick;
  if (!contract.empty() && FindContract(contract, c)) tick = Price::Parse(c.f[ContractInfo::kPriceTick]);
  return tick.IsPositive() ? tick : Price::FromWhole(1);
}

// Strips spaces and tabs at both ends; an all-blank text gives an empty string, so Confirm treats
// a spread of " " as not filled in.
std::string Trimmed(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

}  // namespace

const std::vector<ColumnSpec>& StopSettingsEditor::Columns() {
  static const std::vector<ColumnSpec> columns = {
      {GBK("自选合约"), 64, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("下单手数"), 56, ColumnAlign::kRight, SortAs::kNone},
      {GBK("止损价差"), 56, ColumnAlign::kRight, SortAs::kNone},
      {GBK("止盈价差"), 56, ColumnAlign::kRight, SortAs::kNone},
      {GBK("平仓方式"), 56, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("反向价差"), 56, ColumnAlign::kRight, SortAs::kNone},
  };
  return columns;
}

const std::string& StopSettingsEditor::CloseMethodName(const std::string& closeMethod) {
  if (closeMethod == "0") return GBK("市价");
  if (closeMethod == "1") return GBK("限价");
  return GBK("不用");
}

StopSettingsEditor::StopSettingsEditor() : rows_(Columns()) {
  Redraw();
  Show(shell::CustomContractList().empty() ? -1 : 0);
}

void StopSettingsEditor::Redraw() {
  const auto& list = shell::CustomContractList();
  std::vector<ListRow> rows;
  for (size_t i = 0; i < list.size(); ++i) rows.push_back({i, EntryCells(list[i])});
  rows_.Reset(std::move(rows));
  available_ = AvailableCodes();
}

void StopSettingsEditor::Show(int row) {
  const auto& list = shell::CustomContractList();
  // Any row out of range, -1 included, clears every edit field and leaves nothing selected.
  selected_ = row >= 0 && row < static_cast<int>(list.size()) ? row : -1;
  if (selected_ < 0) {
    shownCode.clear();
    lotsEdit.clear();
    stopLossSpread.clear();
    takeProfitSpread.clear();
    ticksEdit.clear();
    stopsEnabled = limitChosen = false;
    focus_ = kOther;
    return;
  }
  const shell::CustomContractInfo& e = list[static_cast<size_t>(selected_)];
  shownCode = e.contract;
  lotsEdit = e.defaultLots;
  stopLossSpread = e.stopLossSpread;
  takeProfitSpread = e.takeProfitSpread;
  // Codes "0" and "1" mean stops on, and any other code such as "D" means off; N is shown only for
  // the limit method. Focus goes to the stop-loss spread when stops are on, else to the lots.
  stopsEnabled = e.closeMethod == "0" || e.closeMethod == "1";
  limitChosen = e.closeMethod == "1";
  ticksEdit = limitChosen ? e.reverseTicks : std::string();
  focus_ = stopsEnabled ? kStopLossSpread : kLots;
}

std::string StopSettingsEditor::TicksMoneyText() const {
  Price tick = TickOf(shownCode);
  // N's whole part times the tick, printed with the tick's decimals: tick 0.02 with N "12" gives
  // 0.24, and tick 10 with N "3" gives 30.
  Price money = tick * Price::Parse(ticksEdit).WholePart();
  return GBK("（") + money.ToText(tick) + GBK("元）");
}

int StopSettingsEditor::Add(const std::string& code) {
  // The custom list's one rule for a new entry: the limit of 6 with its
  // box, a listed code not yet held; the board is rebuilt.
  if (!AddCustomContract(code)) return 0;
  Redraw();
  // The new entry is appended last, so that index is selected and shown.
  Show(static_cast<int>(shell::CustomContractList().size()) - 1);
  return 1;
}

void StopSettingsEditor::Select(int row) { Show(row); }

void StopSettingsEditor::Delete(int row) {
  auto& list = shell::CustomContractList();
  if (row < 0 || row >= static_cast<int>(list.size())) return;
  list.erase(list.begin() + row);
  Redraw();
  NotifyCustomContractsChanged();
  // The selection stays at the same index, clamped to the new last entry: deleting the last of six
  // selects index 4. An emptied list selects nothing.
  Show(list.empty() ? -1 : std::min(row, static_cast<int>(list.size()) - 1));
}

void StopSettingsEditor::Swap(int a, int b) {
  auto& list = shell::CustomContractList();
  std::swap(list[static_cast<size_t>(a)], list[static_cast<size_t>(b)]);
  Redraw();
  // The selection follows the moved entry to its new index b.
  Show(b);
  NotifyCustomContractsChanged();
}

void StopSettingsEditor::MoveUp() {
  if (selected_ > 0) Swap(selected_, selected_ - 1);
}

void StopSettingsEditor::MoveDown() {
  if (selected_ >= 0 && selected_ + 1 < static_cast<int>(shell::CustomContractList().size()))
    Swap(selected_, selected_ + 1);
}

void StopSettingsEditor::SetStopsEnabled(bool on) { stopsEnabled = on; }

void StopSettingsEditor::ChooseMarket() {
  limitChosen = false;
  ticksEdit.clear();
}

void StopSettingsEditor::ChooseLimit() {
  limitChosen = true;
  focus_ = kTicks;
}

void StopSettingsEditor::SetTicks(const std::string& text) { ticksEdit = text.substr(0, 2); }

void StopSettingsEditor::StepSpread(Control spread, bool up) {
  if (spread != kStopLossSpread && spread != kTakeProfitSpread) return;
  std::string& text = spread == kStopLossSpread ? stopLossSpread : takeProfitSpread;
  Price tick = TickOf(shownCode);
  Price value = Price::Parse(text);
  Price next;
  if (up) {
    // Up from 0 jumps straight to two ticks: with tick 10, empty goes to 20, then to 30.
    next = value.IsZero() ? tick + tick : value + tick;
  } else {
    // Down with tick 10: 30 goes to 20, then 20 goes to 10, which is not above one tick and so
    // becomes 0. From 0 the step would go negative and is dropped, leaving 0.
    next = value - tick;
    if (next.IsNegative() && value.IsZero()) return;  // below 0: ignored
    if (next <= tick) next = Price();
  }
  // Printed with the tick's decimals, so with tick 0.02 a zero shows as "0.00".
  text = next.ToText(tick);
  focus_ = spread;
}

bool StopSettingsEditor::Confirm() {
  // Lots are checked first, before the stops and the selected code; only a negative value refuses,
  // so empty lots pass.
  if (Price::Parse(lotsEdit).IsNegative()) {
    GetPrompts().Message(GBK("默认下单手数不能小于零！"), GBK("系统信息"));
    focus_ = kLots;
    return false;
  }
  std::string method, ticks, lossSpread, profitSpread;
  if (stopsEnabled) {
    lossSpread = Trimmed(stopLossSpread);
    profitSpread = Trimmed(takeProfitSpread);
    if (lossSpread.empty() && profitSpread.empty()) {
      GetPrompts().Message(GBK("使用止损止损下单功能时，止损或止盈价差至少应填入一个！"), GBK("系统信息"));
      return false;
    }
    method = limitChosen ? "1" : "0";
    ticks = limitChosen ? Trimmed(ticksEdit) : std::string();
  } else {
    // Stops off: method D, and both spreads and N are written empty whatever the fields show.
    method = "D";
  }
  auto& list = shell::CustomContractList();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.contract == shownCode; });
  // The entry is found by shown code, not by selected_, so a code that is no longer listed is
  // refused.
  if (shownCode.empty() || it == list.end()) {
    GetPrompts().Message(GBK("没有选定合约！"), GBK("系统信息"));
    return false;
  }
  it->defaultLots = Trimmed(lotsEdit);
  it->closeMethod = method;
  it->reverseTicks = ticks;
  it->stopLossSpread = lossSpread;
  it->takeProfitSpread = profitSpread;
  size_t index = static_cast<size_t>(it - list.begin());
  // Only this row is refreshed and no change notice is sent, unlike the list edits.
  rows_.UpdateSource(index, EntryCells(*it));
  return true;
}

}  // namespace vk::views
