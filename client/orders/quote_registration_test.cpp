/*
 * Checks the registration forms against a scripted fake middleware, with one real request worker
 * for the whole suite. ThreeForms reads fields 9 to 11 of each sent request, and Texts checks the
 * refusal, error and busy messages.
 */
#include "client/orders/quote_registration.h"

#include <gtest/gtest.h>

#include "client/link/fake_middleware.h"
#include "client/link/request_worker.h"
#include "client/link/message_record.h"
#include "platform/gbk.h"

namespace vk {
namespace {

class QuoteRegistrationTest : public ::testing::Test {
 protected:
  // The worker thread is shared by every test in the suite and stopped after the last one.
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }
  FakeMiddleware fake_;
};

TEST_F(QuoteRegistrationTest, ThreeForms) {
  fake_.Script({{0, "A|||Y|"}, {0, "A|||Y|"}, {0, "A|||Y|"}, {0, "A|||Y|"}});
  std::string message;
  ASSERT_EQ(RegisterOrderQuote("SHFE", "CU2701", message), 1);
  ASSERT_EQ(UnregisterOrderQuote("SHFE", "CU2701", message), 1);
  ASSERT_EQ(RegisterOrderQuoteList({{"SHFE", "CU2701"}, {"DCE", "M2705"}}, message), 1);
  ASSERT_EQ(RegisterOrderQuoteList({}, message), 1);
  auto calls = fake_.Calls();
  EXPECT_EQ(GetField(calls[0].request, 9), "SHFE,CU2701");
  EXPECT_EQ(GetField(calls[0].request, 10), "-2");
  EXPECT_EQ(GetField(calls[1].request, 10), "-3");
  EXPECT_EQ(GetField(calls[2].request, 9), "SHFE,CU2701;DCE,M2705;");
  EXPECT_EQ(GetField(calls[2].request, 10), "-1");
  EXPECT_EQ(GetField(calls[2].request, 11), "1");
  EXPECT_EQ(GetField(calls[3].request, 9), "") << "the exit form: an empty list";
}

TEST_F(QuoteRegistrationTest, Texts) {
  // The first scripted reply is a refusal ("N") carrying its text. The second fails with code 4,
  // so the error format is used instead of the refusal format.
  fake_.Script({{0, "A|||N|1|" + GBK("无此合约") + "|"}, {4, ""}});
  std::string message;
  EXPECT_EQ(RegisterOrderQuote("SHFE", "XX", message), 0);
  EXPECT_EQ(message, GBK("注册委托行情时，出错：无此合约"));
  EXPECT_EQ(RegisterOrderQuoteList({{"SHFE", "XX"}}, message), 0);
  EXPECT_EQ(message, GBK("注册委托行情(多条)时，发生错误：fake error 4"));
  // Holding a batch keeps the link busy. The busy text names the holder's label, while the list
  // form reports under the single form's label.
  RequestSlot* held = AcquireRequestBatch(GBK("查询持仓"), 1);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(RegisterOrderQuoteList({}, message), 0);
  EXPECT_EQ(message, GBK("注册委托行情时，通讯忙：正在查询持仓"));
  // The batch is released so that later tests find the link free.
  ReleaseRequestBatch();
}

}  // namespace
}  // namespace vk
