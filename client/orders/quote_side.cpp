/*
 * Binds a QuoteTable's hooks to a QuotesBoard, or to the view when it supplies its own, and routes
 * each order opening by ticket mode.
 */
#include "client/orders/quote_side.h"

#include "client/shell/settings.h"

namespace vk {

QuoteSide::QuoteSide(bool popupTicketMode) : popupTicketMode_(popupTicketMode) {
  // Both hooks capture `this`, so the object must stay where it was constructed.
  table_.onBoardRebuilt = [this](const std::vector<std::string>& rows) {
    if (boardRebuilt) {
      boardRebuilt(rows);  // the view rebuilds the rows inside its model reset
    } else {
      board_.Rebuild(rows);
    }
  };
  table_.onBoardQuote = [this](const QuoteInfo& entry) {
    // The tick's row is noted first, so both an immediate Flush and the view's next FlushBoard
    // include it.
    board_.Note(table_.IndexOf(entry));
    if (boardTicked) {
      boardTicked();  // the view flushes on its next frame
    } else {
      board_.Flush(table_.quotes());
    }
  };
}

void QuoteSide::OpenOrder(const OrderOpening& order) {
  // If the hook for the current mode is unset, opening does nothing.
  const auto& open = popupTicketMode_ ? openTicket : openInPanel;
  if (open) open(order);
}

void QuoteSide::OpenContract(const std::string& contract) {
  OrderOpening order;
  order.contract = contract;
  order.contractAlone = true;
  OpenOrder(order);
}

bool QuoteSide::WantsOrderHotKey(bool popupTicketMode, const shell::Settings& settings) {
  return popupTicketMode && settings.OrderHotKey != 0;
}

}  // namespace vk
