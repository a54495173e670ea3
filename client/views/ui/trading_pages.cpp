/*
 * Builds the widget for each tab of the trading view. CreateTradingPage first looks for a maker
 * installed through SetTradingPageMaker. Without one it falls back to a built-in page class, and
 * for tabs with neither it shows a page that only names the tab. The maker map is a single
 * process-wide table shared by both functions, so a maker only takes effect for pages created
 * after it is installed.
 */
#include "client/views/ui/trading_pages.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <map>

#include "client/link/ui/qt_text.h"
#include "client/shell/local_files.h"
#include "client/requests/session.h"
#include "client/views/page_columns.h"
#include "client/views/page_hooks.h"
#include "client/views/ui/account_pages.h"
#include "client/views/ui/list_page.h"
#include "client/views/ui/orders_page_view.h"

namespace vk {

namespace {

// A list page whose requests are not there yet: no rows, "查询" disabled.
class PendingListPage : public ListPage {
 public:
  PendingListPage(const std::vector<views::ColumnSpec>& columns, shell::QueryListId list, QWidget* parent)
      : ListPage(columns, list, parent) {
    AddButton(QStringLiteral("查询"))->setEnabled(false);
  }
};

// "&6快捷键": the product shortcut keys, rewritten from the table every time
// the tab is chosen, the first row selected.
class ShortcutListPage : public ListPage {
 public:
  explicit ShortcutListPage(QWidget* parent) : ListPage(views::ShortcutColumns(), std::nullopt, parent) {}

  // Rows are rebuilt from ShortcutKeyStore on every selection, so the list shows the store as it
  // is at that moment. Each row's id is the key's position in the store, and its cells are
  // keyText, shortcut and name. Row 0 is selected only when rows exist, because an empty model has
  // no valid index (0, 0).
  void OnTabSelected() override {
    std::vector<views::ListRow> rows;
    const shell::ShortcutKeys& keys = shell::ShortcutKeyStore();
    for (size_t i = 0; i < keys.size(); ++i) rows.push_back({i, {keys[i].keyText, keys[i].shortcut, keys[i].name}});
    this->rows().Reset(std::move(rows));
    if (this->rows().size() > 0) list()->setCurrentIndex(model()->index(0, 0));
  }

 protected:
  // A double-click inside the selected row opens an order for the key's
  // contract (its 快捷方式).
  void OnRowDoubleClicked(int row, int) override {
    // The page ignores a double-click on no row (row < 0), on a row other than the current one, or
    // when no openOrder hook is installed. Column 1 holds the shortcut cell, and an empty cell
    // opens nothing.
    if (row < 0 || row != list()->currentIndex().row() || !views::PageHooks().openOrder) return;
    const std::string& contract = rows().cell(static_cast<size_t>(row), 1);
    if (!contract.empty()) views::PageHooks().openOrder(contract);
  }
};

std::map<views::TradingTab, TradingPageMaker>& Makers() {
  // As a function-local static, the map is created on first use, so installing a maker does not
  // depend on the order in which static objects are initialised.
  static std::map<views::TradingTab, TradingPageMaker> makers;
  return makers;
}

QWidget* NamedPage(views::TradingTab tab, QWidget* parent) {
  auto* page = new QWidget(parent);
  QString name = FromGbk(views::TradingTabText(tab));
  // Every '&' is dropped so the name shows without the tab text's marks.
  name.remove(QLatin1Char('&'));
  auto* label = new QLabel(name, page);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  // Disabled, so the label is drawn greyed as a placeholder.
  label->setEnabled(false);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(label);
  return page;
}

}  // namespace

void SetTradingPageMaker(views::TradingTab tab, TradingPageMaker maker) {
  if (maker) {
    // Installing a maker for a tab that already has one replaces it.
    Makers()[tab] = std::move(maker);
  } else {
    // Removing the maker sends the tab back to its built-in page or the named placeholder.
    Makers().erase(tab);
  }
}

QWidget* CreateTradingPage(views::TradingTab tab, QWidget* parent) {
  using views::TradingTab;
  auto made = Makers().find(tab);
  // An installed maker wins over the built-in page for any tab, including the tabs handled by the
  // switch below.
  if (made != Makers().end()) return made->second(parent);
  switch (tab) {
    case TradingTab::kOrders: return new OrdersPageView(parent);
    case TradingTab::kTrades: return new TradesPageView(parent);
    case TradingTab::kPositions: return new PositionsPageView(parent);
    // The funds layout is chosen from the session's back-office version when the page is created.
    case TradingTab::kFunds: return new FundsPageView(views::CompactFundsLayout(Session().backOfficeVersion), parent);
    case TradingTab::kContracts: return new ContractsPageView(parent);
    case TradingTab::kShortcuts: return new ShortcutListPage(parent);
    case TradingTab::kStopOrders:
    // Stop orders and related orders have no built-in page here; without a maker they end at
    // NamedPage.
    case TradingTab::kRelatedOrders: break;
  }
  return NamedPage(tab, parent);
}

}  // namespace vk
