/*
 * Builds the quotes board view for one quote side and, outside popup ticket mode, the quick-order
 * panel view, wiring the side's callbacks to both in each direction. In popup ticket mode it may
 * instead register the global order hot key. The lambdas hold `side` by reference, so the side
 * must outlive the widgets.
 */
#include "client/orders/ui/quote_side_widgets.h"

#include "client/shell/alerts.h"
#include "client/shell/settings.h"
#include "client/shell/ui/global_hot_key.h"

namespace vk {

QuoteSideWidgets MakeQuoteSideWidgets(QuoteSide& side, QuoteSideHooks hooks, QWidget* parent) {
  QuoteSideWidgets w;
  QuotesBoardView::Callbacks board;
  board.openOrder = [&side](const QuotesBoard::OrderRequest& r) {
    side.OpenOrder(OrderOpening{r.contract, r.price, r.lots, r.buySell});
  };
  board.alert = [](const std::string& text) { shell::RaiseAlert(text, 3); };
  board.busyText = [] {
    std::string text;
    return IsLinkBusy(text) ? text : std::string();
  };
  board.settings = hooks.settings;
  // Without a removeContract hook the board gets no remove callback. With one, the side hears of
  // the deletion only when the hook reports that the contract left the list.
  if (hooks.removeContract) {
    board.remove = [&side, remove = hooks.removeContract](const std::string& contract) {
      if (remove(contract)) side.ContractDeleted();
    };
  }
  board.focusView = hooks.focusView;
  w.board = new QuotesBoardView(side.board(), std::move(board), parent);
  QuotesBoardModel* model = w.board->model();
  side.boardRebuilt = [model](const std::vector<std::string>& rows) { model->Rebuild(rows); };
  model->SetFrameFlush([&side] { return side.FlushBoard(); });
  side.boardTicked = [model] { model->Ticked(); };

  side.openTicket = hooks.openTicket;
  if (!side.popupTicketMode()) {
    w.panel = new QuickOrderPanelView(side.table(), std::move(hooks.panel), parent);
    // An opening that names only a contract fills just the contract; any other opening fills the
    // whole order. The view is then refreshed and focused, because the rules were changed from
    // outside.
    side.openInPanel = [panel = w.panel, show = hooks.showPanel](const OrderOpening& o) {
      if (show) show();
      if (o.contractAlone) {
        panel->panel().OpenContract(o.contract);
      } else {
        panel->panel().OpenOrder(o.contract, o.price, o.lots, o.buySell);
      }
      panel->Refresh();
      panel->FocusCurrent();
    };
  } else if (QuoteSide::WantsOrderHotKey(true, shell::AppSettings())) {
    // An empty buy ticket from anywhere on the desktop.
    auto* key = new GlobalHotKey(parent);
    if (key->Register(shell::AppSettings().OrderHotKey, shell::AppSettings().OrderHotKeyMask)) {
      QObject::connect(key, &GlobalHotKey::activated, parent, [&side] { side.OpenOrder(OrderOpening{}); });
      w.orderHotKey = key;
    } else {
      // When the key cannot be registered it is deleted, and orderHotKey stays null.
      delete key;
    }
  }
  return w;
}

}  // namespace vk
