// An order report (15002) applied to a day of 10,000 orders, beside the bare
// parse of the same push:
//   - ParseOrderReport: the pushed record into an OrderInfo, nothing else;
//   - OrderReportIntoListAndPage: the same kind of push through the order
//     engine: parsed, merged into OrderList (the order found through the
//     index), and the orders page's one row rewritten; the alert goes to a
//     counter (the alert center's log file and sound are not the engine's).
// Each iteration takes the next order of the 10,000 and alternates its
// state, so every merge really changes its row. The run aborts when a
// report does not reach its row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/orders/order_engine.h"
#include "client/requests/trading_records.h"
#include "client/views/list_rows.h"
#include "client/views/orders_page.h"
#include "client/views/page_columns.h"
#include "protocol/flags.h"
#include "protocol/functions.h"

namespace {

constexpr size_t kOrders = 10000;

std::string OrderNo(size_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08zu", 10000000 + i);
  return buf;
}

// A 15002 record for order i: status p with `remaining` lots unfilled.
std::string Report(size_t i, int remaining) {
  std::vector<std::string> f(41);
  f[1] = "A";
  f[4] = std::to_string(vk::kPushOrderReport);
  f[6] = "svelkora";
  f[7] = "80001234";
  f[9] = OrderNo(i);
  f[10] = "SHFE";
  f[11] = "SHFE-name";
  f[12] = "cu2702";
  f[13] = "cu-name";
  f[14] = "p";
  f[15] = vk::OrderStatusName("p");
  f[16] = "0";
  f[17] = vk::BuySellText("0");
  f[18] = "0";
  f[19] = vk::OpenCloseText("0");
  f[20] = "0";
  f[21] = vk::HedgeText("0");
  f[22] = "10";
  f[23] = "70010";
  f[24] = std::to_string(10 - remaining);
  f[25] = "70010";
  f[26] = std::to_string(remaining);
  f[27] = "S" + OrderNo(i);
  f[28] = "8112345678";
  f[29] = "80001234";
  f[30] = "09:30:01";
  f[31] = "09:30:01";
  f[32] = "20261214";
  f[36] = "0001";
  f[39] = "000000000002";
  std::string r;
  for (size_t k = 1; k < f.size(); ++k) r += f[k] + "|";
  return r;
}

void ParseOrderReport(benchmark::State& state) {
  const std::string record = Report(4321, 3);
  for (auto _ : state) {
    vk::OrderInfo o = vk::OrderEngine::OrderFromReport(record, false);
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(ParseOrderReport);

void OrderReportIntoListAndPage(benchmark::State& state) {
  auto& orders = vk::OrderList();
  orders.clear();
  for (size_t i = 0; i < kOrders; ++i) {
    vk::OrderInfo o = vk::OrderEngine::OrderFromReport(Report(i, 10), false);
    o.f[vk::OrderInfo::kStatus] = "a";
    o.f[vk::OrderInfo::kFilledLots] = "0";
    o.f[vk::OrderInfo::kUpdateStamp] = "000000000001";
    orders.push_back(o);
  }
  vk::views::ListRows rows(vk::views::OrdersColumns());
  vk::views::OrdersPage page(rows, nullptr, false, false);
  page.Redraw();
  if (rows.size() != kOrders) {
    state.SkipWithError("the page does not show every order");
    return;
  }
  std::vector<std::string> reports[2];
  for (size_t i = 0; i < kOrders; ++i) {
    reports[0].push_back(Report(i, 3));
    reports[1].push_back(Report(i, 4));
  }
  size_t alerts = 0;
  vk::OrderEngine engine;
  engine.hooks().alert = [&](const std::string&, int) { ++alerts; };

  size_t n = 0;
  for (auto _ : state) {
    const size_t i = n % kOrders;
    const int variant = static_cast<int>((n / kOrders) % 2);
    engine.OnPushedRecord(reports[variant][i]);
    ++n;
  }
  // Every report reached its order and its row.
  const size_t last = (n - 1) % kOrders;
  const std::string filled = (n - 1) / kOrders % 2 ? "6" : "7";
  if (alerts != n || orders[last].f[vk::OrderInfo::kFilledLots] != filled || rows.cell(last, 8) != filled)
    state.SkipWithError("a report did not reach its row");
  state.counters["orders"] = static_cast<double>(orders.size());
}
BENCHMARK(OrderReportIntoListAndPage);

}  // namespace

BENCHMARK_MAIN();
