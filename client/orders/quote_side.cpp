#include "client/orders/quote_side.h"

#include "client/shell/settings.h"

namespace vk {

QuoteSide::QuoteSide(bool popupTicketMode) : popupTicketMode_(popupTicketMode) {
  table_.onBoardRebuilt = [this](const std::vector<std::string>& rows) {
    if (boardRebuilt) {
      boardRebuilt(rows);  // the view rebuilds the rows inside its model reset
    } else {
      board_.Rebuild(rows);
    }
  };
  table_.onBoardQuote = [this](const QuoteInfo& quote) {
    if (boardQuote) {
      boardQuote(quote);  // the view updates the rows and redraws the cells that changed
    } else {
      board_.Update(quote);
    }
  };
}

void QuoteSide::OpenOrder(const OrderOpening& order) {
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
