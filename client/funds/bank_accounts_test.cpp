/*
 * Runs both account queries against scripted fake middleware, with one request worker for the
 * whole suite. It checks that rows fill the stores and that each failure produces its text: no
 * data, refusal, link error and a busy link.
 */
#include "client/funds/bank_accounts.h"

#include <gtest/gtest.h>

#include "client/link/fake_middleware.h"
#include "client/link/request_worker.h"
#include "platform/gbk.h"

namespace vk {
namespace {

class BankAccountsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }
  FakeMiddleware fake_;
};

TEST_F(BankAccountsTest, RowsFillTheStores) {
  // A header answer comes first, then one row. " 01 " checks trimming, and the unused fifth field
  // "z" is still kept.
  fake_.Script({{0, "A|||Y|1|ok|"}, {0, "A|||x| 01 |" + GBK("工行") + "|6222|RMB|z|"}});
  std::string message;
  ASSERT_EQ(QueryBankAccounts(message), 1) << message;
  ASSERT_EQ(BankAccounts().size(), 1u);
  EXPECT_EQ(BankAccounts()[0].f, (std::array<std::string, 5>{"01", GBK("工行"), "6222", "RMB", "z"}));

  fake_.Script({{0, "A|||Y|1|"}, {0, "A|||800|01|" + GBK("工行") + "|6222|" + GBK("北京分行") + "|"}});
  ASSERT_EQ(QueryWithdrawalAccounts(message), 1) << message;
  ASSERT_EQ(WithdrawalAccounts().size(), 1u);
  EXPECT_EQ(WithdrawalAccounts()[0].f[0], "800");
  EXPECT_EQ(WithdrawalAccounts()[0].f[4], GBK("北京分行"));
}

TEST_F(BankAccountsTest, FailureTexts) {
  // `which` picks the query: 0 for bank accounts, 1 for withdrawal accounts. The scripts give no
  // rows, a refusal carrying "x", and link error 3.
  struct Case { int which; std::vector<FakeAnswer> script; std::string want; } cases[] = {
      {0, {{0, "A|||Y|0|"}}, GBK("查询银行帐号时，没有数据！")},
      {0, {{0, "A|||N|1|x|"}}, GBK("查询银行帐号时，发生错误：x")},
      {1, {{0, "A|||Y|0|"}}, GBK("查询预约出金帐号时，没有数据！")},
      {1, {{3, ""}}, GBK("查询预约出金账号时，发生错误：fake error 3")},
  };
  for (const auto& c : cases) {
    fake_.Script(c.script);
    std::string message;
    EXPECT_EQ(c.which == 0 ? QueryBankAccounts(message) : QueryWithdrawalAccounts(message), 0);
    EXPECT_EQ(message, c.want);
  }
  BankAccounts().push_back({});
  // A held batch makes the query fail before sending. The message combines this query's label with
  // the held one's.
  RequestSlot* held = AcquireRequestBatch(GBK("查询持仓"), 1);
  std::string message;
  EXPECT_EQ(QueryWithdrawalAccounts(message), 0);
  EXPECT_EQ(message, GBK("预约出金账号查询时，通讯忙：正在查询持仓"));
  ASSERT_NE(held, nullptr);
  // Releasing the batch lets later tests start their requests.
  ReleaseRequestBatch();
}

}  // namespace
}  // namespace vk
