/*
 * Shows the trade (fill) list in a list view, either one row per fill or in merged rows, and opens
 * stop orders from opening fills. The page listens to the order feed: TradeAdded adds one pushed
 * fill. Query starts an asynchronous trade query whose completion drops doubled fills and redraws
 * the whole view. In the merged modes, groups_ and groupOf_ hold the merged rows; Redraw rebuilds
 * them from the trade list and TradeAdded extends them, so group indexes serve as row keys. In
 * this file the shared trade list is touched only under TradeListMutex.
 */
#include "client/views/trades_page.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "client/link/request_worker.h"
#include "client/requests/requests.h"
#include "client/requests/session.h"
#include "client/shell/local_files.h"
#include "client/views/page_frame.h"
#include "platform/gbk.h"
#include "protocol/price.h"

namespace vk::views {

namespace {

using F = TradeInfo;

// Non-numeric or empty lots count as 0.
long WholeNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

const std::string& Dashes() {
  static const std::string d = "------";
  return d;
}

// Fills listed once: the key of a fill is its order number and trade number.
std::string FillKey(const TradeInfo& t) { return t.f[F::kOrderNo] + '\x1f' + t.f[F::kTradeNo]; }

// A fill listed twice (pushed while the query refilled the list) keeps its
// first place.
void DropDoubles(std::vector<TradeInfo>& list) {
  // Stable in-place compaction: a fill whose key was already seen is skipped, and the others move
  // down, so keys A, B, A, C leave A, B, C. The 0x1f separator in the key keeps order 12 with
  // trade 3 apart from order 1 with trade 23.
  std::unordered_set<std::string> seen;
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!seen.insert(FillKey(list[i])).second) continue;
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
}

}  // namespace

const std::vector<int>& TradesPage::ShownFields() {
  static const std::vector<int> fields = {F::kOrderNo,   F::kContract, F::kHedgeName, F::kBuySellName, F::kOpenCloseName,
                                          F::kPrice,     F::kLots,     F::kTradeCode, F::kExchange,    F::kSeat,
                                          F::kSystemNo,  F::kTradeNo,  F::kTradeTime, F::kDeliveryPeriod};
  return fields;
}

const std::string& TradesPage::HelpText() {
  return GBK(
      "查询成交：\n    双击成交列表(或右键)，可以修改止损止盈单。\n查询行情：\n    双击行情列表中的买入价栏，可做卖出下单；\n"
      "    双击行情列表中的卖出价栏，可做买入下单。\n    右键：可以增加或删除自选合约，或进入下单界面。\n");
}

// Registered with the feed for the page's whole life; the destructor removes it.
TradesPage::TradesPage(ListRows& rows, MessageTarget* window) : rows_(rows), window_(window) {
  AddOrderFeedListener(this);
}

TradesPage::~TradesPage() { RemoveOrderFeedListener(this); }

std::vector<std::string> TradesPage::Cells(const TradeInfo& t) const {
  std::vector<std::string> cells;
  cells.reserve(ShownFields().size());
  for (int f : ShownFields()) cells.push_back(t.f[static_cast<size_t>(f)]);
  return cells;
}

void TradesPage::Query() {
  // The query control stays disabled until the completion arrives, or is enabled again at once if
  // the request could not be started.
  if (setQueryEnabled) setQueryEnabled(false);
  std::string message;
  if (!QueryTrades(window_, kWmUser + 3, kQueryTag, message)) {
    if (setQueryEnabled) setQueryEnabled(true);
    ShowRequestNotStarted(message);
  }
}

void TradesPage::OnCompletion(const RequestSlot& slot) {
  auto enable = [this] {
    if (setQueryEnabled) setQueryEnabled(true);
  };
  // A failed request, or a completion with another tag, only re-enables the query; the success
  // action runs only for this page's own query.
  if (slot.status != 0 || slot.callerTag != kQueryTag) {
    HandlePageCompletion(slot, nullptr, enable);
    return;
  }
  HandlePageCompletion(
      slot,
      [this] {
        {
          // Fills pushed during the query can reach the list twice, so the doubles are dropped
          // before the redraw.
          std::lock_guard lock(TradeListMutex());
          DropDoubles(TradeList());
        }
        Redraw();
        if (PageHooks().loadOrdersOnce) PageHooks().loadOrdersOnce();
      },
      enable);
}

void TradesPage::SetViewMode(int mode) {
  // Any unknown mode falls back to the detail view.
  mode_ = mode == kMergeOrderPrice || mode == kMergePrice ? mode : kDetail;
  Redraw();
}

