// A small market for the trading view's tests: three contracts on two
// exchanges (gold with a fractional tick), trading codes, a custom list, the
// request worker over a scripted middleware and recorded prompts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/link/trace_log.h"
#include "protocol/functions.h"
#include "client/orders/quote_info.h"
#include "client/requests/session.h"
#include "client/requests/trading_records.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk::testing_support {

inline ContractInfo Contract(const std::string& exchange, const std::string& code, const std::string& note,
                             const std::string& tick) {
  ContractInfo c;
  c.f[ContractInfo::kExchange] = exchange;
  c.f[ContractInfo::kContract] = code;
  c.f[3] = note;
  c.f[ContractInfo::kPriceTick] = tick;
  return c;
}

// A quote record: the 5007 reply ("Y" in field 4, each value at its reply
// field) or, with `push`, the 15001 push of the same quote (the push number
// in field 4, every value kQuotePushOffset fields later).
inline std::string QuoteRecordText(std::initializer_list<std::pair<int, std::string>> values, bool push = false) {
  const int offset = push ? kQuotePushOffset : 0;
  std::string f[32];
  f[1] = "A";
  f[4] = push ? std::to_string(kPushQuote) : "Y";
  for (const auto& [at, text] : values) f[at + offset] = text;
  std::string r;
  for (int i = 1; i < (push ? 32 : 29); ++i) r += f[i] + "|";
  return r;
}

// A 15001 record of a quote with its volumes, limits and open interest.
inline std::string QuotePushRecord(const std::string& exchange, const std::string& contract, const std::string& last,
                                   const std::string& bid, const std::string& ask, const std::string& volume = "10") {
  return QuoteRecordText({{5, exchange}, {7, contract}, {8, contract + "name"}, {13, last}, {14, volume},
                          {16, "-1.5"}, {17, bid}, {18, ask}, {19, "3"}, {20, "4"}, {21, "999"}, {22, "1"},
                          {27, "500"}},
                         true);
}

class OrdersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }

  void SetUp() override {
    SetPrompts(&prompts_);
    ContractTable() = {Contract("SHFE", "au2706", GBK("黄金"), "0.02"), Contract("SHFE", "cu2702", GBK("铜"), "10"),
                       Contract("DCE", "m2705", GBK("豆粕"), "1")};
    TradeCodeTable() = {{"TC1", "S1", "SHFE", false}, {"TC2", "S1", "SHFE", true}, {"TD1", "S2", "DCE", false}};
    shell::CustomContractList().clear();
    shell::AppSettings() = shell::Settings{};
  }
  void TearDown() override { SetPrompts(nullptr); }

  static void SetBoard(std::initializer_list<const char*> contracts) {
    shell::CustomContractList().clear();
    for (const char* c : contracts) {
      shell::CustomContractInfo e;
      e.contract = c;
      e.defaultLots = "2";
      shell::CustomContractList().push_back(e);
    }
  }
  // The 5450 requests sent so far: (items field, form field).
  std::vector<std::pair<std::string, std::string>> Registrations() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& c : fake_.Calls())
      if (c.functionNo == kFnRegisterOrderQuotes) out.emplace_back(GetField(c.request, 9), GetField(c.request, 10));
    return out;
  }

  FakeMiddleware fake_;
  RecordingPrompts prompts_;
};

// The request worker over a scripted middleware, logged in as 800 with the
// password "pw", and the trace log kept: a request's test starts it
// (RunAsync), reads what it sent (LastBody) and what was logged (Logged).
class RequestFlowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }
  void SetUp() override {
    SetLoginValues({"mac", "cid", "svelkora", "800", "pw"});
    SetLogSink([this](std::string_view l) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(l);
    });
  }
  void TearDown() override { SetLogSink(nullptr); }

  // Starts a request addressed to a window of its own and returns the slots
  // that window was told of once the reply is in and the link is free.
  std::vector<RequestSlot> RunAsync(const std::function<int(MessageTarget*, std::string&)>& start) {
    using namespace std::chrono_literals;
    std::vector<RequestSlot> seen;
    QueueMessageTarget window([&](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
      seen.push_back(*reinterpret_cast<RequestSlot*>(lp));
      return 0;
    });
    std::string message;
    if (!start(&window, message)) return seen;
    window.PumpUntil([&] { return !seen.empty(); }, 5s);
    std::string busy;
    for (int i = 0; i < 50 && IsLinkBusy(busy); ++i) std::this_thread::sleep_for(10ms);
    window.ProcessPending();
    return seen;
  }
  // Body of the last request of `fn` (continuation calls carry another number).
  std::string LastBody(int fn) {
    auto calls = fake_.Calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->functionNo == fn) return it->request.substr(it->request.find("|pw|") + 4);
    return "none";
  }
  bool Logged(const std::string& line) {
    std::lock_guard lock(logMutex_);
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  // A request's three failures, each text told and logged (texts in UTF-8):
  // the link busy with "查询持仓", a link error (`linkError` starts the
  // text), and the broker's refusal "不行". Sends two requests.
  struct FailureTexts {
    std::function<int(MessageTarget*, std::string&)> start;
    const char* busy;
    const char* linkError;
    const char* refused;
  };
  void CheckFailureTexts(const FailureTexts& c) {
    SCOPED_TRACE(c.busy);
    RequestSlot* held = AcquireRequestBatch(GBK("查询持仓"), 1);
    ASSERT_NE(held, nullptr);
    QueueMessageTarget idle([](unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; });
    std::string message;
    EXPECT_EQ(c.start(&idle, message), 0);
    EXPECT_EQ(message, Utf8ToGbk(c.busy));
    EXPECT_TRUE(Logged(Utf8ToGbk(c.busy)));
    ReleaseRequestBatch();

    fake_.Script({{6, ""}});
    auto seen = RunAsync(c.start);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, kSlotLinkError);
    EXPECT_EQ(std::string(seen[0].message).rfind(Utf8ToGbk(c.linkError), 0), 0u) << seen[0].message;
    EXPECT_TRUE(Logged(seen[0].message));
    EXPECT_EQ(seen[0].result, nullptr);

    fake_.Script({{0, "A|||N|9|" + GBK("不行") + "|"}});
    seen = RunAsync(c.start);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, kSlotRefused);
    EXPECT_EQ(std::string(seen[0].message), Utf8ToGbk(c.refused));
    EXPECT_TRUE(Logged(Utf8ToGbk(c.refused)));
    EXPECT_EQ(seen[0].result, nullptr);
  }

  FakeMiddleware fake_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

}  // namespace vk::testing_support
