// The client's requests end to end: the real request functions and request
// worker, the real Netmid, and an in-process simulated broker over
// loopback. The link is started as the client's start-up does it (trace
// log, worker, middleware, identity, link record, push window), then each
// test drives the request functions and reads what the broker pushes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "client/link/fake_middleware.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/trace_log.h"
#include "client/requests/requests.h"
#include "client/requests/order_outcomes.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "protocol/login_proof.h"
#include "simbroker/login_proofs.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sim::PriceM;

// The trading date given to the simulated broker and seeded into every account that sets one.
// Tests compare the login reply and the history range against it.
constexpr const char* kDate = "20261214";

// The main window's push target: a pushed block only wakes the test, which
// takes the records from the link's queue.
class PushSignal : public MessageTarget {
 public:
  // Each pushed block only bumps the count and wakes waiters, and the call returns 0. The records
  // themselves are drained from the link's queue by WaitPush through TakePushedRecord.
  intptr_t Send(unsigned, uintptr_t, intptr_t) override {
    std::lock_guard lock(mutex_);
    ++signals_;
    cv_.notify_all();
    return 0;
  }
  // Posted messages are ignored. Only Send counts as a push signal.
  void Post(unsigned, uintptr_t, intptr_t) override {}
  // Returns once the count has passed `seen` or the timeout runs out. A signal that arrived after
  // the caller read `seen`, but before this call, ends the wait at once instead of being lost.
  void WaitAfter(int seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return signals_ > seen; });
  }
  // Read under the same mutex as Send, so WaitPush can take a snapshot of the count before it
  // drains the queue.
  int Signals() {
    std::lock_guard lock(mutex_);
    return signals_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int signals_ = 0;
};

// State shared by every test, built once in SetUpTestSuite. All tests use one broker and one link,
// so logins, orders and fills from one test stay visible to later ones.
struct Suite {
  testing::TempDir root{"velkora_e2e"};
  std::unique_ptr<testing::BrokerLink> link;
  // Points into `link` and is valid only while `link` lives. Tear-down resets the link before
  // deleting the suite.
  sim::SimBroker* broker = nullptr;
  FakeLogBackend log;
  PushSignal pushes;
  std::map<std::string, std::string> passwords;
  // Shared with the broker through BrokerOptions, so a proof issued here is one the broker
  // accepts.
  std::shared_ptr<sim::LoginProofs> proofs = std::make_shared<sim::LoginProofs>();
  // Empty when nobody is logged in. LoginAs logs out first whenever this is not empty.
  std::string current;  // the customer logged in
  // WaitPush moves every drained record here and removes only the one it returns. A record of
  // another type or order waits for a later call instead of being dropped.
  std::vector<std::string> unclaimed;  // pushed records not yet taken by a test
};
// Non-null only between the suite's set-up and tear-down.
Suite* g = nullptr;

class RequestsE2eTest : public ::testing::Test {
 protected:
  // Builds the broker's seed text, one section per account, and then brings the link up in the
  // client's start-up order. The push window is registered only after the link has started.
  static void SetUpTestSuite() {
    g = new Suite;
    std::string seed;
    // Each account gets a fresh random password. The seed text and LoginAs both read it back from
    // this map.
    for (const char* no : {"80001", "80002", "80003", "80004", "80005"}) g->passwords[no] = sim::test::RandomPassword();
    // Account 80001 carries every login reply value that the first test checks field by field,
    // plus the opening balance used in the funds check.
    seed += "[account 80001]\npassword = " + g->passwords["80001"] + "\nname = " + UTF8_TEXT("王小明") +
            "\nrisk_degree = 3.21%\nstate_code = 2\ntrading_date = " + kDate +
            "\nlast_login_ip = 10.8.0.7\nlast_login_date = 20261211\nlast_login_time = 08:55:01\n"
            "last_login_channel = 3\nsettlement_mode = 1\nsettlement_done = 0\nnotice_flag = 1\nlimits_text = 10,60\n"
            "rights_text = A1G1H1K1C1I1\nback_office_version = V6.1\ntrack_logins = 0\nbalance = 2000000.00\n";
    // This account has no trading date, so its reply's field 9 is empty and the client substitutes
    // today's date. Its V5 back-office version makes state code 6 read as a frozen account.
    seed += "[account 80002]\npassword = " + g->passwords["80002"] + "\nname = " + UTF8_TEXT("赵六") +
            "\nstate_code = 6\nback_office_version = V5.3\n";
    // Accounts 80003 and 80004 are used only by the cancel test and the history test. Their orders
    // and fills therefore leave 80001's positions and funds untouched.
    seed += "[account 80003]\npassword = " + g->passwords["80003"] + "\ntrading_date = " + kDate + "\n";
    seed += "[account 80004]\npassword = " + g->passwords["80004"] + "\ntrading_date = " + kDate + "\n";
    // An account with a dynamic password: its login carries a proof.
    seed += "[account 80005]\npassword = " + g->passwords["80005"] + "\ntrading_date = " + kDate +
            "\nsecond_factor = otp\notp_secret = JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI\n";
    // The broker date matches kDate, and the fixed market seed makes generated quotes the same on
    // every run.
    sim::BrokerOptions o;
    o.loginProofs = g->proofs;
    o.tradingDate = kDate;
    o.marketSeed = 11;
    g->link = std::make_unique<testing::BrokerLink>(seed, o);
    g->broker = &g->link->broker();

    // What the start-up does before the first login.
    SetDataRoot(g->root.string());
    // The fake backend keeps every trace line, so tests can look for a logged reply or prove that
    // a proof never appears.
    SetLogBackend(&g->log);
    SetClientVersion(6, 1);
    std::string error;
    // The error text from Start is shown with the failure.
    ASSERT_TRUE(g->link->Start("", "", error)) << error;
    // From here on, each pushed block signals `pushes` with kWmPushedRecords.
    RegisterPushWindow(&g->pushes, kWmPushedRecords);
  }

