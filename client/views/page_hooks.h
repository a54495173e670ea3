// What the account pages ask of the windows around them. The pages live in
// client/views and know nothing of the tickets, the order engine or the
// trading view; those install the hooks here when they are created (a hook
// not installed makes its action do nothing). Every hook is called on the
// user-interface thread. Texts are GBK.
#pragma once

#include <functional>
#include <string>

#include "client/requests/trading_records.h"

namespace vk::views {

// A stop-loss/take-profit order the trades page prepares for an opening
// order that has fills (the stop-order ticket opens with it in new mode).
struct StopOrderDraft {
  std::string openingOrderNo;
  std::string contract, tradeCode, buySell, openClose, hedge;
  std::string closeMethod, reverseTicks;  // of the contract's custom entry
  std::string openingLots;                // the opening order's lots
  std::string openingPrice;               // the fill price of the row
  std::string stopLossPrice, takeProfitPrice;
};

struct TradingPageHooks {
  // The close-position ticket for a copy of a position line (its long or
  // short lots already those to close) and the close-today flag.
  std::function<void(const PositionInfo& position, bool closeToday)> openCloseTicket;
  // An order for a contract, buy side preset: the order ticket in popup
  // ticket mode, else the quick-order panel.
  std::function<void(const std::string& contract)> openOrder;
  // The stop order tied to `openingOrderNo`, when the stop-order list has
  // one: its opening fill price becomes `fillPrice` and the stop-order
  // ticket opens in change mode, marked as having fills. False when the
  // list has none.
  std::function<bool(const std::string& openingOrderNo, const std::string& fillPrice)> changeStopOrder;
  // The stop-order ticket in new mode for a prepared record, marked as
  // having fills.
  std::function<void(const StopOrderDraft& draft)> newStopOrder;
  // With the stop-order feature a contract joins the custom contract list
  // through the stop-order settings editor (without it, through the
  // settings page's AddCustomContract). 1 added, 0 not.
  std::function<int(const std::string& contract)> addStopCustomContract;
  // The custom contract list changed (added, deleted or moved, from the
  // settings page's editors or the contracts page's menu; called by
  // NotifyCustomContractsChanged): the quotes board is rebuilt, at once
  // when the trading view is shown, else when it is shown next, and the
  // trading view shows its current tab again (the contracts page's custom
  // view).
  std::function<void()> customContractsChanged;
  // WM_USER+9 to the orders page: load the orders once.
  std::function<void()> loadOrdersOnce;
  // The orders page's "查询" (the parked-order page after a send-all).
  std::function<void()> queryOrders;
  // Popup ticket mode: the cancel/price-change ticket for a copy of an
  // order of the orders page.
  std::function<void(const OrderInfo& order)> openCancelTicket;
  // The eighth tab ("&8查关联委托") shown and WM_USER+11 with the opening
  // order's number sent to the related-orders page.
  std::function<void(const std::string& openingOrderNo)> showRelatedOrders;
  // Message 1035 to the related-orders page: show the links of an opening
  // order (installed with that page; the trading view calls it once the
  // eighth tab is shown).
  std::function<void(const std::string& openingOrderNo)> relatedOrdersLinks;
  // The conditional-order page redraws its list from the conditional-order
  // store (after the related-orders page reloaded it).
  std::function<void()> refillCondOrders;
  // WM_USER+8 posted to the stop-order page after the orders page's first
  // load (it loads the stop orders once).
  std::function<void()> loadStopOrdersOnce;
  // WM_USER+10 posted to the conditional-order page once the stop-order
  // list is current (it fills its list, or loads it the first time).
  std::function<void()> refreshCondOrders;
};

// The process-wide hooks (user-interface thread).
TradingPageHooks& PageHooks();

}  // namespace vk::views
