// The conditional-order page end to end: its rules over the real request
// worker and Netmid against an in-process simulated broker on loopback. An
// order filed from the ticket (the contract loaded with its trading code
// and quantities), listed, paused, activated, modified and deleted from the
// list, each reply landing on its row; the broker's refusal of a fired
// order reported as an alert.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "client/conditional/cond_order_page.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/requests/requests.h"
#include "client/orders/orders_e2e_support.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "simbroker/test_client.h"
#include "simbroker/trading.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"
#include "protocol/functions.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using C = CondOrderInfo;
using Page = CondOrderPage;

class CondOrderPageEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "res");
    SetDataRoot(root_.string());
    SetPrompts(&prompts_);
    shell::AppSettings() = shell::Settings{};
    password_ = sim::test::RandomPassword();
    fixture_ = std::make_unique<::vk::testing::BrokerLink>("[account 10001]\npassword = " + password_ + "\n");
    std::string error;
    ASSERT_TRUE(fixture_->Start("10001", password_, error)) << error;
    ASSERT_NO_FATAL_FAILURE(testing_support::LogInAndLoadTables(fixture_->broker()));
    std::lock_guard lock(CondOrderListMutex());
    CondOrderList().clear();
  }
  void TearDown() override {
    fixture_->Stop();
    SetPrompts(nullptr);
  }

  void Pin(const std::string& code, sim::PriceM last) {
    ASSERT_TRUE(sim::test::PinQuote(fixture_->broker(), code, last));
  }
  static std::string Text(sim::PriceM p) { return sim::FormatPrice(p, 0); }

  // Runs a page action and hands the page every completion it causes.
  void Act(const std::function<void()>& action) {
    action();
    window_.PumpUntil([] { return !IsBatchHeld(); }, 10s);
    for (int i = 0; i < 200 && IsBatchHeld(); ++i) std::this_thread::sleep_for(5ms);
    window_.ProcessPending();
  }
  int RowOf(const std::string& no) const {
    for (size_t r = 0; r < rows_.size(); ++r)
      if (rows_.cell(r, 0) == no) return static_cast<int>(r);
    return -1;
  }
  std::string Cell(const std::string& no, int column) const {
    int r = RowOf(no);
    return r < 0 ? "(no row)" : rows_.cell(static_cast<size_t>(r), column);
  }

  ::vk::testing::TempDir root_{"vk_condpage_e2e"};
  std::string password_;
  std::unique_ptr<::vk::testing::BrokerLink> fixture_;
  RecordingPrompts prompts_;
  views::ListRows rows_{Page::Columns()};
  QueueMessageTarget window_{[this](unsigned m, uintptr_t, intptr_t lp) -> intptr_t {
    if (m == kWmRequestDone && lp) page_.OnCompletion(*reinterpret_cast<RequestSlot*>(lp));
    return 0;
  }};
  Page page_{rows_, &window_, nullptr, false};
  std::vector<std::pair<std::string, int>> alerts_;
};