  // Undoes set-up in reverse order. The push window is unregistered before the link goes, and the
  // log backend is removed only after the link that writes to it is destroyed.
  static void TearDownTestSuite() {
    RegisterPushWindow(nullptr, 0);
    g->link.reset();
    SetLogBackend(nullptr);
    delete g;
    g = nullptr;
  }

  // Logs in as `customer` (logging the current one out first); the login
  // reply's values.
  static LoginInfo LoginAs(const std::string& customer, std::string* message = nullptr,
                           const std::string* password = nullptr) {
    std::string text;
    // The logout uses duration text "12" and is expected to succeed. `current` is cleared whatever
    // it returned, so the next login still runs.
    if (!g->current.empty()) {
      EXPECT_EQ(RequestLogout("12", nullptr, text), 1) << text;
      g->current.clear();
    }
    // Starts from the stored login values and changes only the customer and the password. Other
    // values, such as the client identity text, stay as start-up left them.
    LoginValues v = GetLoginValues();
    v.customerNo = customer;
    // A supplied password replaces the stored one. Tests use this for a wrong password and for a
    // password followed by a proof.
    v.loginPassword = password ? *password : g->passwords[customer];
    SetLoginValues(v);
    LoginInfo info;
    int ok = RequestLogin(v.clientIdText, info, text);
    if (message) *message = text;
    // Only a successful login sets `current` and the client's trading date. On failure `current`
    // stays empty, because it was cleared above or was empty already.
    if (ok) {
      g->current = customer;
      // The reply's date field is used, which LoginInfoFromReply fills with today's date when the
      // broker sent none.
      SetTradingDate(info.f[LoginInfo::kTradingDate]);
    }
    return info;
  }
  // Skips the logout and login round trip when this customer is already logged in, so tests can
  // share one session.
  static void EnsureLoggedIn(const std::string& customer) {
    if (g->current != customer) {
      std::string message;
      LoginAs(customer, &message);
      ASSERT_EQ(g->current, customer) << GbkToUtf8(message);
    }
  }

  // Runs an asynchronous request and returns copies of the slots its window
  // was told about.
  static std::vector<RequestSlot> RunAsync(const std::function<int(MessageTarget*)>& start) {
    std::vector<RequestSlot> seen;
    // The window copies the RequestSlot that `lp` points to. The test then reads the values as
    // they were when the window was told.
    QueueMessageTarget window([&](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
      seen.push_back(*reinterpret_cast<RequestSlot*>(lp));
      return 0;
    });
    // A request function that returns 0 posts nothing, so the empty vector is returned at once.
    if (!start(&window)) return seen;
    // Pumps the window's queue until the first completion arrives, for at most ten seconds.
    window.PumpUntil([&] { return !seen.empty(); }, 10s);
    std::string busy;
    // Waits up to about a second (100 checks, 10 ms apart) for the batch to be released, then
    // pumps once more. Any further message for the same batch is collected this way, which lets
    // the cancel-all checks prove the window is told only once.
    for (int i = 0; i < 100 && IsLinkBusy(busy); ++i) std::this_thread::sleep_for(10ms);
    window.ProcessPending();
    return seen;
  }

