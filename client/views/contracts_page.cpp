/*
 * Builds the contracts list from ContractTable(), either every entry or only those whose contract
 * appears in shell::CustomContractList(), and serves the list's right-click and double-click. Fill
 * rebuilds all rows and records the view it drew in drawn_, so SetView redraws only on a real
 * change, while RefreshCustomView redraws the custom view unconditionally. Row lookups go through
 * rows_ by display index, and cell 0 of each row is the contract.
 */
#include "client/views/contracts_page.h"

#include "client/requests/session.h"
#include "client/shell/local_files.h"
#include "client/views/page_frame.h"
#include "client/views/page_hooks.h"
#include "client/views/settings_page.h"
#include "platform/gbk.h"

namespace vk::views {

namespace {

using C = ContractInfo;

// Linear scan of the custom list; Fill calls it once per table entry.
bool InCustomList(const std::string& contract) {
  for (const auto& c : shell::CustomContractList())
    if (c.contract == contract) return true;
  return false;
}

}  // namespace

const std::string& ContractsPage::HelpText() {
  return GBK(
      "查询合约：\n    双击合约列表，可做委托下单。\n查询行情：\n    双击行情列表中的买入价栏，可做卖出下单；\n"
      "    双击行情列表中的卖出价栏，可做买入下单。\n    右键：可以增加或删除自选合约，或进入下单界面。\n");
}

ContractsPage::ContractsPage(ListRows& rows) : rows_(rows) {}

std::vector<std::string> ContractsPage::Cells(const ContractInfo& c) {
  // The contract must stay the first cell: ContractOfRow reads column 0.
  return {c.f[C::kContract], c.f[C::kContractName], c.f[C::kLotSize],
          c.f[C::kExchange], c.f[C::kExchangeName], c.f[C::kDeliveryPeriod]};
}

void ContractsPage::Fill() {
  std::vector<ListRow> rows;
  const auto& table = ContractTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (view_ == kCustom && !InCustomList(table[i].contract())) continue;
    // Each row keeps its table index i, not its position among the filtered rows.
    rows.push_back({i, Cells(table[i])});
  }
  rows_.Reset(std::move(rows));
  // drawn_ starts at -1, so the first SetView always fills, even for kAll.
  drawn_ = view_;
}

void ContractsPage::SetView(int view) {
  // Any value other than kCustom falls back to kAll.
  view_ = view == kCustom ? kCustom : kAll;
  if (view_ != drawn_) Fill();
}

void ContractsPage::RefreshCustomView() {
  if (view_ == kCustom) Fill();
}

void ContractsPage::HeaderClicked(int column) {
  // In the custom view, header clicks leave the rows in table order.
  if (view_ == kAll) rows_.HeaderClicked(column);
}

std::string ContractsPage::ContractOfRow(int row) const {
  // Out of range, including -1 for no selection, gives an empty contract, which callers treat as
  // nothing to do.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  return rows_.cell(static_cast<size_t>(row), 0);
}

bool ContractsPage::WantsPopup(int row) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  if (AlertIfLinkBusy()) return false;
  // The menu only adds, so a contract already listed gets none.
  return !InCustomList(ContractOfRow(row));
}

void ContractsPage::PopupCommand(int row) {
  const std::string contract = ContractOfRow(row);
  if (contract.empty()) return;
  const TradingPageHooks& hooks = PageHooks();
  // Both editors append the contract without stop settings (and tell the
  // trading view through NotifyCustomContractsChanged); the stop-order
  // editor's hook lets an open one show the new row.
  if (Session().features.stopOrderFeature && hooks.addStopCustomContract) {
    hooks.addStopCustomContract(contract);
  } else {
    AddCustomContract(contract);
  }
  // Has an effect only while the custom view is shown; the new contract then appears at its table
  // position.
  RefreshCustomView();
}

void ContractsPage::DoubleClick(int row) {
  if (AlertIfLinkBusy()) return;
  const std::string contract = ContractOfRow(row);
  // An empty contract or an unset openOrder hook does nothing.
  if (!contract.empty() && PageHooks().openOrder) PageHooks().openOrder(contract);
}

}  // namespace vk::views
