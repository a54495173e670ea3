// The orders' end-to-end tests start alike: a fresh data folder, a recorded
// log and recorded prompts, a simulated broker on loopback with one customer
// trading on kDate, the client logged in and its contract and trading-code
// tables loaded from the broker.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/link/fake_middleware.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/orders/order_engine.h"
#include "client/requests/requests.h"
#include "client/requests/session.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "protocol/functions.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "simbroker/trading.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"

namespace vk::testing_support {

// Logs the client in over a link already open to `broker`, takes the
// broker's trading date and loads the contract and trading-code tables.
// Fails the test fatally when any of it fails (wrap the call in
// ASSERT_NO_FATAL_FAILURE).
inline void LogInAndLoadTables(sim::SimBroker& broker) {
  char reply[2048];
  ASSERT_TRUE(OpenWithLogin(
      (BuildRequestHeader(std::to_string(kFnLogin)) + GetLoginValues().clientIdText + "|1|1|").c_str(), reply,
      sizeof reply))
      << reply;
  broker.WithTrading([](sim::TradingCore& t) { SetTradingDate(t.tradingDate()); });
  std::string message;
  ASSERT_EQ(QueryContracts(message), 1) << message;
  ASSERT_EQ(QueryTradeCodes(message), 1) << message;
}

// A price change of order `no` of kContract (a buy to open) to `lots` at
// `price` under trading code `code`, as the cancel ticket hands it over.
inline PriceChangeEntry PriceChangeOf(const TradeCodeInfo& code, const std::string& no, const std::string& lots,
                                      const std::string& price) {
  PriceChangeEntry change;
  change.oldOrderNo = no;
  change.exchange = "SHFE";
  change.seat = code.seat;
  change.contract = "cu2702";
  change.tradeCode = code.tradeCode;
  change.buySell = "0";
  change.openClose = "0";
  change.hedge = "0";
  change.quantity = lots;
  change.price = price;
  return change;
}

// The reverse opening of a sell that closes `closingLots` long lots of
// kContract at `price`: `lots` sold to open once it is filled completely.
inline ReverseOpenEntry ReverseOpenOf(const TradeCodeInfo& code, const std::string& localId,
                                      const std::string& closingLots, const std::string& price,
                                      const std::string& lots) {
  ReverseOpenEntry reverse;
  reverse.localId = localId;
  reverse.exchange = "SHFE";
  reverse.seat = code.seat;
  reverse.contract = "cu2702";
  reverse.tradeCode = code.tradeCode;
  reverse.buySell = "1";
  reverse.hedge = "0";
  reverse.closingQuantity = closingLots;
  reverse.price = price;
  reverse.quantity = lots;
  return reverse;
}

class BrokerSessionTest : public ::testing::Test {
 protected:
  static constexpr const char* kDate = "20261214";
  static constexpr const char* kContract = "cu2702";

  // Fails the test (fatally) when the broker does not start or the client
  // cannot log in or load its tables. `o`: the broker's options (its
  // trading date is kDate).
  // `seedExtra`: further seed lines of the customer's account (bank
  // accounts, for instance).
  void StartSession(const char* folder, const char* customer, sim::BrokerOptions o = {},
                    const std::string& seedExtra = "") {
    root_ = std::make_unique<testing::TempDir>(folder);
    SetDataRoot(root_->string());
    SetLogBackend(&log_);
    SetPrompts(&prompts_);
    password_ = sim::test::RandomPassword();
    o.tradingDate = kDate;
    link_ = std::make_unique<testing::BrokerLink>(
        std::string("[account ") + customer + "]\npassword = " + password_ + "\ntrading_date = " + kDate + "\n" + seedExtra,
        o);
    std::string error;
    ASSERT_TRUE(link_->Start(customer, password_, error)) << error;
    LoginInfo info;
    std::string message;
    ASSERT_EQ(RequestLogin(GetLoginValues().clientIdText, info, message), 1) << GbkToUtf8(message);
    SetTradingDate(kDate);
    ContractTable().clear();
    TradeCodeTable().clear();
    ASSERT_EQ(QueryContracts(message), 1) << GbkToUtf8(message);
    ASSERT_EQ(QueryTradeCodes(message), 1) << GbkToUtf8(message);
  }
  void StopSession() {
    link_.reset();
    SetPrompts(nullptr);
    SetLogBackend(nullptr);
    root_.reset();
  }

  // Pins the broker's quote of kContract: bid and ask in yuan, the last price
  // between them.
  void Quote(long bid, long ask, int bidVolume = 50, int askVolume = 50) {
    bool ok = false;
    link_->broker().WithTrading([&](sim::TradingCore& t) {
      ok = t.SetQuote(kContract, (bid + ask) / 2 * 1000, bid * 1000, ask * 1000, bidVolume, askVolume);
    });
    ASSERT_TRUE(ok);
  }

  std::unique_ptr<testing::TempDir> root_;
  std::unique_ptr<testing::BrokerLink> link_;
  FakeLogBackend log_;
  RecordingPrompts prompts_;
  std::string password_;
};

}  // namespace vk::testing_support