  // The first pushed record of type `code` that satisfies `pred`.
  static std::string WaitPush(int code, const std::function<bool(const std::string&)>& pred = {},
                              std::chrono::milliseconds timeout = 5s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The count is read before draining. A push that lands after the drain then wakes the wait
      // below instead of being missed.
      int seen = g->pushes.Signals();
      std::string record;
      while (TakePushedRecord(record)) g->unclaimed.push_back(record);
      for (size_t i = 0; i < g->unclaimed.size(); ++i) {
        const std::string& r = g->unclaimed[i];
        // Field 4 of a pushed record holds its type code. The earliest matching record wins.
        if (GetFieldNumber(r, 4) == code && (!pred || pred(r))) {
          std::string found = r;
          g->unclaimed.erase(g->unclaimed.begin() + static_cast<long>(i));
          return found;
        }
      }
      auto now = std::chrono::steady_clock::now();
      // On timeout an empty string is returned, which callers treat as "not pushed".
      if (now >= end) return {};
      // Sleeps in slices of at most 100 ms, never past the deadline, then drains and searches
      // again.
      g->pushes.WaitAfter(seen, std::min<std::chrono::milliseconds>(
                                    100ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - now)));
    }
  }

  static sim::Quote QuoteOf(const std::string& code) {
    sim::Quote q;
    // Runs under the broker's trading lock through WithTrading, looking the contract up by code on
    // each call.
    g->broker->WithTrading([&](sim::TradingCore& t) { q = t.QuoteOf(t.FindContract(code)); });
    return q;
  }
  // Writes last, bid and ask prices and their volumes straight into the simulated market. The
  // tests move the quote this way to make resting orders fill.
  static void SetQuote(const std::string& code, PriceM last, PriceM bid, PriceM ask, int bidVol, int askVol) {
    bool ok = false;
    g->broker->WithTrading([&](sim::TradingCore& t) { ok = t.SetQuote(code, last, bid, ask, bidVol, askVol); });
    ASSERT_TRUE(ok);
  }
  // Formats a PriceM with no decimals. This is the price text the client sends and the broker
  // echoes in reports.
  static std::string P(PriceM p) { return sim::FormatPrice(p, 0); }
  static OrderRequest CopperOrder(const std::string& buySell, const std::string& openClose, int lots, PriceM price,
                                  const std::string& note = "") {
    OrderRequest o;
    o.exchange = "SHFE";
    o.seat = "0168";
    // Builds the trade code as "81", then "0", then the last five digits of the logged-in
    // customer. Customer 80001 gives "81080001", the first trade code listed for that account. The
    // customer number must have at least five characters.
    o.tradeCode = "81" + std::string("0") + g->current.substr(g->current.size() - 5);
    o.contract = "cu2702";
    o.buySell = buySell;
    o.openClose = openClose;
    o.hedge = "0";
    o.price = P(price);
    o.quantity = std::to_string(lots);
    o.note = note;
    return o;
  }
  // Returns the order number from PlaceOrderResult on success. It returns an empty string when the
  // window was not told or the slot is not kSlotOk.
  static std::string Place(const OrderRequest& o) {
    std::string message;
    auto seen = RunAsync([&](MessageTarget* w) { return PlaceOrder(w, kWmRequestDone, 1, message, o); });
    EXPECT_EQ(seen.size(), 1u);
    if (seen.empty()) return {};
    EXPECT_EQ(seen[0].status, kSlotOk) << GbkToUtf8(seen[0].message);
    return seen[0].status == kSlotOk ? PlaceOrderResult().f[OrderInfo::kOrderNo] : std::string();
  }
  // Polls the link state every 10 ms for up to five seconds (500 tries), treating state 1 as
  // connected.
  static bool LinkUp() {
    for (int i = 0; i < 500; ++i) {
      if (GetLinkState() == 1) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(RequestsE2eTest, LoginReplyFieldsAndStateTexts) {
  std::string message;
  // A V5 back office names the state code: 6 is a frozen account.
  LoginInfo v5 = LoginAs("80002", &message);
  // The V5 account logs in even though its seed sets only a name, a state code and a version.
  ASSERT_EQ(g->current, "80002") << GbkToUtf8(message);
  EXPECT_EQ(v5.f[LoginInfo::kCustomerName], GBK("赵六"));
  EXPECT_EQ(v5.f[LoginInfo::kStateLabel], GBK("客户状态"));
  EXPECT_EQ(v5.f[LoginInfo::kStateText], GBK("冻结"));
  // 80002 has no trading date, so the substituted date is only checked for its eight-character
  // length.
  EXPECT_EQ(v5.f[LoginInfo::kTradingDate].size(), 8u) << "an empty field 9 gives today";

  const std::string wrong = "not-the-password";
  // LoginAs logs 80002 out first, so this failed attempt leaves nobody logged in.
  LoginAs("80001", &message, &wrong);
  EXPECT_EQ(g->current, "");
  EXPECT_EQ(message, GBK("客户登录时，出错：客户号或密码错误"));

  // Counted after the failed attempt, so the +1 checked below covers only the successful login.
  int logins = g->broker->LoginCount("80001");
  LoginInfo info = LoginAs("80001", &message);
  ASSERT_EQ(g->current, "80001") << GbkToUtf8(message);
  EXPECT_EQ(info.f[LoginInfo::kCustomerName], GBK("王小明"));
  EXPECT_EQ(info.f[LoginInfo::kRiskDegree], "3.21%");
  EXPECT_EQ(info.f[LoginInfo::kStateCode], "2");
  EXPECT_EQ(info.f[LoginInfo::kStateLabel], GBK("风险级别"));
  // Under the V6 back office, state code 2 is read with a different label and text than the V5
  // state code above.
  EXPECT_EQ(info.f[LoginInfo::kStateText], GBK("强平"));
  EXPECT_EQ(info.f[LoginInfo::kTradingDate], kDate);
  EXPECT_EQ(info.f[LoginInfo::kLastLoginIp], "10.8.0.7");
  EXPECT_EQ(info.f[LoginInfo::kLastLoginDate], "20261211");
  EXPECT_EQ(info.f[LoginInfo::kLastLoginTime], "08:55:01");
  EXPECT_EQ(info.f[LoginInfo::kLastLoginChannel], "3");
  EXPECT_EQ(info.f[LoginInfo::kSettlementMode], "1");
  EXPECT_EQ(info.f[LoginInfo::kSettlementDone], "0");
  EXPECT_EQ(info.f[LoginInfo::kNoticeFlag], "1");
  EXPECT_EQ(info.f[LoginInfo::kLimitsText], "10,60");
  // The second number in "10,60" becomes the history range, 60.
  EXPECT_EQ(HistoryRangeFromLimits(info.f[LoginInfo::kLimitsText]), 60);
  EXPECT_EQ(info.f[LoginInfo::kRightsText], "A1G1H1K1C1I1");
  EXPECT_EQ(info.f[LoginInfo::kBackOfficeVersion], "V6.1");
  EXPECT_EQ(g->broker->LoginCount("80001"), logins + 1);
  // The middleware's open reply for the wrong password is logged in full, error code 1001
  // included.
  EXPECT_TRUE(g->log.Has("NMI_Open return:[A|||N|1001|" + GBK("客户号或密码错误") + "|]"));
}

TEST_F(RequestsE2eTest, ASecondFactorsProofTravelsBehindThePasswordAndIsNeverLogged) {
  std::string message;
  // The broker refuses 80005 without a proof, because its seed asks for a second factor.
  LoginAs("80005", &message);
  EXPECT_EQ(g->current, "");
  EXPECT_EQ(message, GBK("客户登录时，出错：该客户需要使用动态密码登录！"));

  // What the login module hands back after a verification: the password,
  // the separator byte and the verification server's proof.
  const std::string proof = g->proofs->Issue("80005", sim::ProofSource::kOtpServer);
  // The password field carries the password, then kProofSeparator, then the proof, in that order.
  const std::string field = g->passwords["80005"] + kProofSeparator + proof;
  LoginAs("80005", &message, &field);
  ASSERT_EQ(g->current, "80005") << GbkToUtf8(message);
  // The link drops: the middleware logs in again with the same record, its
  // proof used up; the broker takes it from the client that used it.
  const int logins = g->broker->LoginCount("80005");
  // Dropping the broker's sessions makes the middleware reconnect and log in again by itself. The
  // test waits up to 30 seconds for a higher login count.
  g->broker->DropSessions("80005");
  EXPECT_TRUE(sim::SimBroker::WaitUntil([&] { return g->broker->LoginCount("80005") > logins; },
                                        std::chrono::seconds(30)));
  // No captured log line may contain the proof, including lines written during the reconnection.
  for (const std::string& line : g->log.Lines()) EXPECT_EQ(line.find(proof), std::string::npos) << line;
}

TEST_F(RequestsE2eTest, BuiltInVersionReplyNeverReachesTheBroker) {
  EnsureLoggedIn("80001");
  ServerVersionInfo v;
  std::string message;
  // The reply for "svelkora" is built inside the client. RequestCount(3001) staying 0 shows that
  // nothing was sent to the broker.
  ASSERT_EQ(RequestServerVersion("svelkora", v, message), 1) << message;
  EXPECT_EQ(v.systemName, "svelkora");
  // VersionText joins major, minor and issue text with dots. The expectations therefore show each
  // entry's issue text exactly as parsed.
  EXPECT_EQ(VersionText(v.versions[0]), "6.1.20040709");
  EXPECT_EQ(VersionText(v.versions[1]), "6.1.20040101");
  EXPECT_EQ(VersionText(v.versions[3]), "6.1.2004");
  EXPECT_EQ(v.serverPort, 9999);
  EXPECT_EQ(v.upgradeNotes, GBK("内容：\n1、自动升级；\n2、增强委托。"));
  EXPECT_EQ(g->broker->RequestCount(3001), 0);
}

TEST_F(RequestsE2eTest, ContractsAndTradingCodes) {
  EnsureLoggedIn("80001");
  std::string message;
  ASSERT_EQ(QueryContracts(message), 1) << message;
  size_t listed = 0;
  g->broker->WithTrading([&](sim::TradingCore& t) { listed = t.contracts().size(); });
  // The client's table holds one entry for each contract the broker lists.
  EXPECT_EQ(ContractTable().size(), listed);
  ContractInfo cu;
  // The lookup ignores case, so "CU2702" finds cu2702.
  ASSERT_EQ(FindContract("CU2702", cu), 1) << "found regardless of case";
  EXPECT_EQ(cu.f[ContractInfo::kExchange], "SHFE");
  EXPECT_EQ(cu.f[ContractInfo::kExchangeName], GBK("上期所"));
  EXPECT_EQ(cu.f[ContractInfo::kContractName], GBK("沪铜2702"));
  EXPECT_EQ(cu.f[3], GBK("沪铜"));
  EXPECT_EQ(cu.f[ContractInfo::kLotSize], "5");
  EXPECT_EQ(cu.f[ContractInfo::kDeliveryPeriod], "2702");
  EXPECT_EQ(cu.f[ContractInfo::kSeat], "0168");
  EXPECT_EQ(cu.f[ContractInfo::kPriceTick], "10");
  // closeRule depends on the exchange: 0 for this SHFE contract, 1 for the m2705 contract checked
  // below.
  EXPECT_EQ(cu.closeRule, 0) << "SHFE: today's lots need close-today";
  ContractInfo meal;
  ASSERT_EQ(FindContract("m2705", meal), 1);
  EXPECT_EQ(meal.closeRule, 1);
  EXPECT_EQ(meal.f[ContractInfo::kExchangeName], GBK("大商所"));

  ASSERT_EQ(QueryTradeCodes(message), 1) << message;
  // There are eight trade codes in all, and each exchange and seat pair must have exactly one
  // default.
  ASSERT_EQ(TradeCodeTable().size(), 8u);
  std::map<std::string, int> defaults;
  for (const auto& c : TradeCodeTable()) defaults[c.exchange + "/" + c.seat] += c.isDefault;
  for (const auto& [key, n] : defaults) EXPECT_EQ(n, 1) << key;
  EXPECT_EQ(TradeCodeTable()[0].tradeCode, "81080001");
  EXPECT_EQ(TradeCodeTable()[0].exchange, "SHFE");
  EXPECT_TRUE(TradeCodeTable()[0].isDefault);
}

TEST_F(RequestsE2eTest, PlaceThenReportsThenFillsChangePositionAndFunds) {
  EnsureLoggedIn("80001");
  const PriceM cu = QuoteOf("cu2702").preSettle;
  // With the ask at cu + 10000, a buy at cu rests. The order is therefore first reported as
  // accepted rather than filled.
  SetQuote("cu2702", cu + 10000, cu, cu + 10000, 5, 5);
  // Buy ("0"), open ("0"), two lots at the pre-settlement price, with note "7" that must come back
  // in the result.
  std::string orderNo = Place(CopperOrder("0", "0", 2, cu, "7"));
  ASSERT_FALSE(orderNo.empty());
  const OrderInfo& placed = PlaceOrderResult();
  EXPECT_EQ(placed.f[OrderInfo::kExchange], "SHFE");
  EXPECT_EQ(placed.f[OrderInfo::kContract], "cu2702");
  EXPECT_EQ(placed.f[OrderInfo::kStatus], "n");
  EXPECT_EQ(placed.f[OrderInfo::kLots], "2");
  EXPECT_EQ(placed.f[OrderInfo::kSeat], "0168");
  EXPECT_EQ(placed.f[OrderInfo::kCallerNote], "7") << "the note comes back";

  // The exchange accepts: an order report in the order engine's layout.
  std::string accepted = WaitPush(15002, [&](const std::string& r) { return GetField(r, 9) == orderNo; });
  // Field 9 of a 15002 report holds the order number. Field 14 is the status flag, and field 15 is
  // its name.
  ASSERT_FALSE(accepted.empty());
  EXPECT_EQ(GetField(accepted, 14), "a");
  EXPECT_EQ(GetField(accepted, 15), GBK("已经报入"));
  // Field 23 of the report holds the price, which is order field 14.
  EXPECT_EQ(GetField(accepted, 23), P(cu));  // price (order field 14)

  // The market comes down to the order: one lot, then the other.
  SetQuote("cu2702", cu, cu - 10000, cu, 5, 1);
  // An ask at cu with volume 1 fills one lot, giving status "p". Field 23 holds the lots still
  // open: 1 now, 0 after the next fill.
  std::string first = WaitPush(15005, [&](const std::string& r) { return GetField(r, 11) == orderNo; });
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(GetField(first, 12), "p");
  EXPECT_EQ(GetField(first, 22), "1");
  EXPECT_EQ(GetField(first, 23), "1");
  // Volume 5 at the ask fills the last lot, giving status "c".
  SetQuote("cu2702", cu, cu - 10000, cu, 5, 5);
  std::string second = WaitPush(15005, [&](const std::string& r) { return GetField(r, 11) == orderNo; });
  EXPECT_EQ(GetField(second, 12), "c");
  EXPECT_EQ(GetField(second, 23), "0");

  std::string message;
  // The order query refreshes OrderList, so FindOrder sees the filled state.
  auto seen = RunAsync([&](MessageTarget* w) { return QueryOrders(w, kWmRequestDone, 1, message); });
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].status, kSlotOk) << GbkToUtf8(seen[0].message);
  OrderInfo o;
  ASSERT_EQ(FindOrder(orderNo, o), 1);
  EXPECT_EQ(o.f[OrderInfo::kStatus], "c");
  EXPECT_EQ(o.f[OrderInfo::kStatusName], GBK("全部成交"));
  EXPECT_EQ(o.f[OrderInfo::kFilledLots], "2");
  EXPECT_EQ(o.f[OrderInfo::kPrice], P(cu));
  // The order's update stamp equals field 35 of the last fill report.
  EXPECT_EQ(o.f[OrderInfo::kUpdateStamp], GetField(second, 35));

  seen = RunAsync([&](MessageTarget* w) { return QueryTrades(w, kWmRequestDone, 1, message); });
  ASSERT_EQ(seen[0].status, kSlotOk);
  int tradedLots = 0;
  // Sums the lots of every trade row for this order. Two one-lot fills and one two-lot fill both
  // give 2.
  for (const auto& t : TradeList())
    if (t.f[TradeInfo::kOrderNo] == orderNo) tradedLots += std::stoi(t.f[TradeInfo::kLots]);
  EXPECT_EQ(tradedLots, 2);

  seen = RunAsync([&](MessageTarget* w) { return QueryPositions(w, kWmRequestDone, 1, message); });
  ASSERT_EQ(seen[0].status, kSlotOk) << GbkToUtf8(seen[0].message);
  const PositionInfo* line = nullptr;
  for (const auto& p : PositionList())
    if (p.f[PositionInfo::kContract] == "cu2702" && p.f[PositionInfo::kBuySell] == "0") line = &p;
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->f[PositionInfo::kLongLots], "2");
  EXPECT_EQ(line->f[PositionInfo::kTodayLong], "2");
  EXPECT_EQ(line->f[PositionInfo::kAvgOpenPrice], P(cu) + ".00");

  seen = RunAsync([&](MessageTarget* w) { return QueryFunds(w, kWmRequestDone, 1, message, ""); });
  ASSERT_EQ(seen[0].status, kSlotOk);
  // The funds slot's result points at the shared FundRecord that the reply filled.
  ASSERT_EQ(seen[0].result, &FundRecord());
  sim::FundsView f;
  g->broker->WithTrading([&](sim::TradingCore& t) { f = t.Funds("80001"); });
  const FundInfo& funds = FundRecord();
  EXPECT_EQ(funds.f[FundInfo::kPreviousBalance], "2000000.00");
  EXPECT_EQ(funds.f[FundInfo::kMargin], sim::FormatCents(f.margin()));
  EXPECT_EQ(funds.f[FundInfo::kFees], sim::FormatCents(f.fees));
  EXPECT_EQ(funds.f[FundInfo::kAvailable], sim::FormatCents(f.available));
  // Margin is cu × 2 lots × 5 × 10% / 10. For cu = 700000 this gives 70000, which is passed to
  // FormatCents.
  EXPECT_EQ(funds.f[FundInfo::kMargin], sim::FormatCents(std::llround(cu * 2 * 5 * 0.10 / 10.0)));
  // Fees are charged per lot and rounded per lot. For cu = 700000, 700000 × 5 × 0.00005 / 10 =
  // 17.5, which llround makes 18, so the total is 36.
  EXPECT_EQ(funds.f[FundInfo::kFees], sim::FormatCents(2 * std::llround(cu * 5 * 0.00005 / 10.0)));
  EXPECT_EQ(funds.f[0], GBK("人民币"));

  // A refused order: the client's text around the broker's.
  OrderRequest bad = CopperOrder("0", "0", 1, cu + 5000);
  // The broker refuses the price cu + 5000. The slot carries kSlotRefused, the client's prefix
  // before the broker's text, and no result.
  seen = RunAsync([&](MessageTarget* w) { return PlaceOrder(w, kWmRequestDone, 1, message, bad); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotRefused);
  EXPECT_EQ(std::string(seen[0].message), GBK("委托下单时，出错：委托价格不是最小变动价位10的整数倍"));
  EXPECT_EQ(seen[0].result, nullptr);
}

