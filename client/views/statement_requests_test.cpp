/*
 * Drives the statement, confirmation and notice requests against a scripted fake middleware. The
 * request worker thread is started once for the whole suite, and each test collects its log lines
 * through the log sink. Each scripted answer pairs a status with a reply text. The checks cover
 * the returned flag, the message text, the request fields sent and what reached the log.
 */
#include "client/views/statement_requests.h"

#include <gtest/gtest.h>

#include "client/link/fake_middleware.h"
#include "client/link/request_worker.h"
#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "platform/gbk.h"

namespace vk {
namespace {

class StatementRequestsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }
  void SetUp() override {
    SetLogSink([this](std::string_view l) { log_.emplace_back(l); });
  }
  void TearDown() override { SetLogSink(nullptr); }
  FakeMiddleware fake_;
  std::vector<std::string> log_;
};

TEST_F(StatementRequestsTest, StatementLinesAreKeptAsReceived) {
  // A header reply followed by two rows; the leading and trailing spaces of the second row must
  // survive into StatementLines.
  fake_.Script({{0, "A|||Y|2|"}, {0, "A|||  " + GBK("客户号：800") + "  |"}, {0, "A|||<Center>|"}});
  std::string message;
  ASSERT_EQ(QueryStatement("2", message), 1) << message;
  EXPECT_EQ(StatementLines(), (std::vector<std::string>{"  " + GBK("客户号：800") + "  ", "<Center>"}));
  EXPECT_EQ(GetField(fake_.Calls()[0].request, 9), "2");

  // A no-data answer returns 0 with the no-data text and leaves the list empty, which shows the
  // clear before each run.
  fake_.Script({{0, "A|||Y|0|"}});
  EXPECT_EQ(QueryStatement("1", message), 0);
  EXPECT_EQ(message, GBK("查询结算单时，没有数据！"));
  EXPECT_TRUE(StatementLines().empty());

  fake_.Script({{0, "A|||N|1|" + GBK("未生成") + "|"}});
  EXPECT_EQ(QueryStatement("1", message), 0);
  EXPECT_EQ(message, GBK("查询结算单时，发生错误：未生成")) << "a refusal uses the link-error wording";
  EXPECT_NE(std::find(log_.begin(), log_.end(), message), log_.end());
}

TEST_F(StatementRequestsTest, ConfirmationAndNotices) {
  // A nonzero status such as 9 yields the error wording with the fake's error text, while an N
  // reply yields the refusal wording with the reply's text.
  struct Case { FakeAnswer answer; int want; std::string message; } cases[] = {
      {{0, "A|||Y|"}, 1, ""},
      {{0, "A|||N|2|" + GBK("已确认") + "|"}, 0, GBK("确认结算单时，出错：已确认")},
      {{9, ""}, 0, GBK("确认结算单时，发生错误：fake error 9")},
  };
  for (const auto& c : cases) {
    fake_.Script({c.answer});
    std::string message;
    EXPECT_EQ(ConfirmStatement(message), c.want);
    EXPECT_EQ(message, c.message);
  }
  EXPECT_EQ(FindSeparator(fake_.Calls()[0].request, '|', 9), -1) << "header only";

  // The notice keeps its embedded newlines, the empty line included.
  fake_.Script({{0, "A|||Y|" + GBK("第一行\n\n第三行") + "|"}});
  std::string text, message;
  ASSERT_EQ(QueryNotices(text, message), 1);
  EXPECT_EQ(text, GBK("第一行\n\n第三行"));
  fake_.Script({{0, "A|||N|1|" + GBK("无通知") + "|"}});
  EXPECT_EQ(QueryNotices(text, message), 0);
  EXPECT_EQ(message, GBK("查询重要通知时，出错：无通知"));
}

}  // namespace
}  // namespace vk
