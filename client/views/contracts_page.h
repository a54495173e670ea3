// The contracts page ("&5查合约"): the contract table loaded at start-up,
// all of it or only the contracts of the custom contract list (in table
// order), a menu that adds a contract to the custom list and a double-click
// that opens an order for the contract.
#pragma once

#include <string>
#include <vector>

#include "client/requests/trading_records.h"
#include "client/views/list_rows.h"

namespace vk::views {

class ContractsPage {
 public:
  enum View { kAll = 0, kCustom = 1 };
  static const std::string& HelpText();

  explicit ContractsPage(ListRows& rows);

  int view() const { return view_; }
  // The radio buttons: redraws when the view changed (or was never drawn).
  void SetView(int view);
  // The 合约 tab was chosen: the custom list may have changed, so the custom
  // view (only) is drawn again.
  void RefreshCustomView();
  // Sorting works in 全部合约 only.
  void HeaderClicked(int column);

  // Right-click: busy link → alert; a contract already in the custom list →
  // no menu; otherwise the menu "加入自选合约" opens (true).
  bool WantsPopup(int row);
  // "加入自选合约" on the selected row (-1: none).
  void PopupCommand(int row);
  // Double-click: busy link → alert; otherwise an order for the contract.
  void DoubleClick(int row);

  static std::vector<std::string> Cells(const ContractInfo& c);

 private:
  void Fill();
  std::string ContractOfRow(int row) const;

  ListRows& rows_;
  int view_ = kAll;
  int drawn_ = -1;  // the view last drawn
};

}  // namespace vk::views