TEST_F(RequestsE2eTest, CancelAndCancelAllWithARefusalAndALinkError) {
  EnsureLoggedIn("80003");
  const PriceM cu = QuoteOf("cu2702").preSettle;
  SetQuote("cu2702", cu + 10000, cu, cu + 10000, 5, 5);
  std::string message;

  // A single cancel, then the same again.
  std::string single = Place(CopperOrder("0", "0", 1, cu - 60000));
  // The order rests far below the ask. It is cancelled once, then again to get a refusal.
  auto seen = RunAsync([&](MessageTarget* w) { return CancelOrder(w, kWmRequestDone, 2, message, single, "0168"); });
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].status, kSlotOk) << GbkToUtf8(seen[0].message);
  // CancelResult index 0 is the order number, 2 the status flag and 3 the status name.
  EXPECT_EQ(CancelResult()[0], single);
  EXPECT_EQ(CancelResult()[2], "d");
  EXPECT_EQ(CancelResult()[3], GBK("全部撤单"));
  std::string report = WaitPush(15004, [&](const std::string& r) { return GetField(r, 9) == single; });
  EXPECT_EQ(GetField(report, 41), "0");
  seen = RunAsync([&](MessageTarget* w) { return CancelOrder(w, kWmRequestDone, 2, message, single, "0168"); });
  EXPECT_EQ(seen[0].status, kSlotRefused);
  EXPECT_EQ(std::string(seen[0].message), GBK("撤销委托时，出错：委托已撤销，不能重复撤单"));

  // Three resting orders; the second is filled before the cancel-all reaches it.
  std::string o1 = Place(CopperOrder("0", "0", 1, cu - 50000));
  // o2 is the nearest to the market, so moving the ask to cu - 10000 fills only o2 while o1 and o3
  // keep resting.
  std::string o2 = Place(CopperOrder("0", "0", 1, cu - 10000));
  std::string o3 = Place(CopperOrder("0", "0", 1, cu - 30000));
  // The query refreshes the list, so cancel-all sees all three orders, o2 still as accepted.
  seen = RunAsync([&](MessageTarget* w) { return QueryOrders(w, kWmRequestDone, 1, message); });
  ASSERT_EQ(seen[0].status, kSlotOk);
  SetQuote("cu2702", cu - 10000, cu - 20000, cu - 10000, 5, 5);
  ASSERT_FALSE(WaitPush(15005, [&](const std::string& r) { return GetField(r, 11) == o2; }).empty());
  // o2's cancel is refused, because the broker already filled it. The window is told once, with
  // the last slot (index 2), caller tag 3 and status ok.
  seen = RunAsync([&](MessageTarget* w) { return CancelAllOrders(w, kWmRequestDone, 3, message); });
  ASSERT_EQ(seen.size(), 1u) << "the window is told once";
  EXPECT_EQ(seen[0].slotIndex, 2);
  EXPECT_EQ(seen[0].status, kSlotOk);
  EXPECT_EQ(seen[0].callerTag, 3);
  OrderInfo o;
  ASSERT_EQ(FindOrder(o1, o), 1);
  EXPECT_EQ(o.f[OrderInfo::kStatus], "d");
  ASSERT_EQ(FindOrder(o2, o), 1);
  EXPECT_EQ(o.f[OrderInfo::kStatus], "a") << "refused: the list keeps what it had";
  ASSERT_EQ(FindOrder(o3, o), 1);
  EXPECT_EQ(o.f[OrderInfo::kStatus], "d");
  EXPECT_NE(o.f[OrderInfo::kCancelTime], "");
  // The refusal for the filled order reaches only the log, not the slot.
  EXPECT_TRUE(g->log.Has(GBK("撤销全部委托时，出错：委托已全部成交，不能撤单")));

  // Three more; the link breaks on the first cancel: the window hears of it
  // with the first slot, the other two are never sent.
  std::string o4 = Place(CopperOrder("0", "0", 1, cu - 70000));
  std::string o5 = Place(CopperOrder("0", "0", 1, cu - 80000));
  std::string o6 = Place(CopperOrder("0", "0", 1, cu - 90000));
  seen = RunAsync([&](MessageTarget* w) { return QueryOrders(w, kWmRequestDone, 1, message); });
  ASSERT_EQ(seen[0].status, kSlotOk);
  int cancelsBefore = g->broker->RequestCount(5012);
  int loginsBefore = g->broker->LoginCount("80003");
  sim::Fault drop;
  drop.dropSession = true;
  drop.times = 1;
  // Only the next 5012 drops the session (times = 1).
  g->broker->SetFault(5012, drop);
  seen = RunAsync([&](MessageTarget* w) { return CancelAllOrders(w, kWmRequestDone, 3, message); });
  ASSERT_EQ(seen.size(), 1u);
  // The window hears with slot 0. The request count rises by one, showing that o5 and o6 were
  // never sent.
  EXPECT_EQ(seen[0].slotIndex, 0);
  EXPECT_EQ(seen[0].status, kSlotOk) << "set back after the link error";
  // That cancel may have reached the broker: its outcome is unknown until
  // the account has been read again.
  EXPECT_EQ(std::string(seen[0].message).rfind(GBK("撤单结果未知："), 0), 0u) << GbkToUtf8(seen[0].message);
  // The cancel that met the link error is recorded as an unknown outcome for o4.
  auto unknown = TakeUnknownOutcomes();
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].orderNo, o4);
  EXPECT_EQ(g->broker->RequestCount(5012), cancelsBefore + 1);
  std::string busy;
  EXPECT_FALSE(IsLinkBusy(busy)) << "the batch was released";
  std::vector<char> statuses;
  // All three orders are still accepted at the broker, so the dropped cancel was never applied.
  g->broker->WithTrading([&](sim::TradingCore& t) {
    for (const auto& no : {o4, o5, o6}) statuses.push_back(t.FindOrder(std::stoll(no))->status);
  });
  EXPECT_EQ(statuses, (std::vector<char>{'a', 'a', 'a'}));
  // The middleware reconnects and logs in again by itself.
  ASSERT_TRUE(sim::SimBroker::WaitUntil([&] { return g->broker->LoginCount("80003") > loginsBefore; }, 10s));
  // Once the middleware has logged in again, the link must report state 1 before the next batch.
  ASSERT_TRUE(LinkUp());
  // After the reconnection the same three orders are cancelled, and the window is told with slot
  // index 2.
  seen = RunAsync([&](MessageTarget* w) { return CancelAllOrders(w, kWmRequestDone, 3, message); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].slotIndex, 2);
  seen = RunAsync([&](MessageTarget* w) { return QueryOrders(w, kWmRequestDone, 1, message); });
  for (const auto& ord : OrderList()) EXPECT_FALSE(IsCancellable(ord.f[OrderInfo::kStatus])) << ord.f[2];
  // With nothing cancellable, the call returns 0 at once with its message, so the null window is
  // never used.
  EXPECT_EQ(CancelAllOrders(nullptr, kWmRequestDone, 3, message), 0);
  EXPECT_EQ(message, GBK("撤销全部委托时，没有可撤的委托！"));
}