TEST_F(CondOrderPageEndToEnd, FileListPauseActivateModifyAndDeleteFromThePage) {
  page_.alert = [this](const std::string& text, int kind) { alerts_.push_back({text, kind}); };
  const std::string meal = "m2705";
  sim::PriceM level = 0, tick = 0;
  fixture_->broker().WithTrading([&](sim::TradingCore& t) {
    int idx = t.FindContract(meal);
    level = t.QuoteOf(idx).preSettle;
    tick = t.ProductOf(idx).tick;
  });
  Pin(meal, level);

  // The list starts empty: the first refresh request queries quietly.
  Act([&] { page_.OnRefreshRequest(); });
  EXPECT_TRUE(alerts_.empty()) << GbkToUtf8(alerts_.empty() ? "" : alerts_[0].first);
  EXPECT_EQ(rows_.size(), 0u);

  // Filed from the ticket: sell 2 lots when the last price falls to 10
  // ticks below today's level (far from the market: it waits).
  page_.SetSide(Page::kSell);
  Act([&] { page_.TypeContract("M2705"); });
  ASSERT_FALSE(page_.codeEntries().empty());
  EXPECT_EQ(page_.selectedCode(), 0);
  EXPECT_NE(page_.availableText().find(GBK("可开:")), std::string::npos) << "the quantities came back";
  EXPECT_EQ(page_.availableText().rfind(GBK("可用:"), 0), 0u) << GbkToUtf8(page_.availableText());
  page_.SetQuantity("2");
  page_.SetPrice(Text(level - 11 * tick));
  page_.SetTrigger(Text(level - 10 * tick));
  Act([&] { page_.Submit(); });
  ASSERT_TRUE(alerts_.empty()) << GbkToUtf8(alerts_[0].first);
  ASSERT_EQ(rows_.size(), 1u);
  const std::string no = rows_.cell(0, 0);
  EXPECT_EQ(Cell(no, 1), GBK("激活"));
  EXPECT_EQ(Cell(no, 5), GBK("卖"));
  EXPECT_EQ(Cell(no, 9), "2");
  EXPECT_EQ(Cell(no, 16), "<=" + Text(level - 10 * tick));
  EXPECT_EQ(page_.contractText(), "") << "the ticket is cleared once sent";

  // A second order, then the list from the broker.
  page_.SetSide(Page::kBuy);
  Act([&] { page_.TypeContract(meal); });
  page_.SetQuantity("1");
  page_.SetPrice(Text(level + 11 * tick));
  page_.SetTrigger(Text(level + 10 * tick));
  Act([&] { page_.Submit(); });
  ASSERT_EQ(rows_.size(), 2u);
  const std::string second = rows_.cell(1, 0);
  EXPECT_EQ(Cell(second, 16), ">=" + Text(level + 10 * tick));
  Act([&] { page_.Query(); });
  EXPECT_TRUE(page_.loaded());
  ASSERT_EQ(rows_.size(), 2u);
  page_.HeaderClicked(0);
  page_.HeaderClicked(0);
  EXPECT_EQ(rows_.cell(0, 0), second) << "descending by number";

  // Pause, pause again (nothing sent), activate.
  prompts_.answers = {kAnswerYes};
  Act([&] { page_.MenuPause(RowOf(no)); });
  EXPECT_EQ(Cell(no, 1), GBK("暂停"));
  prompts_.answers = {kAnswerYes};
  Act([&] { page_.MenuPause(RowOf(no)); });
  EXPECT_EQ(Cell(no, 1), GBK("暂停"));
  prompts_.answers = {kAnswerYes};
  Act([&] { page_.MenuActivate(RowOf(no)); });
  EXPECT_EQ(Cell(no, 1), GBK("激活"));
  EXPECT_EQ(Cell(second, 1), GBK("激活")) << "the other row untouched";

  // Modify the first: a new price.
  Act([&] { page_.DoubleClick(RowOf(no)); });
  ASSERT_TRUE(page_.modifyMode());
  page_.SetPrice(Text(level - 12 * tick));
  Act([&] { page_.Submit(); });
  EXPECT_EQ(Cell(no, 8), Text(level - 12 * tick));
  EXPECT_EQ(Cell(no, 16), "<=" + Text(level - 10 * tick));

  // Delete: gone from the list, kept as deleted by the broker.
  prompts_.answers = {kAnswerYes};
  Act([&] { page_.MenuDelete(RowOf(second)); });
  EXPECT_EQ(RowOf(second), -1);
  page_.SetShowDeleted(true);
  EXPECT_EQ(Cell(second, 1), GBK("删除"));
  Act([&] { page_.Query(); });
  EXPECT_EQ(Cell(second, 1), GBK("删除")) << "the broker lists it as deleted";
  EXPECT_TRUE(alerts_.empty()) << GbkToUtf8(alerts_.empty() ? "" : alerts_[0].first);

  // Through the trigger: the first fires; a pause is refused by the broker.
  Pin(meal, level - 11 * tick);
  Act([&] { page_.Query(); });
  EXPECT_NE(Cell(no, 2), "") << "the order number of the placed order";
  prompts_.answers = {kAnswerYes};
  Act([&] { page_.MenuPause(RowOf(no)); });
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].first.rfind(GBK("修改条件单状态时，出错："), 0), 0u) << GbkToUtf8(alerts_[0].first);
  EXPECT_EQ(alerts_[0].second, 3);
  EXPECT_EQ(Cell(no, 1), GBK("激活"));
}

}  // namespace
}  // namespace vk
