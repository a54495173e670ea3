// The quotes board end to end: the real request worker and Netmid against
// an in-process simulated broker over loopback. A board of several custom
// contracts is registered, its quotes are pushed into the quote table and
// the board rows; the broker drops the session, the middleware reconnects
// and the board is registered again, and quotes flow once more.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "client/link/fake_middleware.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/trace_log.h"
#include "client/orders/quote_registration.h"
#include "client/orders/quote_table.h"
#include "client/orders/quotes_board.h"
#include "client/requests/requests.h"
#include "client/shell/local_files.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "protocol/price.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "protocol/functions.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(QuotesEndToEnd, BoardQuotesFlowAgainAfterTheSessionIsDropped) {
  fs::path root = fs::temp_directory_path() / ("vk_quotes_e2e_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "res");
  SetDataRoot(root.string());
  FakeLogBackend log;
  SetLogBackend(&log);

  std::string password = sim::test::RandomPassword();
  sim::BrokerOptions options;
  options.passwordRounds = sim::test::kTestPasswordRounds;
  options.seedPath = sim::test::WriteSeed("[account 10001]\npassword = " + password + "\ntrading_date = 20261214\n");
  options.tradingDate = "20261214";
  sim::SimBroker broker(options);
  std::string error;
  ASSERT_TRUE(broker.Start(error)) << error;

  LinkRecord& link = GetLinkRecord();
  link = LinkRecord{};
  link.servers[0].inUse = 1;
  std::snprintf(link.servers[0].address, sizeof link.servers[0].address, "127.0.0.1");
  link.servers[0].port = broker.Port();
  ASSERT_EQ(StartRequestWorker(), 1);
  char text[256] = {0};
  ASSERT_EQ(ReadClientMac(text), 1);
  LoginValues v;
  v.clientMac = text;
  ASSERT_EQ(CheckClientId(text), 1);
  v.clientIdText = text;
  v.systemCode = "svelkora";
  v.customerNo = "10001";
  v.loginPassword = password;
  SetLoginValues(v);
  char reply[2048];
  ASSERT_TRUE(OpenWithLogin((BuildRequestHeader(std::to_string(kFnLogin)) + v.clientIdText + "|1|1|").c_str(), reply, sizeof reply))
      << reply;
  std::string message;
  ContractTable().clear();
  ASSERT_EQ(QueryContracts(message), 1) << message;

  // Three board contracts of different products, one with a fractional tick.
  shell::CustomContractList().clear();
  std::string fractional;
  for (const char* product : {"au", "cu", "m"}) {
    for (const auto& c : ContractTable()) {
      if (c.contract().rfind(product, 0) != 0 || !std::isdigit(static_cast<unsigned char>(c.contract()[std::strlen(product)])))
        continue;
      shell::CustomContractInfo e;
      e.contract = c.contract();
      shell::CustomContractList().push_back(e);
      if (Price::Parse(c.f[ContractInfo::kPriceTick]).Decimals() > 0) fractional = c.contract();
      break;
    }
  }
  ASSERT_EQ(shell::CustomContractList().size(), 3u);
  ASSERT_FALSE(fractional.empty()) << "gold has a fractional tick";

  // The trading view's quote side, fed the way the main window feeds it.
  QuoteTable table;
  QuotesBoard board;
  std::set<std::string> updated;
  table.onBoardRebuilt = [&](const std::vector<std::string>& rows) { board.Rebuild(rows); };
  table.onBoardQuote = [&](const QuoteInfo& q) {
    if (!board.Update(q).empty()) updated.insert(q.contract());
  };
  int reconnects = 0;
  QueueMessageTarget window([&](unsigned msg, uintptr_t, intptr_t) -> intptr_t {
    if (msg == kWmPushedRecords) {
      std::string record;
      while (TakePushedRecord(record))
        if (GetFieldNumber(record, 4) == 15001) table.OnQuotePush(record);
    } else if (msg == kWmLinkReconnected) {
      ++reconnects;
      table.OnLinkReconnected();
    }
    return 0;
  });
  RegisterPushWindow(&window, kWmPushedRecords);
  SetStatusWindow(&window);

  table.RefreshBoard();
  EXPECT_FALSE(table.rebuildPending());
  ASSERT_TRUE(window.PumpUntil([&] { return updated.size() == 3; }, 10s)) << updated.size();
  // The fractional-tick contract's prices carry their decimals.
  const QuoteInfo* gold = table.Find("SHFE", fractional);
  ASSERT_NE(gold, nullptr);
  EXPECT_NE(gold->f[QuoteInfo::kLastPrice].find('.'), std::string::npos) << gold->f[QuoteInfo::kLastPrice];
  // A step of the market brings changes.
  updated.clear();
  broker.Tick(5);
  ASSERT_TRUE(window.PumpUntil([&] { return !updated.empty(); }, 10s));

  // The session goes: the broker forgets its registrations.
  ASSERT_GE(broker.DropSessions("10001"), 1u);
  ASSERT_TRUE(window.PumpUntil([&] { return reconnects == 1; }, 15s));
  EXPECT_FALSE(table.rebuildPending());
  EXPECT_EQ(board.rows().size(), 3u);
  updated.clear();
  ASSERT_TRUE(window.PumpUntil([&] { return updated.size() == 3; }, 10s)) << "the current quotes come with the registration";
  updated.clear();
  broker.Tick(5);
  ASSERT_TRUE(window.PumpUntil([&] { return !updated.empty(); }, 10s)) << "quotes flow again";

  // Leaving: the empty list; the market no longer reaches the table.
  ASSERT_EQ(RegisterOrderQuoteList({}, message), 1) << message;
  window.PumpUntil([] { return false; }, 200ms);
  updated.clear();
  broker.Tick(5);
  window.PumpUntil([] { return false; }, 300ms);
  EXPECT_TRUE(updated.empty());

  SetStatusWindow(nullptr);
  RegisterPushWindow(nullptr, 0);
  StopLink();
  SetLogBackend(nullptr);
  fs::remove_all(root);
}

}  // namespace
}  // namespace vk