TEST_F(RequestsE2eTest, HistoryPagesAndGroups) {
  EnsureLoggedIn("80004");
  const PriceM cu = QuoteOf("cu2702").preSettle;
  // 60 fills of earlier days: pairs of orders at the same price form groups.
  bool ok = true;
  g->broker->WithTrading([&](sim::TradingCore& t) {
    for (int i = 0; i < 60; ++i) {
      std::string date = i < 40 ? "20261210" : "20261211";
      // Fill i has 1 + i % 2 lots at price cu + (i / 2 % 4) × 10000. For example, i = 0 and 1
      // share cu, i = 2 and 3 share cu + 10000, and i = 8 returns to cu. The first 40 fills fall
      // on the 10th and the last 20 on the 11th.
      ok = ok && t.FillAt("80004", "cu2702", "0", "0", 1 + i % 2, cu + (i / 2 % 4) * 10000, date, "10:00:00");
    }
  });
  ASSERT_TRUE(ok);
  std::string message;
  auto seen = RunAsync([&](MessageTarget* w) {
    // An empty page key asks for the first page, of 50 rows.
    return QueryHistoryTrades(w, kWmRequestDone, 1, message, "20261201", kDate, "", "50", "0");
  });
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].status, kSlotOk) << GbkToUtf8(seen[0].message);
  ASSERT_EQ(HistoryTradeList().size(), 50u);
  // The last row of a page carries the key for the next page. It is empty on the final page.
  std::string key = HistoryTradeList().back().f[HistoryTradeInfo::kNextPageKey];
  EXPECT_FALSE(key.empty());
  seen = RunAsync([&](MessageTarget* w) {
    return QueryHistoryTrades(w, kWmRequestDone, 1, message, "20261201", kDate, key, "50", "0");
  });
  ASSERT_EQ(seen[0].status, kSlotOk) << GbkToUtf8(seen[0].message);
  ASSERT_EQ(HistoryTradeList().size(), 60u) << "the second page is appended";
  EXPECT_EQ(HistoryTradeList().back().f[HistoryTradeInfo::kNextPageKey], "");

  // Groups: same contract, codes, price and date (field 16); the order
  // numbers differ within a group, so they read "------".
  std::map<std::string, long> lots;
  // Expected group totals are field 11 lots summed per pair of fields 12 and 16.
  for (const auto& h : HistoryTradeList()) lots[h.f[12] + "/" + h.f[16]] += std::stol(h.f[11]);
  ASSERT_EQ(HistoryTradeGroups().size(), lots.size());
  EXPECT_EQ(lots.size(), 8u);  // four prices on each of two days
  for (const auto& grp : HistoryTradeGroups()) {
    EXPECT_EQ(grp.f[11], std::to_string(lots[grp.f[12] + "/" + grp.f[16]]));
    EXPECT_EQ(grp.f[HistoryTradeInfo::kOrderNo], "------");
    EXPECT_EQ(grp.f[HistoryTradeInfo::kContract], "cu2702");
  }
  // A new first page starts both lists again.
  seen = RunAsync([&](MessageTarget* w) {
    // A new first page (empty key) restarts both lists. The 11th alone holds 20 fills.
    return QueryHistoryTrades(w, kWmRequestDone, 1, message, "20261211", "20261211", "", "50", "0");
  });
  EXPECT_EQ(HistoryTradeList().size(), 20u);
  EXPECT_EQ(HistoryTradeList().back().f[HistoryTradeInfo::kNextPageKey], "");
}

