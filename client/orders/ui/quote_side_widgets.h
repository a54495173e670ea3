// The quotes board and the quick-order panel made for a trading view and
// bound to its quote side: quotes redraw the board's changed cells, the
// board's double-clicks and menu open orders where the quote side sends
// them, an order for the panel fills the panel and shows it. Without popup
// ticket mode no panel is made when `withPanel` is false.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "client/orders/quote_side.h"
#include "client/orders/ui/quick_order_panel_view.h"
#include "client/orders/ui/quotes_board_view.h"

class QObject;

namespace vk {

class GlobalHotKey;

struct QuoteSideWidgets {
  QuotesBoardView* board = nullptr;
  QuickOrderPanelView* panel = nullptr;  // null in popup ticket mode
  GlobalHotKey* orderHotKey = nullptr;   // popup ticket mode with OrderHotKey set, when it could be had
};

struct QuoteSideHooks {
  std::function<void()> showPanel;                        // the view switches its upper area to the panel
  std::function<void(const std::string&)> settings;       // custom contract settings page ("" : none selected)
  std::function<bool(const std::string&)> removeContract; // true when the contract left the custom list
  std::function<void()> focusView;
  std::function<void(const OrderOpening&)> openTicket;    // the order ticket (popup ticket mode)
  QuickOrderPanel::Hooks panel;
};

// Makes the widgets (children of `parent`) and binds them.
QuoteSideWidgets MakeQuoteSideWidgets(QuoteSide& side, QuoteSideHooks hooks, QWidget* parent);

}  // namespace vk