std::string TradesPage::GroupKey(const TradeInfo& t) const {
  std::string key;
  auto add = [&](int f) {
    key += t.f[static_cast<size_t>(f)];
    key += '\x1f';
  };
  // Merging by order and price joins the fills of one order at one price. The other merged mode
  // joins fills of the same contract, side, open/close and hedge at one price, across orders. The
  // 0x1f after each field keeps neighbouring fields from running together.
  if (mode_ == kMergeOrderPrice) {
    add(F::kOrderNo);
  } else {
    add(F::kContract);
    add(F::kBuySell);
    add(F::kOpenClose);
    add(F::kHedge);
  }
  add(F::kPrice);
  return key;
}

std::pair<size_t, bool> TradesPage::Merge(const TradeInfo& t) {
  const std::string key = GroupKey(t);
  auto it = groupOf_.find(key);
  if (it == groupOf_.end()) {
    groupOf_.emplace(key, groups_.size());
    groups_.push_back(t);
    return {groups_.size() - 1, true};
  }
  // Joining a group sums lots as whole numbers, so 2 and 3 give 5; each listed field the fill
  // disagrees on turns to dashes and stays dashed for later fills.
  TradeInfo& g = groups_[it->second];
  char lots[32];
  std::snprintf(lots, sizeof lots, "%ld", WholeNumber(g.f[F::kLots]) + WholeNumber(t.f[F::kLots]));
  g.f[F::kLots] = lots;
  auto blur = [&](int f) {
    auto& mine = g.f[static_cast<size_t>(f)];
    if (mine != t.f[static_cast<size_t>(f)]) mine = Dashes();
  };
  if (mode_ == kMergeOrderPrice) {
    blur(F::kTradeNo);
    blur(F::kTradeTime);
  } else {
    for (int f : {F::kOrderNo, F::kTradeCode, F::kSeat, F::kSystemNo, F::kTradeNo, F::kTradeTime}) blur(f);
  }
  return {it->second, false};
}

void TradesPage::Redraw() {
  std::vector<ListRow> rows;
  // Groups are rebuilt from scratch each time, so the row keys of a merged view are group indexes,
  // not trade list indexes.
  groups_.clear();
  groupOf_.clear();
  {
    std::lock_guard lock(TradeListMutex());
    const auto& list = TradeList();
    // Detail rows are keyed by their index in the trade list, so TradeAdded can append under the
    // same key.
    if (mode_ == kDetail) {
      rows.reserve(list.size());
      for (size_t i = 0; i < list.size(); ++i) rows.push_back({i, Cells(list[i])});
    } else {
      for (const auto& t : list) Merge(t);
    }
  }
  for (size_t i = 0; i < groups_.size(); ++i) rows.push_back({i, Cells(groups_[i])});
  rows_.Reset(std::move(rows));
}

void TradesPage::TradeAdded(size_t index) {
  TradeInfo trade;
  {
    std::lock_guard lock(TradeListMutex());
    // An index past the list is ignored; the trade is copied so that its cells are built outside
    // the lock.
    if (index >= TradeList().size()) return;
    trade = TradeList()[index];
  }
  if (mode_ == kDetail) {
    rows_.Append(index, Cells(trade));
    // Each new detail row scrolls the view to the end.
    if (scrollTo) scrollTo(rows_.size() - 1);
    return;
  }
  // A merged view changes the one row of the fill's group, or gains one.
  const auto [group, added] = Merge(trade);
  // A new group appends a row keyed by its group index, and a known group rewrites its row in
  // place.
  if (added) {
    rows_.Append(group, Cells(groups_[group]));
  } else {
    rows_.UpdateSource(group, Cells(groups_[group]));
  }
}

void TradesPage::HeaderClicked(int column) {
  // Sorting works only in the detail view; merged rows keep group order.
  if (mode_ == kDetail) rows_.HeaderClicked(column);
}

namespace {
// Column positions within ShownFields: order number 0, open/close name 4, price 5.
constexpr int kOrderNoColumn = 0;
constexpr int kOpenCloseColumn = 4;
constexpr int kPriceColumn = 5;

bool IsOpeningRow(const ListRows& rows, int row) {
  // Only a row whose open/close cell reads the opening text qualifies; rows out of range never do.
  return row >= 0 && static_cast<size_t>(row) < rows.size() && rows.cell(static_cast<size_t>(row), kOpenCloseColumn) == GBK("开仓");
}
}  // namespace