TEST_F(RequestsE2eTest, QuantitiesAndARefused5304ThatNeverSends5468) {
  EnsureLoggedIn("80001");
  const PriceM cu = QuoteOf("cu2702").preSettle;
  std::string message;
  auto seen = RunAsync([&](MessageTarget* w) {
    // Sell ("1") at cu. Each quantity is compared with the broker's own computation under its
    // lock.
    return QueryQuantities(w, kWmRequestDone, 3, message, "SHFE", "0168", "81080001", "cu2702", "1", "0", P(cu));
  });
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].status, kSlotOk) << GbkToUtf8(seen[0].message);
  ASSERT_EQ(seen[0].result, &QuantityInfo());
  sim::FundsView f;
  int openable = 0;
  sim::Closable closable;
  g->broker->WithTrading([&](sim::TradingCore& t) {
    int idx = t.FindContract("cu2702");
    f = t.Funds("80001");
    openable = t.OpenableLots("80001", idx, cu);
    closable = t.ClosableLots("80001", idx, "1", "0");
  });
  EXPECT_EQ(QuantityInfo()[0], sim::FormatCents(f.available));
  EXPECT_EQ(QuantityInfo()[1], std::to_string(openable));
  EXPECT_EQ(QuantityInfo()[2], std::to_string(closable.closable));
  EXPECT_EQ(QuantityInfo()[3], std::to_string(closable.closableToday));
  EXPECT_GT(openable, 0);

  int sent5468 = g->broker->RequestCount(5468);
  seen = RunAsync([&](MessageTarget* w) {
    // The unknown contract makes 5304 fail. The 5468 count staying unchanged shows that the batch
    // stops before its second request.
    return QueryQuantities(w, kWmRequestDone, 3, message, "SHFE", "0168", "81080001", "zz9999", "1", "0", "100");
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, kSlotRefused);
  EXPECT_EQ(seen[0].functionNo, 5304);
  EXPECT_EQ(std::string(seen[0].message), GBK("查询可用、可开、可平、可平今手数时，出错：合约不存在：zz9999"));
  EXPECT_EQ(seen[0].result, nullptr);
  EXPECT_EQ(g->broker->RequestCount(5468), sent5468) << "5468 is never sent";
}

}  // namespace
}  // namespace vk
