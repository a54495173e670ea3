// The pages on the trading view's tabs: the trades, positions, funds and
// contracts pages (account_pages.h) and the shortcut list. A page whose
// screen is not there yet is a placeholder: a list page shows its list
// (columns and layout memory as the page will have them) without rows and
// with "查询" disabled; the others name the page.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "client/views/page_frame.h"

namespace vk {

QWidget* CreateTradingPage(views::TradingTab tab, QWidget* parent);

// "&6快捷键": a double-click inside the selected row hands the row's
// 快捷方式 (a contract code) to the trading view, which opens an order for it.
// Installed by the window that holds the trading view; null removes it.
void SetShortcutOrderHook(std::function<void(const std::string& contract)> hook);

}  // namespace vk