void TradesPage::DoubleClick(int row) {
  // Returns when the link is busy (after the alert), when the account lacks the stop-order
  // feature, or when the row is not an opening fill.
  if (AlertIfLinkBusy()) return;
  if (!Session().features.stopOrderFeature || !IsOpeningRow(rows_, row)) return;
  OpenStopOrder(row);
}

bool TradesPage::WantsPopup(int row) const { return Session().features.stopOrderFeature && IsOpeningRow(rows_, row); }

void TradesPage::PopupCommand(int row) {
  if (AlertIfLinkBusy()) return;
  // Only the range is checked here; the feature and opening-row tests sit in WantsPopup.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  OpenStopOrder(row);
}

void TradesPage::OpenStopOrder(int row) {
  const std::string orderNo = rows_.cell(static_cast<size_t>(row), kOrderNoColumn);
  const std::string price = rows_.cell(static_cast<size_t>(row), kPriceColumn);
  const TradingPageHooks& hooks = PageHooks();
  // The change hook gets the first chance with the order number and price; if it returns true the
  // row is handled and no new draft is made.
  if (hooks.changeStopOrder && hooks.changeStopOrder(orderNo, price)) return;
  std::vector<TradeInfo> trades;
  {
    std::lock_guard lock(TradeListMutex());
    // Only the first fill of the order is copied, which is the one PrepareStopOrder looks for.
    for (const auto& t : TradeList())
      if (t.f[F::kOrderNo] == orderNo) {
        trades.push_back(t);
        break;
      }
  }
  OrderInfo order;
  const bool haveOrder = FindOrder(orderNo, order) != 0;
  StopOrderDraft draft;
  // The opening order is passed only when FindOrder found it; without it the draft has no lots or
  // prices.
  if (!PrepareStopOrder(orderNo, price, trades, haveOrder ? &order : nullptr, draft)) return;
  if (hooks.newStopOrder) hooks.newStopOrder(draft);
}

bool PrepareStopOrder(const std::string& openingOrderNo, const std::string& fillPrice,
                      const std::vector<TradeInfo>& trades, const OrderInfo* openingOrder, StopOrderDraft& draft) {
  const TradeInfo* trade = nullptr;
  for (const auto& t : trades)
    if (t.f[F::kOrderNo] == openingOrderNo) {
      trade = &t;
      break;
    }
  // No fill of that order, no custom entry for its contract, or an entry with stops off (D) all
  // mean no draft.
  if (!trade) return false;
  const shell::CustomContractInfo* entry = nullptr;
  for (const auto& c : shell::CustomContractList())
    if (c.contract == trade->f[F::kContract]) {
      entry = &c;
      break;
    }
  if (!entry || entry->closeMethod == "D") return false;

  // Reset so that every field not set below is empty.
  draft = StopOrderDraft{};
  draft.openingOrderNo = openingOrderNo;
  draft.contract = trade->f[F::kContract];
  draft.tradeCode = trade->f[F::kTradeCode];
  draft.buySell = trade->f[F::kBuySell];
  draft.openClose = trade->f[F::kOpenClose];
  draft.hedge = trade->f[F::kHedge];
  draft.closeMethod = entry->closeMethod;
  draft.reverseTicks = entry->reverseTicks;
  if (!openingOrder) return true;  // lots, price and stop prices stay empty
  draft.openingLots = openingOrder->f[OrderInfo::kLots];
  draft.openingPrice = fillPrice;
  // Exact decimals: a contract with a fractional tick keeps its decimals,
  // whole-number prices come out as whole numbers.
  const Price p = Price::Parse(fillPrice);
  // A fill price below 1 keeps the lots and the opening price but gives no stop prices.
  if (p < Price::FromWhole(1)) return true;
  const Price loss = Price::Parse(entry->stopLossSpread), gain = Price::Parse(entry->takeProfitSpread);
  // Buy side "0" is long: a long fill at 3500 with spreads 20 and 50 gets a stop-loss of 3480 and
  // a take-profit of 3550, while a short one gets 3520 and 3450.
  const bool isLong = draft.buySell == "0";
  // A spread that reads as 0 gives 0 (no such price), never the fill price
  // itself: a stop at the fill price would fire at once.
  const Price stopLoss = loss.IsZero() ? Price() : isLong ? p - loss : p + loss;
  const Price takeProfit = gain.IsZero() ? Price() : isLong ? p + gain : p - gain;
  draft.stopLossPrice = PriceText(stopLoss.ToText(), draft.contract);
  draft.takeProfitPrice = PriceText(takeProfit.ToText(), draft.contract);
  return true;
}

}  // namespace vk::views
