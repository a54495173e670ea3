// The pages on the trading view's tabs: the trades, positions, funds and
// contracts pages (account_pages.h) and the shortcut list. A page whose
// screen is not there yet is a placeholder: a list page shows its list
// (columns and layout memory as the page will have them) without rows and
// with "查询" disabled; the others name the page.
#pragma once

#include <QWidget>

#include "client/views/page_frame.h"

namespace vk {

QWidget* CreateTradingPage(views::TradingTab tab, QWidget* parent);

// A page whose screen lives outside client/views (the stop-order page needs
// the stop-order requests of client/orders): its maker, installed before the
// trading view is built; CreateTradingPage uses it for that tab. A null
// maker removes it.
using TradingPageMaker = std::function<QWidget*(QWidget* parent)>;
void SetTradingPageMaker(views::TradingTab tab, TradingPageMaker maker);
}  // namespace vk
