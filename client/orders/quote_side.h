// The quote side of the trading view, in one place: the local quote table,
// the quotes board's rows, where pushed quotes and link events go, and where
// a request to open an order goes (the order ticket in popup ticket mode,
// else the quick-order panel, shown with the values).
#pragma once

#include <functional>
#include <string>

#include "client/orders/quote_table.h"
#include "client/orders/quotes_board.h"

namespace vk {

namespace shell {
struct Settings;
}

struct OrderOpening {
  std::string contract, price, lots, buySell = "0";
  // An order for a contract alone (the contracts page, the shortcut keys):
  // the panel takes only the contract, registers its quote, loads its codes
  // and waits on "买卖"; nothing of the previous order stays.
  bool contractAlone = false;
};

class QuoteSide {
 public:
  explicit QuoteSide(bool popupTicketMode);

  QuoteTable& table() { return table_; }
  QuotesBoard& board() { return board_; }
  bool popupTicketMode() const { return popupTicketMode_; }

  // Hooks of the screen. A board view binds the first two: the rows were
  // rebuilt (it applies that to board() inside its model reset), and a
  // board quote ticked (it calls FlushBoard on its next frame and redraws
  // the cells that changed). Without them the rows are kept here, each tick
  // applied at once. Then the two ways an order opens.
  std::function<void()> boardTicked;
  std::function<void(const std::vector<std::string>&)> boardRebuilt;
  std::function<void(const OrderOpening&)> openTicket;   // popup ticket mode
  std::function<void(const OrderOpening&)> openInPanel;  // otherwise

  // A pushed record the trading view routed here (15001).
  void OnPushedRecord(std::string_view record) { table_.OnQuotePush(record); }
  // The board's rows from the quotes that ticked since the last frame; the
  // cells that changed.
  std::vector<QuotesBoard::RowChange> FlushBoard() { return board_.Flush(table_.quotes()); }
  void OnLinkReconnected() { table_.OnLinkReconnected(); }
  // The view refreshes its upper area: the board registration when due.
  void RefreshUpperArea() { table_.RefreshBoard(); }
  // The custom contract list changed (added, edited elsewhere).
  void CustomContractsChanged() { table_.MarkRebuild(); }
  // A board contract was deleted from the list: rows and registration at once.
  void ContractDeleted() {
    table_.MarkRebuild();
    table_.RegisterBoard();
  }

  // Opens an order (board double-click, menu, hot key).
  void OpenOrder(const OrderOpening& order);
  // Opens an order for a contract alone (the contracts page, the shortcut keys).
  void OpenContract(const std::string& contract);

  // Whether the order hot key is registered: popup ticket mode and a
  // non-zero `OrderHotKey`.
  static bool WantsOrderHotKey(bool popupTicketMode, const shell::Settings& settings);

 private:
  bool popupTicketMode_;
  QuoteTable table_;
  QuotesBoard board_;
};

}  // namespace vk
