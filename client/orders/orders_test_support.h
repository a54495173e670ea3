// A small market for the trading view's tests: three contracts on two
// exchanges (gold with a fractional tick), trading codes, a custom list, the
// request worker over a scripted middleware and recorded prompts.
#pragma once

#include <gtest/gtest.h>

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

// A 15001 record: header, then the quote values at push fields 9..31.
inline std::string QuotePushRecord(const std::string& exchange, const std::string& contract, const std::string& last,
                                   const std::string& bid, const std::string& ask, const std::string& volume = "10") {
  std::string f[32];
  f[1] = "A";
  f[4] = std::to_string(kPushQuote);
  f[9] = exchange;
  f[11] = contract;
  f[12] = contract + "name";
  f[17] = last;
  f[18] = volume;
  f[20] = "-1.5";
  f[21] = bid;
  f[22] = ask;
  f[23] = "3";
  f[24] = "4";
  f[25] = "999";
  f[26] = "1";
  f[31] = "500";
  std::string r;
  for (int i = 1; i < 32; ++i) r += f[i] + "|";
  return r;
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
