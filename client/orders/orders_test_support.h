// A small market for the trading view's tests: three contracts on two
// exchanges (gold with a fractional tick), trading codes, a custom list, the
// request worker over a scripted middleware and recorded prompts.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "protocol/functions.h"
#include "client/orders/quote_info.h"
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

}  // namespace vk::testing_support
