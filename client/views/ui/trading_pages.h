// The pages on the trading view's tabs. Until each page has its own screen
// it is a placeholder: the list pages show their list (columns and layout
// memory as the page will have them) without rows and with "查询" disabled;
// the shortcut tab lists the product shortcut keys; the others name the
// page.
#pragma once

#include <QWidget>

#include "client/views/page_frame.h"

namespace vk {

QWidget* CreateTradingPage(views::TradingTab tab, QWidget* parent);

}  // namespace vk
