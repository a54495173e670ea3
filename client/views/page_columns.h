// The column tables of the trading view's lists: heading, default width
// (0 = hidden), alignment and how the column sorts. The number of columns
// of each list is the size of its section in the list layout file.
#pragma once

#include <vector>

#include "client/views/list_columns.h"

namespace vk::views {

const std::vector<ColumnSpec>& OrdersColumns();     // 19
const std::vector<ColumnSpec>& TradesColumns();     // 14
const std::vector<ColumnSpec>& PositionsColumns();  // 17, headings 2 and 4 "昨买"/"昨卖" at first
const std::vector<ColumnSpec>& ContractsColumns();  // 6
const std::vector<ColumnSpec>& ShortcutColumns();   // 3, no layout memory

}  // namespace vk::views
