/*
 * Holds the column tables of the trading view's five lists. Each is a function-local static, built
 * on the first call and returned by reference, so all callers share one table. An entry gives the
 * GBK heading, default width (0 hides it), alignment and sort kind.
 */
#include "client/views/page_columns.h"

#include "platform/gbk.h"

namespace vk::views {

namespace {
// Single-letter aliases keep each entry short: L/R for alignment; N, T and X for number, text and
// no sort.
constexpr ColumnAlign L = ColumnAlign::kLeft;
constexpr ColumnAlign R = ColumnAlign::kRight;
constexpr SortAs N = SortAs::kNumber;
constexpr SortAs T = SortAs::kText;
constexpr SortAs X = SortAs::kNone;
}  // namespace

const std::vector<ColumnSpec>& OrdersColumns() {
  // An entry's position is its column index. OrdersPage's kOpenCloseColumn 4 and
  // kStatusLetterColumn 18, and the test's columns 6 and 8, rely on this order. The hidden last
  // column holds the status letter and does not sort.
  static const std::vector<ColumnSpec> columns = {
      {GBK("委托号"), 64, L, N},   {GBK("合约"), 64, L, T},     {GBK("委托状态"), 64, L, T},
      {GBK("买卖"), 40, L, T},     {GBK("开平"), 40, L, T},     {GBK("委托价格"), 64, R, N},
      {GBK("委托手数"), 64, R, N}, {GBK("成交均价"), 64, R, N}, {GBK("成交手数"), 64, R, N},
      {GBK("交易编码"), 64, L, T}, {GBK("交易所"), 48, L, T},   {GBK("席位号"), 64, L, T},
      {GBK("系统号"), 64, L, N},   {GBK("委托时间"), 64, L, T}, {GBK("申报时间"), 64, L, T},
      {GBK("撤单时间"), 64, L, T}, {GBK("投保"), 40, L, T},     {GBK("备注"), 120, L, T},
      {GBK("委托状态标志"), 0, L, X},
  };
  return columns;
}

const std::vector<ColumnSpec>& TradesColumns() {
  static const std::vector<ColumnSpec> columns = {
      {GBK("委托号"), 64, L, N},   {GBK("合约"), 64, L, T},     {GBK("投保"), 40, L, T},
      {GBK("买卖"), 40, L, T},     {GBK("开平"), 40, L, T},     {GBK("成交价格"), 64, R, N},
      {GBK("成交手数"), 64, R, N}, {GBK("交易编码"), 64, L, T}, {GBK("交易所"), 48, L, T},
      {GBK("席位号"), 64, L, T},   {GBK("系统号"), 64, L, N},   {GBK("成交号"), 64, L, N},
      {GBK("成交时间"), 64, L, T}, {GBK("交割期"), 0, L, T},
  };
  return columns;
}

const std::vector<ColumnSpec>& PositionsColumns() {
  // Three hidden columns: 交割期, which sorts as text, and the two flag columns, which do not sort.
  static const std::vector<ColumnSpec> columns = {
      {GBK("交易所"), 48, L, T},   {GBK("合约"), 64, L, T},       {GBK("昨买"), 48, R, N},
      {GBK("今买"), 48, R, N},     {GBK("昨卖"), 48, R, N},       {GBK("今卖"), 48, R, N},
      {GBK("持仓均价"), 64, R, N}, {GBK("开仓均价"), 64, R, N},   {GBK("最新价"), 64, R, N},
      {GBK("浮动盈亏"), 64, R, N}, {GBK("交易编码"), 64, L, T},   {GBK("交易所代码"), 80, L, T},
      {GBK("席位号"), 48, L, T},   {GBK("交割期"), 0, L, T},      {GBK("投保"), 40, L, T},
      {GBK("买卖标志"), 0, L, X},  {GBK("投保标志"), 0, L, X},
  };
  return columns;
}

const std::vector<ColumnSpec>& ContractsColumns() {
  static const std::vector<ColumnSpec> columns = {
      {GBK("合约号"), 64, L, T},     {GBK("合约名称"), 64, L, T},   {GBK("每手数量"), 64, R, N},
      {GBK("交易所代码"), 80, L, T}, {GBK("交易所名称"), 80, L, T}, {GBK("交割期"), 64, L, T},
  };
  return columns;
}

const std::vector<ColumnSpec>& ShortcutColumns() {
  static const std::vector<ColumnSpec> columns = {
      {GBK("快捷键"), 56, L, T}, {GBK("快捷方式"), 80, L, T}, {GBK("快捷名称"), 80, L, T},
  };
  return columns;
}

}  // namespace vk::views
