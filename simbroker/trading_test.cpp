// The trading rules of the simulated broker, through its wire protocol:
// reference data, the market, order checks, fills and their reports,
// cancels, positions and funds, the end of day and statements, history
// paging, quantities, quote registrations, start-up services, persistence
// and bad input.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/record.h"
#include "platform/gbk.h"
#include "simbroker/market.h"
#include "simbroker/parked_orders.h"
#include "protocol/layouts.h"
#include "simbroker/reference_data.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"

namespace vk::sim {
namespace {

using test::TestClient;
using wire::FrameType;

constexpr const char* kDate = "20261214";  // a Monday

// ---- reference data and market (no server) -----------------------------------

TEST(ReferenceDataTest, ContractsOfSixExchangesInTheirCodeStyles) {
  auto contracts = ListContracts(kDate);
  EXPECT_GE(contracts.size(), 300u);
  EXPECT_LE(contracts.size(), 500u);
  std::map<std::string, int> perExchange;
  std::set<std::string> codes;
  for (const auto& c : contracts) {
    ++perExchange[Exchanges()[static_cast<size_t>(c.exchange)].code];
    EXPECT_TRUE(codes.insert(c.code).second) << "listed twice: " << c.code;
    EXPECT_TRUE(IsWireSafe(GbkToUtf8(c.nameGbk))) << c.code;
  }
  for (const char* ex : {"SHFE", "INE", "DCE", "CZCE", "CFFEX", "GFEX"}) EXPECT_GT(perExchange[ex], 0) << ex;

  auto find = [&](const std::string& code) -> const ContractRef* {
    for (const auto& c : contracts)
      if (c.code == code) return &c;
    return nullptr;
  };
  // Lower-case product and YYMM; CZCE upper case and YMM; CFFEX upper case.
  ASSERT_NE(find("cu2702"), nullptr);
  EXPECT_EQ(find("cu2702")->nameGbk, GBK("沪铜2702"));
  EXPECT_EQ(find("cu2702")->deliveryPeriod, "2702");
  ASSERT_NE(find("SR705"), nullptr);
  EXPECT_EQ(find("SR705")->nameGbk, GBK("白糖2705"));
  EXPECT_NE(find("m2701"), nullptr);
  EXPECT_EQ(find("m2702"), nullptr) << "soybean meal lists odd months only";
  // Index futures: this month, next month and two quarter months.
  std::vector<std::string> ifs;
  for (const auto& c : contracts)
    if (Products()[static_cast<size_t>(c.product)].code == "IF") ifs.push_back(c.code);
  EXPECT_EQ(ifs, (std::vector<std::string>{"IF2612", "IF2701", "IF2703", "IF2706"}));
  // After the 15th this month's contracts have expired.
  EXPECT_EQ(ListContracts("20261216").front().code, "cu2701");

  // Codes of contracts no longer listed are still understood.
  auto old = ContractFromCode("SR601");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->deliveryPeriod, "2601");
  EXPECT_FALSE(ContractFromCode("cu27").has_value());
  EXPECT_FALSE(ContractFromCode("zz2701").has_value());
  EXPECT_FALSE(ContractFromCode("cu2713").has_value());
}

TEST(ReferenceDataTest, PricesMoneyAndDates) {
  struct Case {
    const char* text;
    std::optional<PriceM> want;
  } cases[] = {{"68010", 68010000}, {"800.5", 800500}, {"103.005", 103005}, {"103.0050", 103005},
               {"-12", -12000},     {"0", 0},          {"", std::nullopt},  {"1.0001", std::nullopt},
               {"12a", std::nullopt}, {".", std::nullopt}, {"1e5", std::nullopt}, {"9999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParsePrice(c.text), c.want) << c.text;
  EXPECT_EQ(FormatPrice(68010000, 0), "68010");
  EXPECT_EQ(FormatPrice(800500, 1), "800.5");
  EXPECT_EQ(FormatPrice(480020, 2), "480.02");
  EXPECT_EQ(FormatPrice(103005, 3), "103.005");
  EXPECT_EQ(FormatCents(-307), "-3.07");
  EXPECT_EQ(FormatCents(123450), "1234.50");
  EXPECT_EQ(NextWeekday("20261211"), "20261214");  // Friday -> Monday
  EXPECT_EQ(PreviousWeekday("20261214"), "20261211");
  EXPECT_TRUE(ValidDate("20240229"));
  EXPECT_FALSE(ValidDate("20230229"));
  EXPECT_FALSE(ValidDate("2024021"));
}

TEST(MarketTest, DeterministicOnTheTickAndInsideTheLimits) {
  auto contracts = ListContracts(kDate);
  MarketSimulator a, b, c;
  a.Reset(contracts, 7, kDate);
  b.Reset(contracts, 7, kDate);
  c.Reset(contracts, 8, kDate);
  bool differs = false;
  for (int step = 0; step < 300; ++step) {
    a.Step("10:00:00");
    b.Step("10:00:00");
    c.Step("10:00:00");
  }
  for (size_t i = 0; i < contracts.size(); ++i) {
    const Quote& q = a.quote(i);
    const ProductInfo& p = Products()[static_cast<size_t>(contracts[i].product)];
    EXPECT_EQ(q.last, b.quote(i).last);
    EXPECT_EQ(q.volume, b.quote(i).volume);
    differs = differs || q.last != c.quote(i).last;
    EXPECT_EQ(q.last % p.tick, 0) << contracts[i].code;
    EXPECT_LT(q.bid, q.ask) << contracts[i].code;
    EXPECT_GE(q.bid, q.lower);
    EXPECT_LE(q.ask, q.upper);
    EXPECT_LE(q.last, q.upper);
    EXPECT_GE(q.last, q.lower);
    EXPECT_EQ(q.upper, MarketSimulator::UpperLimit(p, q.preSettle));
  }
  EXPECT_TRUE(differs) << "another seed gives another market";
}

// ---- the broker --------------------------------------------------------------

std::vector<std::string> SplitTexts(const std::string& payload) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < payload.size()) {
    size_t end = payload.find('\0', pos);
    if (end == std::string::npos) end = payload.size();
    out.push_back(payload.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// A logged-in wire session of one customer.
struct Session {
  TestClient c;
  std::string customer, password;
  std::vector<std::string> pushes;

  std::string Request(int fn, const std::string& body) const {
    return "R|00-16-3E-AA-BB-CC|1|" + std::to_string(fn) + "||svelkora|" + customer + "|" + password + "|" + body;
  }
  void TakePushes() {
    for (const auto& p : c.pushes)
      for (auto& t : SplitTexts(p)) pushes.push_back(std::move(t));
    c.pushes.clear();
  }
  std::string Call(int fn, const std::string& body) {
    std::string r = c.Call(FrameType::Request, Request(fn, body));
    TakePushes();
    return r;
  }
  // The rows of a multi-row request (the head into `head`).
  std::vector<std::string> Rows(int fn, const std::string& body, std::string* head = nullptr) {
    std::string h = Call(fn, body);
    if (head) *head = h;
    std::vector<std::string> rows;
    if (!IsReplySuccess(h)) return rows;
    long n = GetFieldNumber(h, 5);
    for (long i = 0; i < n; ++i) {
      rows.push_back(c.Call(FrameType::Next, "R|x|1|0||svelkora|" + customer + "||"));
      TakePushes();
    }
    return rows;
  }
  // Takes the first push of type `code` that satisfies `pred`, waiting for
  // it; empty on time-out.
  std::string WaitPush(int code, const std::function<bool(const std::string&)>& pred = {}, int timeoutMs = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (size_t i = 0; i < pushes.size(); ++i) {
        if (GetFieldNumber(pushes[i], 4) == code && (!pred || pred(pushes[i]))) {
          std::string p = pushes[i];
          pushes.erase(pushes.begin() + static_cast<long>(i));
          return p;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return {};
      wire::Frame f;
      if (c.Read(f, static_cast<int>(left)) && f.type == FrameType::Push) {
        for (auto& t : SplitTexts(f.payload)) pushes.push_back(std::move(t));
      }
    }
  }
  // Reads what arrives within `ms`.
  void Drain(int ms = 200) {
    wire::Frame f;
    while (c.Read(f, ms)) {
      if (f.type == FrameType::Push)
        for (auto& t : SplitTexts(f.payload)) pushes.push_back(std::move(t));
    }
  }
};

class TradingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    password_ = test::RandomPassword();
    otherPassword_ = test::RandomPassword();
    std::string seed = "[account 10001]\npassword = " + password_ + "\nname = " + UTF8_TEXT("李四") +
                       "\nbalance = 1000000.00\nnotice = " + UTF8_TEXT("系统将于周六停机维护。\\n请提前安排交易。") +
                       "\nbank = 0102, " + UTF8_TEXT("工商银行") + ", 6222020200001234567, 1\n" +
                       "bank = 0105, " + UTF8_TEXT("建设银行") + ", 6227000012345678901, 1, 0\n" +
                       "withdrawal_bank = 0102, " + UTF8_TEXT("工商银行") + ", 6222020200001234567, " +
                       UTF8_TEXT("工行上海分行") + "\n" +
                       "\n[account 10002]\npassword = " + otherPassword_ + "\nhistory_days = 5\n";
    seedPath_ = test::WriteSeed(seed);
    Start(":memory:");
  }
  void TearDown() override {
    broker_.reset();
    std::filesystem::remove_all(std::filesystem::path(seedPath_).parent_path());
  }

  void Start(const std::string& db, const std::string& date = kDate) {
    BrokerOptions o;
    o.passwordRounds = test::kTestPasswordRounds;
    o.seedPath = seedPath_;
    o.dbPath = db;
    o.tradingDate = date;
    o.marketSeed = 7;
    broker_ = std::make_unique<SimBroker>(o);
    std::string error;
    ASSERT_TRUE(broker_->Start(error)) << error;
  }

  std::unique_ptr<Session> Login(const std::string& customer = "10001") {
    auto s = std::make_unique<Session>();
    s->customer = customer;
    s->password = customer == "10001" ? password_ : otherPassword_;
    EXPECT_TRUE(s->c.Connect(broker_->Port()));
    std::string reply = s->c.Call(FrameType::Login, s->Request(5001, "NMI1;Linux;x;6.1|1|1|"));
    EXPECT_TRUE(IsReplySuccess(reply)) << reply;
    return s;
  }

  Quote QuoteOf(const std::string& code) {
    Quote q;
    broker_->WithTrading([&](TradingCore& t) { q = t.QuoteOf(t.FindContract(code)); });
    return q;
  }
  void SetQuote(const std::string& code, PriceM last, PriceM bid, PriceM ask, int bidVol, int askVol) {
    bool ok = false;
    broker_->WithTrading([&](TradingCore& t) { ok = t.SetQuote(code, last, bid, ask, bidVol, askVol); });
    ASSERT_TRUE(ok) << code;
  }
  static std::string P(PriceM p) { return FormatPrice(p, 0); }  // whole-number prices (cu, m)

  // Every row of every table of the trading store, as text.
  std::string DumpStore() {
    std::string out;
    broker_->WithTrading([&](TradingCore& t) {
      std::vector<std::string> tables;
      Statement names(t.database().handle(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
      while (names.Step() == SQLITE_ROW) tables.push_back(names.Text(0));
      for (const auto& table : tables) {
        out += "[" + table + "]\n";
        Statement rows(t.database().handle(), ("SELECT * FROM " + table + " ORDER BY rowid").c_str());
        while (rows.Step() == SQLITE_ROW) {
          for (int c = 0; c < rows.columns(); ++c) out += rows.Text(c) + "|";
          out += "\n";
        }
      }
    });
    return out;
  }
  void FailWrites(int64_t nth, int64_t count = 1) {
    broker_->WithTrading([&](TradingCore& t) { t.database().FailWrites(nth, count); });
  }

  // 5011 body: exchange, contract, buy/sell, open/close, hedge, lots, price, trading code, seat.
  static std::string OrderBody(const std::string& exchange, const std::string& contract, const std::string& bs,
                               const std::string& oc, const std::string& lots, const std::string& price,
                               const std::string& code, const std::string& seat = "", const std::string& hedge = "0") {
    return exchange + "|" + contract + "|" + bs + "|" + oc + "|" + hedge + "|" + lots + "|" + price + "|" + code + "|" +
           seat + "|";
  }
  static std::string Cancel(const std::string& orderNo, const std::string& seat = "") {
    return "|||||||" + orderNo + "|||" + seat + "|";
  }

  std::string password_, otherPassword_, seedPath_;
  std::unique_ptr<SimBroker> broker_;
  // Default trading codes of account 10001 (DefaultTradeCodes).
  const std::string shfe_ = "81010001", dce_ = "01010001";
};

TEST_F(TradingTest, ContractsAndTradingCodesInTheClientsRowLayouts) {
  auto s = Login();
  auto rows = s->Rows(5008, "|");
  ASSERT_GE(rows.size(), 300u);
  const std::string* cu = nullptr;
  for (const auto& r : rows)
    if (GetField(r, 6) == "cu2702") cu = &r;
  ASSERT_NE(cu, nullptr);
  // 4 exchange, 5 name, 6 code, 7 name, 8 lot size, 11 delivery, 14/15 product,
  // 16 tick, 17 seat, 19 close rule.
  EXPECT_EQ(GetField(*cu, 4), "SHFE");
  EXPECT_EQ(GetField(*cu, 5), GBK("上期所"));
  EXPECT_EQ(GetField(*cu, 7), GBK("沪铜2702"));
  EXPECT_EQ(GetField(*cu, 8), "5");
  EXPECT_EQ(GetField(*cu, 11), "2702");
  EXPECT_EQ(GetField(*cu, 15), GBK("沪铜"));
  EXPECT_EQ(GetField(*cu, 16), "10");
  EXPECT_EQ(GetField(*cu, 17), "0168");
  EXPECT_EQ(GetField(*cu, 19), "0");
  for (const auto& r : rows) {
    if (GetField(r, 4) == "DCE") {
      EXPECT_EQ(GetField(r, 19), "1") << r;
    }
    if (GetField(r, 6) == "T2703") {
      EXPECT_EQ(GetField(r, 16), "0.005");
    }
  }

  auto codes = s->Rows(5300, "|");
  std::map<std::string, int> defaults;
  for (const auto& r : codes) {
    EXPECT_EQ(GetField(r, 4), "10001");
    defaults[GetField(r, 5)] += GetField(r, 7) == "1";
  }
  EXPECT_EQ(codes.size(), 8u);  // one per exchange, a hedge code on SHFE and DCE
  for (const auto& [ex, n] : defaults) EXPECT_EQ(n, 1) << ex << ": one default code";
  EXPECT_EQ(GetField(codes[0], 6), shfe_);
  EXPECT_EQ(GetField(codes[0], 8), "0168");
}

TEST_F(TradingTest, OrderChecksRefuseWithTheirTexts) {
  auto s = Login();
  Quote q = QuoteOf("cu2702");
  PriceM tick = 10000;
  struct Case {
    std::string body, text;
  } cases[] = {
      {OrderBody("SHFE", "", "0", "0", "1", P(q.last), shfe_), GBK("合约代码为空")},
      {OrderBody("SHFE", "cu9901", "0", "0", "1", P(q.last), shfe_), GBK("合约不存在：cu9901")},
      {OrderBody("DCE", "cu2702", "0", "0", "1", P(q.last), shfe_), GBK("交易所代码与合约不符")},
      {OrderBody("SHFE", "cu2702", "2", "0", "1", P(q.last), shfe_), GBK("买卖标志无效")},
      {OrderBody("SHFE", "cu2702", "0", "3", "1", P(q.last), shfe_), GBK("开平标志无效")},
      {OrderBody("SHFE", "cu2702", "0", "0", "1", P(q.last), shfe_, "", "x"), GBK("投机保值标志无效")},
      {OrderBody("SHFE", "cu2702", "0", "0", "0", P(q.last), shfe_), GBK("委托数量无效")},
      {OrderBody("SHFE", "cu2702", "0", "0", "-1", P(q.last), shfe_), GBK("委托数量无效")},
      {OrderBody("SHFE", "cu2702", "0", "0", "501", P(q.last), shfe_), GBK("委托数量超过单笔最大下单量500手")},
      {OrderBody("SHFE", "cu2702", "0", "0", "1", "abc", shfe_), GBK("委托价格无效")},
      {OrderBody("SHFE", "cu2702", "0", "0", "1", "", shfe_), GBK("委托价格无效")},
      {OrderBody("SHFE", "cu2702", "0", "0", "1", P(q.last + 5000), shfe_), GBK("委托价格不是最小变动价位10的整数倍")},
      {OrderBody("SHFE", "cu2702", "0", "0", "1", P(q.upper + tick), shfe_),
       GBK("委托价格超出涨跌停板范围") + P(q.lower) + GBK("～") + P(q.upper)},
      {OrderBody("SHFE", "cu2702", "1", "0", "1", P(q.lower - tick), shfe_),
       GBK("委托价格超出涨跌停板范围") + P(q.lower) + GBK("～") + P(q.upper)},
      {OrderBody("SHFE", "cu2702", "0", "0", "1", P(q.last), ""), GBK("交易编码为空")},
      {OrderBody("SHFE", "cu2702", "0", "0", "1", P(q.last), dce_), GBK("交易编码不存在：") + dce_},
      {OrderBody("SHFE", "cu2702", "0", "0", "1", P(q.last), shfe_, "0118"), GBK("席位号与交易编码不符")},
      {OrderBody("SHFE", "cu2702", "1", "1", "1", P(q.last), shfe_), GBK("可平昨仓不足：可平0手")},
      {OrderBody("SHFE", "cu2702", "1", "2", "1", P(q.last), shfe_), GBK("可平今仓不足：可平今0手")},
      {OrderBody("DCE", "m2705", "0", "1", "1", P(QuoteOf("m2705").preSettle), dce_), GBK("可平仓数量不足：可平0手")},
      // 100 lots of copper need about 3.4 million yuan of margin.
      {OrderBody("SHFE", "cu2702", "0", "0", "100", P(q.last), shfe_), ""},
  };
  for (const auto& c : cases) {
    std::string reply = s->Call(5011, c.body);
    EXPECT_EQ(GetField(reply, 4), "N") << c.body;
    EXPECT_EQ(GetFieldNumber(reply, 5), kCodeOrderRefused) << reply;
    if (!c.text.empty()) {
      EXPECT_EQ(GetField(reply, 6), c.text) << c.body;
    } else {
      EXPECT_EQ(GetField(reply, 6).rfind(GBK("可用资金不足：需要"), 0), 0u) << GbkToUtf8(reply);
    }
  }
  // Nothing was accepted.
  EXPECT_TRUE(s->Rows(5009, std::string(kDate) + "|" + kDate + "||||").empty());
  // A lower-case exchange-less order for a contract typed in another case is fine.
  EXPECT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("", "CU2702", "0", "0", "1", P(q.bid), shfe_))));
}

// 5464: a parked order is checked like a new order for its contract,
// flags and trading code, stored unsent and answered as a parked-order row.
TEST_F(TradingTest, ParkedOrdersAreCheckedAndStoredUnsent) {
  auto s = Login();
  Quote q = QuoteOf("cu2702");
  auto body = [](const std::string& ex, const std::string& seat, const std::string& code, const std::string& contract,
                 const std::string& bs, const std::string& oc, const std::string& qty, const std::string& price) {
    return ex + "|" + seat + "|" + code + "|" + contract + "|" + bs + "|" + oc + "|0|" + qty + "|" + price + "||";
  };
  struct Case {
    std::string body, text;
  } refusals[] = {
      {body("SHFE", "", shfe_, "", "0", "0", "1", P(q.last)), GBK("合约代码为空")},
      {body("SHFE", "", shfe_, "cu9901", "0", "0", "1", P(q.last)), GBK("合约不存在：cu9901")},
      {body("DCE", "", shfe_, "cu2702", "0", "0", "1", P(q.last)), GBK("交易所代码与合约不符")},
      {body("SHFE", "", shfe_, "cu2702", "5", "0", "1", P(q.last)), GBK("买卖标志无效")},
      {body("SHFE", "", shfe_, "cu2702", "0", "0", "x1", P(q.last)), GBK("委托数量无效")},
      {body("SHFE", "", shfe_, "cu2702", "0", "0", "1", "12a"), GBK("委托价格无效")},
      {body("SHFE", "", shfe_, "cu2702", "0", "0", "1", P(q.last + 5000)), GBK("委托价格不是最小变动价位10的整数倍")},
      {body("SHFE", "", "", "cu2702", "0", "0", "1", P(q.last)), GBK("交易编码为空")},
      {body("SHFE", "", dce_, "cu2702", "0", "0", "1", P(q.last)), GBK("交易编码不存在：") + dce_},
      {body("SHFE", "0118", shfe_, "cu2702", "0", "0", "1", P(q.last)), GBK("席位号与交易编码不符")},
  };
  for (const auto& c : refusals) {
    std::string reply = s->Call(kFnPlaceParkedOrder, c.body);
    EXPECT_EQ(GetField(reply, 4), "N") << c.body;
    EXPECT_EQ(GetField(reply, 6), c.text) << c.body;
  }

  // Outside today's limits and beyond the position: parked all the same (the
  // send checks those); a close with empty lots and price too.
  std::string reply = s->Call(kFnPlaceParkedOrder, body("", "", shfe_, "CU2702", "1", "1", "3", P(q.upper + 10000)));
  ASSERT_TRUE(IsReplySuccess(reply)) << GbkToUtf8(reply);
  EXPECT_EQ(GetField(reply, 6), "SHFE");
  EXPECT_EQ(GetField(reply, 7), "0168") << "the trading code's seat";
  EXPECT_EQ(GetField(reply, 8), shfe_);
  EXPECT_EQ(GetField(reply, 9), "cu2702");
  EXPECT_EQ(GetField(reply, 11), GBK("卖"));
  EXPECT_EQ(GetField(reply, 13), GBK("平仓"));
  EXPECT_EQ(GetField(reply, 15), GBK("投机"));
  EXPECT_EQ(GetField(reply, 16), "3");
  EXPECT_EQ(GetField(reply, 18), "2702");
  EXPECT_EQ(GetField(reply, 20), "0") << "not sent";
  std::string first = GetField(reply, 5);
  reply = s->Call(kFnPlaceParkedOrder, body("SHFE", "", shfe_, "cu2702", "0", "2", "", ""));
  ASSERT_TRUE(IsReplySuccess(reply)) << GbkToUtf8(reply);
  EXPECT_EQ(std::stoll(GetField(reply, 5)), std::stoll(first) + 1);

  // Stored for the customer only, nothing sent to the market.
  std::vector<std::vector<std::string>> parked;
  broker_->WithTrading([&](TradingCore& t) { parked = ParkedOrdersOf(t.database(), "10001"); });
  ASSERT_EQ(parked.size(), 2u);
  EXPECT_EQ(parked[1][ParkedOrderLayout::kOpenClose], "2");
  EXPECT_EQ(parked[1][ParkedOrderLayout::kQuantity], "");
  broker_->WithTrading([&](TradingCore& t) { EXPECT_TRUE(ParkedOrdersOf(t.database(), "10002").empty()); });
  EXPECT_TRUE(s->Rows(kFnQueryOrders, std::string(kDate) + "|" + kDate + "||||").empty());
  // 5465 lists them, record field k at row field k + 4; another customer has none.
  auto rows = s->Rows(kFnQueryParkedOrders, "||");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(GetField(rows[0], 4), first);
  EXPECT_EQ(GetField(rows[0], 8), "cu2702");
  EXPECT_EQ(GetField(rows[1], 11), "2");
  EXPECT_EQ(GetField(rows[1], 19), "0");
  EXPECT_TRUE(Login("10002")->Rows(kFnQueryParkedOrders, "||").empty());
}

// 5467 places a parked order through the checks and placement of 5011 at
// the price and quantity sent; a refused one stays parked and unsent; the
// row stays listed as sent until 5466 deletes it. Foreign and unknown
// numbers are refused; all of it survives a restart.
TEST_F(TradingTest, ParkedOrdersAreSentAsNewOrdersAndDeleted) {
  broker_.reset();
  std::string db = std::filesystem::path(seedPath_).parent_path().string() + "/broker.db";
  Start(db);
  auto s = Login();
  PriceM cu = QuoteOf("cu2702").preSettle;
  SetQuote("cu2702", cu, cu - 10000, cu + 10000, 10, 10);
  auto park = [&](const std::string& bs, const std::string& oc, const std::string& qty, const std::string& price) {
    std::string reply = s->Call(kFnPlaceParkedOrder,
                                "SHFE||" + shfe_ + "|cu2702|" + bs + "|" + oc + "|0|" + qty + "|" + price + "||");
    EXPECT_TRUE(IsReplySuccess(reply)) << GbkToUtf8(reply);
    return GetField(reply, 5);
  };
  std::string buy = park("0", "0", "1", P(cu - 30000));
  std::string close = park("1", "1", "2", P(cu));  // no position to close
  std::string later = park("0", "0", "", "");
  auto send = [&](const std::string& no, const std::string& price, const std::string& qty) {
    return s->Call(kFnSendParkedOrder, no + "|" + price + "|" + qty + "|");
  };

  struct Refusal {
    std::string number, price, qty, text;
  } refusals[] = {
      {close, P(cu), "2", GBK("可平昨仓不足：可平0手")},
      {buy, P(cu + 10000000), "1", ""},  // outside the price limits
      {buy, P(cu), "0", GBK("委托数量无效")},
      {later, "", "", GBK("委托数量无效")},  // nothing to send it with
      {"99999", P(cu), "1", GBK("预埋单不存在：99999")},
      {"x1", P(cu), "1", GBK("预埋单不存在：x1")},
  };
  for (const auto& r : refusals) {
    std::string reply = send(r.number, r.price, r.qty);
    EXPECT_EQ(GetField(reply, 4), "N") << r.number;
    if (!r.text.empty()) {
      EXPECT_EQ(GetField(reply, 6), r.text) << r.number;
    }
  }
  EXPECT_TRUE(s->Rows(kFnQueryOrders, std::string(kDate) + "|" + kDate + "||||").empty()) << "nothing was placed";
  EXPECT_TRUE(Login("10002")->Call(kFnSendParkedOrder, buy + "|" + P(cu) + "|1|").find(GBK("预埋单不存在")) !=
              std::string::npos)
      << "another customer's parked order";
  EXPECT_EQ(GetField(Login("10002")->Call(kFnDeleteParkedOrder, buy + "|"), 4), "N");

  // Sent at a new price and quantity: answered as 5011 answers, the order
  // placed and reported, the row marked sent with the values sent.
  std::string reply = send(buy, P(cu - 20000), "3");
  ASSERT_TRUE(IsReplySuccess(reply)) << GbkToUtf8(reply);
  std::string orderNo = GetField(reply, 5);
  EXPECT_EQ(GetField(reply, 8), "cu2702");
  EXPECT_EQ(GetField(reply, 10), "n");
  EXPECT_EQ(GetField(reply, 18), "3");
  EXPECT_EQ(GetField(reply, 19), P(cu - 20000));
  EXPECT_FALSE(s->WaitPush(kPushOrderReport, [&](const std::string& p) { return GetField(p, 9) == orderNo; }).empty());
  EXPECT_EQ(GetField(send(buy, P(cu), "1"), 6), GBK("预埋单已发送，不能重复发送：") + buy);

  broker_.reset();
  Start(db);
  s = Login();
  auto orders = s->Rows(kFnQueryOrders, std::string(kDate) + "|" + kDate + "||||");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(GetField(orders[0], 6), orderNo);
  auto rows = s->Rows(kFnQueryParkedOrders, "||");
  ASSERT_EQ(rows.size(), 3u);
  using L = ParkedOrderLayout;
  auto field = [&](size_t row, int k) { return GetField(rows[row], k + L::kRowFirst); };
  EXPECT_EQ(field(0, L::kSentFlag), "1");
  EXPECT_EQ(field(0, L::kPrice), P(cu - 20000));
  EXPECT_EQ(field(0, L::kQuantity), "3");
  EXPECT_EQ(field(1, L::kSentFlag), "0") << "a refused send leaves it unsent";
  EXPECT_EQ(field(1, L::kQuantity), "2");

  // Deleting: a sent one may go; a deleted number is unknown afterwards.
  reply = s->Call(kFnDeleteParkedOrder, buy + "|");
  ASSERT_TRUE(IsReplySuccess(reply)) << GbkToUtf8(reply);
  EXPECT_EQ(GetField(reply, 5), buy);
  EXPECT_EQ(GetField(s->Call(kFnDeleteParkedOrder, buy + "|"), 6), GBK("预埋单不存在：") + buy);
  EXPECT_TRUE(IsReplySuccess(s->Call(kFnDeleteParkedOrder, close + "|")));
  rows = s->Rows(kFnQueryParkedOrders, "||");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(GetField(rows[0], 4), later);
}

TEST_F(TradingTest, RestingOrderFillsWhenTheMarketCrossesAndEveryStepIsReported) {
  auto s = Login();
  Quote q = QuoteOf("cu2702");
  const PriceM price = q.preSettle;  // on the tick and inside the limits
  SetQuote("cu2702", price + 20000, price + 10000, price + 20000, 3, 3);
  std::string reply = s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "2", P(price), shfe_, "0168"));
  ASSERT_TRUE(IsReplySuccess(reply)) << GbkToUtf8(reply);
  // 5 order number, 6 exchange, 7 name, 8 contract ... field k+5 is order field k.
  std::string orderNo = GetField(reply, 5);
  EXPECT_EQ(GetField(reply, 6), "SHFE");
  EXPECT_EQ(GetField(reply, 8), "cu2702");
  EXPECT_EQ(GetField(reply, 10), "n");
  EXPECT_EQ(GetField(reply, 11), GBK("等待报入"));
  EXPECT_EQ(GetField(reply, 18), "2");
  EXPECT_EQ(GetField(reply, 19), P(price));
  EXPECT_EQ(GetField(reply, 24), shfe_);
  EXPECT_EQ(GetField(reply, 32), "0168");

  // Accepted by the exchange: an order report, order field k in push field k + 9.
  std::string accepted = s->WaitPush(15002);
  ASSERT_FALSE(accepted.empty());
  EXPECT_EQ(GetField(accepted, 7), "10001");
  EXPECT_EQ(GetField(accepted, 9), orderNo);
  EXPECT_EQ(GetField(accepted, 10), "SHFE");
  EXPECT_EQ(GetField(accepted, 12), "cu2702");
  EXPECT_EQ(GetField(accepted, 14), "a");
  EXPECT_EQ(GetField(accepted, 15), GBK("已经报入"));
  EXPECT_EQ(GetField(accepted, 26), "2");             // unfilled lots (field 17)
  EXPECT_EQ(GetField(accepted, 36), "0168");          // seat (field 27)
  EXPECT_EQ(GetField(accepted, 39).size(), 12u);      // update stamp
  s->Drain(100);
  EXPECT_TRUE(s->WaitPush(15005, {}, 100).empty()) << "the ask is above the order: no fill";

  // One lot offered at the order's price: a partial fill.
  SetQuote("cu2702", price, price - 10000, price, 3, 1);
  std::string fill1 = s->WaitPush(15005);
  ASSERT_FALSE(fill1.empty());
  EXPECT_EQ(GetField(fill1, 11), orderNo);
  EXPECT_EQ(GetField(fill1, 12), "p");
  EXPECT_EQ(GetField(fill1, 13), GBK("部分成交"));
  EXPECT_EQ(GetField(fill1, 14), "cu2702");
  EXPECT_EQ(GetField(fill1, 22), "1");   // traded lots
  EXPECT_EQ(GetField(fill1, 23), "1");   // the order's unfilled lots
  EXPECT_EQ(GetField(fill1, 24), P(price));
  EXPECT_EQ(GetField(fill1, 27), shfe_);
  EXPECT_EQ(GetField(fill1, 32), "0168");
  std::string stamp1 = GetField(fill1, 35);
  EXPECT_GT(stamp1, GetField(accepted, 39)) << "stamps grow";

  // A cheaper offer fills the rest at the offer's price.
  SetQuote("cu2702", price - 10000, price - 20000, price - 10000, 3, 5);
  std::string fill2 = s->WaitPush(15005);
  EXPECT_EQ(GetField(fill2, 12), "c");
  EXPECT_EQ(GetField(fill2, 23), "0");
  EXPECT_EQ(GetField(fill2, 24), P(price - 10000));
  EXPECT_GT(GetField(fill2, 35), stamp1);

  auto orders = s->Rows(5009, std::string(kDate) + "|" + kDate + "||||");
  ASSERT_EQ(orders.size(), 1u);
  // Row field k + 4 is order field k; 34 the stamp.
  EXPECT_EQ(GetField(orders[0], 9), "c");
  EXPECT_EQ(GetField(orders[0], 19), "2");                                     // filled
  EXPECT_EQ(GetField(orders[0], 20), FormatPrice(price - 5000, 2));           // average
  EXPECT_EQ(GetField(orders[0], 21), "0");                                     // unfilled
  EXPECT_EQ(GetField(orders[0], 34), GetField(fill2, 35));
  auto trades = s->Rows(5003, std::string(kDate) + "|" + kDate + "|0||||||");
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(GetField(trades[0], 6), orderNo);
  EXPECT_EQ(GetField(trades[1], 16), P(price - 10000));
  EXPECT_NE(GetField(trades[0], 20), GetField(trades[1], 20)) << "trade numbers differ";

  auto positions = s->Rows(5004, std::string(kDate) + "|||");
  ASSERT_EQ(positions.size(), 1u);
  // Row field k + 4 is position field k.
  EXPECT_EQ(GetField(positions[0], 6), "cu2702");
  EXPECT_EQ(GetField(positions[0], 8), "2");    // total long
  EXPECT_EQ(GetField(positions[0], 10), "0");   // total short
  EXPECT_EQ(GetField(positions[0], 21), "2");   // today's long
  EXPECT_EQ(GetField(positions[0], 23), FormatPrice(price - 5000, 2));
  EXPECT_EQ(GetField(positions[0], 25), "0");   // a long line

  // Funds: margin 10% of 2 lots x 5 t at the average price, fees 0.005% of the turnover.
  std::string funds = s->Call(5002, "||");
  ASSERT_TRUE(IsReplySuccess(funds));
  int64_t cost = (price + price - 10000) * 5;  // thousandths of a yuan
  EXPECT_EQ(GetField(funds, 25), FormatCents(std::llround(cost * 0.10 / 10.0)));       // margin (field 20)
  // Fees of each fill, rounded to the fen.
  EXPECT_EQ(GetField(funds, 17), FormatCents(std::llround(price * 5 * 0.00005 / 10.0) +
                                             std::llround((price - 10000) * 5 * 0.00005 / 10.0)));
  // Floating at the last price (the last fill's): 2 lots x 5 t against their cost.
  EXPECT_EQ(GetField(funds, 18), FormatCents(((price - 10000) * 2 - (2 * price - 10000)) * 5 / 10));
}

TEST_F(TradingTest, FundsStayConsistentThroughOpensClosesAndPriceMoves) {
  auto s = Login();
  const PriceM cu = QuoteOf("cu2702").preSettle, m = QuoteOf("m2705").preSettle;
  SetQuote("cu2702", cu, cu - 10000, cu, 10, 10);
  SetQuote("m2705", m, m, m + 1000, 10, 10);
  ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "3", P(cu), shfe_))));
  ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("DCE", "m2705", "1", "0", "4", P(m), dce_))));
  // A resting order freezes margin and fees.
  ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "1", P(cu - 50000), shfe_))));
  SetQuote("cu2702", cu + 30000, cu + 20000, cu + 30000, 10, 10);
  SetQuote("m2705", m - 2000, m - 2000, m - 1000, 10, 10);
  // Close two copper lots today and one meal lot.
  ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("SHFE", "cu2702", "1", "2", "2", P(cu + 20000), shfe_))));
  ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("DCE", "m2705", "0", "1", "1", P(m - 1000), dce_))));

  std::string f = s->Call(5002, "||");
  auto money = [&](int field) { return std::llround(std::stod(GetField(f, field)) * 100); };
  const int64_t pre = money(6), frozenMargin = money(7), frozenFee = money(8), longMargin = money(9),
                shortMargin = money(10), available = money(13), equity = money(14), fees = money(17),
                floating = money(18), closePnl = money(19), frozen = money(24), margin = money(25);
  EXPECT_EQ(pre, 100000000);
  EXPECT_EQ(margin, longMargin + shortMargin);
  EXPECT_EQ(frozen, frozenMargin + frozenFee);
  EXPECT_EQ(frozenMargin, std::llround((cu - 50000) * 5 * 0.10 / 10.0));
  EXPECT_EQ(equity, pre + closePnl + floating - fees);
  EXPECT_EQ(available, pre + closePnl - fees + std::min<int64_t>(floating, 0) - margin - frozen);
  // Copper: two lots bought at cu, sold at cu+20; meal: one lot sold at m, bought back at m-1.
  EXPECT_EQ(closePnl, 2 * 20 * 5 * 100 + 1 * 1 * 10 * 100);
  // Floating at the last prices, which the closing fills set: one copper lot
  // from cu to cu+20, three meal lots sold at m against m-1.
  EXPECT_EQ(floating, 1 * 20 * 5 * 100 + 3 * 1 * 10 * 100);
  // Fees: copper 0.005% of each turnover, meal 1.5 yuan a lot.
  int64_t cuFees = std::llround(cu * 3 * 5 * 0.00005 / 10.0) + std::llround((cu + 20000) * 2 * 5 * 0.00005 / 10.0);
  EXPECT_EQ(fees, cuFees + 5 * 150);
  // Position lines carry their margin (field 14) and floating result (field 12).
  int64_t lineMargins = 0;
  for (const auto& r : s->Rows(5004, std::string(kDate) + "|||")) lineMargins += std::llround(std::stod(GetField(r, 18)) * 100);
  EXPECT_EQ(lineMargins, margin);
  EXPECT_EQ(GetField(f, 16), "0");  // risk level: normal
}

TEST_F(TradingTest, CancelRulesAndReports) {
  auto s = Login();
  const PriceM cu = QuoteOf("cu2702").preSettle;
  SetQuote("cu2702", cu, cu, cu + 10000, 5, 5);
  auto place = [&](const std::string& lots, PriceM price) {
    std::string r = s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", lots, P(price), shfe_));
    EXPECT_TRUE(IsReplySuccess(r)) << GbkToUtf8(r);
    return GetField(r, 5);
  };
  std::string resting = place("2", cu - 20000);
  std::string partial = place("3", cu - 10000);
  SetQuote("cu2702", cu - 10000, cu - 20000, cu - 10000, 5, 1);  // one lot of `partial` fills
  ASSERT_FALSE(s->WaitPush(15005, [&](const std::string& p) { return GetField(p, 11) == partial; }).empty());

  std::string r = s->Call(5012, Cancel(resting, "0168"));
  ASSERT_TRUE(IsReplySuccess(r)) << GbkToUtf8(r);
  // 6 order, 7 seat, 8 flag, 9 name, 10 lots, 11 unfilled, 12 filled, 13 average, 14 cancel time.
  EXPECT_EQ(GetField(r, 6), resting);
  EXPECT_EQ(GetField(r, 7), "0168");
  EXPECT_EQ(GetField(r, 8), "d");
  EXPECT_EQ(GetField(r, 9), GBK("全部撤单"));
  EXPECT_EQ(GetField(r, 10), "2");
  EXPECT_EQ(GetField(r, 12), "0");
  EXPECT_EQ(GetField(r, 14).size(), 8u);
  std::string report = s->WaitPush(15004, [&](const std::string& p) { return GetField(p, 9) == resting; });
  EXPECT_EQ(GetField(report, 14), "d");
  EXPECT_EQ(GetField(report, 41), "0") << "cancel accepted";

  r = s->Call(5012, Cancel(partial));
  EXPECT_EQ(GetField(r, 8), "b");
  EXPECT_EQ(GetField(r, 9), GBK("部分撤单"));
  EXPECT_EQ(GetField(r, 11), "2");
  EXPECT_EQ(GetField(r, 12), "1");

  std::string done = place("1", cu);
  SetQuote("cu2702", cu, cu - 10000, cu, 5, 5);
  ASSERT_FALSE(s->WaitPush(15005, [&](const std::string& p) { return GetField(p, 11) == done; }).empty());

  auto other = Login("10002");
  struct Case {
    Session* who;
    std::string body, text;
  } cases[] = {
      {s.get(), Cancel(resting), GBK("委托已撤销，不能重复撤单")},
      {s.get(), Cancel(done), GBK("委托已全部成交，不能撤单")},
      {s.get(), Cancel("99999999"), GBK("委托不存在：99999999")},
      {s.get(), Cancel("12x"), GBK("委托号无效")},
      {s.get(), Cancel(""), GBK("委托号无效")},
      {other.get(), Cancel(done), GBK("委托不存在：") + done},
  };
  std::string stillOpen = place("1", cu - 30000);
  for (const auto& c : cases) {
    std::string reply = c.who->Call(5012, c.body);
    EXPECT_EQ(GetFieldNumber(reply, 5), kCodeCancelRefused) << c.body;
    EXPECT_EQ(GetField(reply, 6), c.text) << c.body;
  }
  // A refused cancel of the customer's own order is also pushed as a cancel
  // report with a non-zero cancel result, the order as it stands; numbers
  // that are not the customer's push nothing.
  std::string rejected = s->WaitPush(15004, [&](const std::string& p) { return GetField(p, 9) == done; });
  ASSERT_FALSE(rejected.empty());
  EXPECT_EQ(GetField(rejected, 14), "c");
  EXPECT_EQ(GetField(rejected, 41), std::to_string(kCodeCancelRefused));
  rejected = s->WaitPush(15004, [&](const std::string& p) { return GetField(p, 9) == resting; });
  EXPECT_EQ(GetField(rejected, 14), "d");
  EXPECT_NE(GetField(rejected, 41), "0");
  other->Drain();
  EXPECT_TRUE(other->WaitPush(15004, {}, 100).empty()) << "another customer's order is not told of";
  EXPECT_TRUE(s->WaitPush(15004, [](const std::string& p) { return GetField(p, 41) != "0"; }, 100).empty())
      << "one report per refusal of an own order";
  EXPECT_EQ(GetField(s->Call(5012, Cancel(stillOpen, "0118")), 6), GBK("席位号与委托不符"));
  // Cancelling released what the orders froze.
  EXPECT_TRUE(IsReplySuccess(s->Call(5012, Cancel(stillOpen))));
  EXPECT_EQ(GetField(s->Call(5002, "||"), 24), "0.00");
}

// The client's order reference trails the order: kept with it, shown at
// the head of the note field of the rows and reports, and a second 5011
// with a reference already accepted places nothing but answers "Y" with the
// first order as it stands.
TEST_F(TradingTest, AClientReferenceIsShownAndAResendIsNeverPlacedTwice) {
  auto s = Login();
  const PriceM cu = QuoteOf("cu2702").preSettle;
  SetQuote("cu2702", cu, cu, cu + 10000, 5, 5);
  const std::string resting = OrderBody("SHFE", "cu2702", "0", "0", "2", P(cu - 20000), shfe_);
  auto rows = [&] { return s->Rows(5009, std::string(kDate) + "|" + kDate + "||||"); };

  std::string first = s->Call(5011, resting + "0930001a2b-1|");
  ASSERT_TRUE(IsReplySuccess(first)) << GbkToUtf8(first);
  const std::string number = GetField(first, 5);
  std::string report = s->WaitPush(15002, [&](const std::string& p) { return GetField(p, 9) == number; });
  EXPECT_EQ(GetField(report, 40), "0930001a2b-1");
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(GetField(rows()[0], 33), "0930001a2b-1");

  // The resend: the first order, as accepted by the exchange by now.
  std::string again = s->Call(5011, resting + "0930001a2b-1|");
  ASSERT_TRUE(IsReplySuccess(again)) << GbkToUtf8(again);
  EXPECT_EQ(GetField(again, 5), number);
  EXPECT_EQ(GetField(again, 10), "a");
  EXPECT_EQ(rows().size(), 1u) << "placed twice";

  // A refused order was not accepted: its reference may be used again.
  std::string refused = s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "0", P(cu), shfe_) + "0930001a2b-2|");
  EXPECT_FALSE(IsReplySuccess(refused));
  EXPECT_TRUE(IsReplySuccess(s->Call(5011, resting + "0930001a2b-2|")));
  // Without a reference (a client that sends none) every order is placed,
  // and its note stays empty.
  std::string plain = s->Call(5011, resting);
  ASSERT_TRUE(IsReplySuccess(plain));
  ASSERT_TRUE(IsReplySuccess(s->Call(5011, resting)));
  auto all = rows();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(GetField(all[2], 33), "");
  EXPECT_EQ(GetField(all[1], 33), "0930001a2b-2");
  // Another customer's order with the same reference is its own.
  auto other = Login("10002");
  std::string theirCode;
  for (const auto& row : other->Rows(5300, "|"))
    if (GetField(row, 5) == "SHFE") theirCode = GetField(row, 6);
  std::string theirs =
      other->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "1", P(cu - 20000), theirCode) + "0930001a2b-1|");
  ASSERT_TRUE(IsReplySuccess(theirs)) << GbkToUtf8(theirs);
  EXPECT_NE(GetField(theirs, 5), number);
}

// A store written before orders kept the client's reference gains the
// column on the next start: its orders stay, and references work.
TEST_F(TradingTest, AnOlderStoreGainsTheReferenceColumn) {
  broker_.reset();
  std::string db = std::filesystem::path(seedPath_).parent_path().string() + "/broker.db";
  Start(db);
  PriceM cu = QuoteOf("cu2702").preSettle;
  SetQuote("cu2702", cu, cu, cu + 10000, 5, 5);
  const std::string resting = OrderBody("SHFE", "cu2702", "0", "0", "1", P(cu - 20000), shfe_);
  ASSERT_TRUE(IsReplySuccess(Login()->Call(5011, resting)));
  broker_.reset();
  {
    Database old;
    std::string error;
    ASSERT_TRUE(old.Open(db, error)) << error;
    ASSERT_TRUE(old.Exec("DROP INDEX orders_by_reference; ALTER TABLE orders DROP COLUMN client_ref;", error)) << error;
  }
  Start(db);
  auto s = Login();
  std::string first = s->Call(5011, resting + "1100000bad-1|");
  ASSERT_TRUE(IsReplySuccess(first)) << GbkToUtf8(first);
  std::string again = s->Call(5011, resting + "1100000bad-1|");
  EXPECT_EQ(GetField(again, 5), GetField(first, 5));
  auto rows = s->Rows(5009, std::string(kDate) + "|" + kDate + "||||");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(GetField(rows[0], 33), "");
  EXPECT_EQ(GetField(rows[1], 33), "1100000bad-1");
}

TEST_F(TradingTest, CloseTodayAndPendingClosesOnShfeAndPlainClosesElsewhere) {
  auto s = Login();
  const PriceM cu = QuoteOf("cu2702").preSettle, m = QuoteOf("m2705").preSettle;
  SetQuote("cu2702", cu, cu - 10000, cu, 10, 10);
  SetQuote("m2705", m, m - 1000, m, 10, 10);
  ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "2", P(cu), shfe_))));
  ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("DCE", "m2705", "0", "0", "2", P(m), dce_))));
  // 5468: closable / closable today of the long position (a sell closes it).
  std::vector<std::string> row = s->Rows(5468, "cu2702|SHFE|1|0|0168|" + shfe_ + "|");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(GetField(row[0], 7), "0");
  EXPECT_EQ(GetField(row[0], 8), "2");
  // A resting close-today order holds one lot: only one more can be closed.
  ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("SHFE", "cu2702", "1", "2", "1", P(cu + 50000), shfe_))));
  EXPECT_EQ(GetField(s->Call(5011, OrderBody("SHFE", "cu2702", "1", "2", "2", P(cu), shfe_)), 6),
            GBK("可平今仓不足：可平今1手"));
  EXPECT_EQ(GetField(s->Rows(5468, "cu2702|SHFE|1|0||" + shfe_ + "|")[0], 8), "1");
  // DCE: today's lots close with a plain close.
  std::string r = s->Call(5011, OrderBody("DCE", "m2705", "1", "1", "2", P(m - 1000), dce_));
  ASSERT_TRUE(IsReplySuccess(r)) << GbkToUtf8(r);
  std::string fill = s->WaitPush(15005, [](const std::string& p) { return GetField(p, 14) == "m2705" && GetField(p, 18) == "1"; });
  ASSERT_FALSE(fill.empty());
  EXPECT_EQ(GetField(fill, 12), "c");
  bool mLeft = false;
  for (const auto& p : s->Rows(5004, std::string(kDate) + "|||")) mLeft = mLeft || GetField(p, 6) == "m2705";
  EXPECT_FALSE(mLeft) << "the position is gone";
  // The short side has nothing to close.
  EXPECT_EQ(GetField(s->Rows(5468, "m2705|DCE|0|0||" + dce_ + "|")[0], 7), "0");
}

TEST_F(TradingTest, ExchangeRejectionGivesAnErrorOrderAndReleasesTheFunds) {
  auto s = Login();
  broker_->WithTrading([](TradingCore& t) { t.SetExchangeRejection("DCE", GBK("交易所拒绝：合约已停牌")); });
  std::string r = s->Call(5011, OrderBody("DCE", "m2705", "0", "0", "1", P(QuoteOf("m2705").preSettle), dce_));
  ASSERT_TRUE(IsReplySuccess(r));
  std::string report = s->WaitPush(15002);
  EXPECT_EQ(GetField(report, 14), "e");
  EXPECT_EQ(GetField(report, 15), GBK("错误委托"));
  EXPECT_EQ(GetField(report, 40), GBK("交易所拒绝：合约已停牌"));
  EXPECT_EQ(GetField(s->Call(5002, "||"), 24), "0.00");
  EXPECT_EQ(GetField(s->Call(5012, Cancel(GetField(r, 5))), 6), GBK("错误委托不能撤单"));
}

TEST_F(TradingTest, AStoreThatFailsWhilePlacingAnOrderRefusesItAndKeepsWhatItHeld) {
  auto s = Login();
  const PriceM cu = QuoteOf("cu2702").preSettle;
  SetQuote("cu2702", cu + 20000, cu + 10000, cu + 20000, 3, 3);  // the order rests
  const std::string body = OrderBody("SHFE", "cu2702", "0", "0", "2", P(cu), shfe_);
  const std::string before = DumpStore();
  std::string lastOrderNo;
  broker_->WithTrading([&](TradingCore& t) { lastOrderNo = t.store().State("order_no", ""); });
  // Each write of the placement fails in turn, until it has none left to fail.
  int refused = 0;
  std::string reply;
  for (int n = 1; n < 40; ++n) {
    FailWrites(n);
    reply = s->Call(5011, body);
    FailWrites(0);
    if (IsReplySuccess(reply)) break;
    ++refused;
    EXPECT_EQ(GetFieldNumber(reply, 5), kCodeOrderRefused) << n;
    EXPECT_EQ(GetField(reply, 6), GBK("委托保存失败")) << n;
    s->Drain(50);
    EXPECT_TRUE(s->pushes.empty()) << "write " << n << ": " << (s->pushes.empty() ? "" : s->pushes[0]);
    EXPECT_TRUE(DumpStore() == before) << "write " << n << " left the store changed";
  }
  // Counters, the order and the exchange's answer: every one was tried.
  EXPECT_GE(refused, 6);
  ASSERT_TRUE(IsReplySuccess(reply)) << GbkToUtf8(reply);
  EXPECT_EQ(GetField(s->WaitPush(15002), 14), "a");
  EXPECT_EQ(GetFieldNumber(reply, 5), std::stoll(lastOrderNo) + 1) << "no order number was spent on the refusals";

  // A fill the store cannot take is not reported; the order waits for the next crossing.
  FailWrites(1);
  bool stored = true;
  broker_->WithTrading([&](TradingCore& t) { stored = t.SetQuote("cu2702", cu, cu - 10000, cu, 3, 3); });
  FailWrites(0);
  EXPECT_FALSE(stored);
  EXPECT_TRUE(s->WaitPush(15005, {}, 100).empty());
  auto orders = s->Rows(5009, std::string(kDate) + "|" + kDate + "||||");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(GetField(orders[0], 9), "a");
  EXPECT_TRUE(s->Rows(5004, std::string(kDate) + "|||").empty());
  SetQuote("cu2702", cu, cu - 10000, cu, 3, 3);
  EXPECT_EQ(GetField(s->WaitPush(15005), 12), "c");
}

TEST_F(TradingTest, AnEndOfDayCutShortIsSettledOnceOnTheNextStartAtTheFirstPrices) {
  broker_.reset();
  const std::string dir = std::filesystem::path(seedPath_).parent_path();
  PriceM cu = 0;
  // An account with two lots bought today and a resting order; the day
  // settles 10 yuan above the fill.
  auto prepare = [&](const std::string& db) {
    Start(db);
    auto s = Login();
    cu = QuoteOf("cu2702").preSettle;
    SetQuote("cu2702", cu, cu - 10000, cu, 10, 10);
    ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "2", P(cu), shfe_))));
    ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "1", P(cu - 40000), shfe_))));
    SetQuote("cu2702", cu + 10000, cu, cu + 10000, 10, 10);
  };
  auto writes = [&] {
    int64_t n = 0;
    broker_->WithTrading([&](TradingCore& t) { n = t.database().writes(); });
    return n;
  };
  auto roll = [&] {
    bool rolled = false;
    broker_->WithTrading([&](TradingCore& t) { rolled = t.RollDay(); });
    return rolled;
  };
  // The writes of a whole end of day, counted on a twin.
  prepare(dir + "/twin.db");
  int64_t first = writes();
  ASSERT_TRUE(roll());
  const int64_t all = writes() - first;
  broker_.reset();

  // The broker stops two writes before the end: nothing more reaches the disk.
  prepare(dir + "/broker.db");
  FailWrites(all - 1, -1);
  EXPECT_FALSE(roll());
  broker_.reset();

  // The next start settles the day that was left, at the prices of the first try.
  Start(dir + "/broker.db", "20261215");
  std::string date;
  std::map<std::string, std::vector<SettlementRow>> settled;
  Cents pre10001 = 0, pre10002 = 0;
  broker_->WithTrading([&](TradingCore& t) {
    date = t.tradingDate();
    for (const char* c : {"10001", "10002"}) settled[c] = t.store().Settlements(c, "20260101", "20261231");
    pre10001 = t.store().LoadFunds("10001")->preBalance;
    pre10002 = t.store().LoadFunds("10002")->preBalance;
  });
  EXPECT_EQ(date, "20261215");
  int64_t fees = std::llround(cu * 2 * 5 * 0.00005 / 10.0);
  ASSERT_EQ(settled["10001"].size(), 1u);
  EXPECT_EQ(settled["10001"][0].date, kDate);
  EXPECT_EQ(settled["10001"][0].pre, 100000000) << "settled once";
  EXPECT_EQ(settled["10001"][0].positionPnl, 10000) << "2 lots x 5 t x 10 yuan: the first prices";
  EXPECT_EQ(settled["10001"][0].balance, 100000000 - fees + 10000);
  EXPECT_EQ(pre10001, settled["10001"][0].balance);
  // The history account: each day's previous balance is the day before's balance.
  const auto& h = settled["10002"];
  ASSERT_EQ(h.size(), 6u);
  EXPECT_EQ(h.back().date, kDate);
  for (size_t i = 1; i < h.size(); ++i) EXPECT_EQ(h[i].pre, h[i - 1].balance) << h[i].date;
  EXPECT_EQ(pre10002, h.back().balance);
  auto s = Login();
  auto positions = s->Rows(5004, "20261215|||");
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(GetField(positions[0], 23), P(cu + 10000) + ".00") << "marked to the first settlement price";
}

TEST_F(TradingTest, EndOfDaySettlesCancelsAndProducesStatements) {
  auto s = Login();
  // No statement before the first settlement.
  std::string head;
  EXPECT_TRUE(s->Rows(5472, "1|", &head).empty());
  EXPECT_EQ(GetField(head, 5), "0");
  EXPECT_EQ(GetField(s->Call(5471, ""), 6), GBK("没有需要确认的结算单"));

  const PriceM cu = QuoteOf("cu2702").preSettle;
  SetQuote("cu2702", cu, cu - 10000, cu, 10, 10);
  ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "2", P(cu), shfe_))));
  std::string resting = GetField(s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "1", P(cu - 40000), shfe_)), 5);
  SetQuote("cu2702", cu + 10000, cu, cu + 10000, 10, 10);  // settles 10 yuan higher
  broker_->RollDay();
  std::string q = s->WaitPush(
      15002, [&](const std::string& p) { return GetField(p, 9) == resting && GetField(p, 14) != "a"; });
  EXPECT_EQ(GetField(q, 14), "q");
  EXPECT_EQ(GetField(q, 15), GBK("交易所撤单"));

  std::string next;
  broker_->WithTrading([&](TradingCore& t) { next = t.tradingDate(); });
  EXPECT_EQ(next, "20261215");
  auto positions = s->Rows(5004, next + "|||");
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(GetField(positions[0], 21), "0") << "yesterday's lots now";
  EXPECT_EQ(GetField(positions[0], 23), P(cu + 10000) + ".00") << "marked to the settlement";
  // Balance: one million, fees paid, 2 lots x 5 t x 10 yuan marked.
  std::string f = s->Call(5002, "||");
  int64_t fees = std::llround(cu * 2 * 5 * 0.00005 / 10.0);
  EXPECT_EQ(GetField(f, 6), FormatCents(100000000 - fees + 10000));

  // Yesterday's lots close with a plain close on SHFE now; close-today has none.
  EXPECT_EQ(GetField(s->Call(5011, OrderBody("SHFE", "cu2702", "1", "2", "1", P(cu), shfe_)), 6),
            GBK("可平今仓不足：可平今0手"));

  auto daily = s->Rows(5472, "1|", &head);
  ASSERT_GT(daily.size(), 20u);
  std::string text;
  for (const auto& r : daily) text += GetField(r, 4) + "\n";
  EXPECT_NE(text.find(GBK("期货交易结算单（逐日盯市）")), std::string::npos);
  EXPECT_NE(text.find(GBK("客户名称：李四")), std::string::npos);
  EXPECT_NE(text.find(GBK("交易日期：20261214")), std::string::npos);
  EXPECT_NE(text.find(FormatCents(100000000 - fees + 10000)), std::string::npos) << "the day's balance";
  EXPECT_NE(text.find("cu2702"), std::string::npos);
  auto monthly = s->Rows(5472, "2|");
  ASSERT_FALSE(monthly.empty());
  EXPECT_NE(GetField(monthly[0], 4).find(GBK("月报")), std::string::npos);
  EXPECT_EQ(GetFieldNumber(s->Call(5472, "3|"), 5), kCodeBadQuery);

  // Confirming the statement means the next login does not show it.
  auto reply = s->c.Call(FrameType::Login, s->Request(5001, "id|1|1|"));
  EXPECT_EQ(GetField(reply, 15), "");
  EXPECT_TRUE(IsReplySuccess(s->Call(5471, "")));
  reply = s->c.Call(FrameType::Login, s->Request(5001, "id|1|1|"));
  EXPECT_EQ(GetField(reply, 15), "1");
}

TEST_F(TradingTest, HistoryPagesAndTheLastKey) {
  auto s = Login();
  PriceM cu = QuoteOf("cu2702").preSettle;
  bool ok = true;
  broker_->WithTrading([&](TradingCore& t) {
    for (int i = 0; i < 55; ++i) {
      std::string date = i < 30 ? "20261210" : "20261211";
      ok = ok && t.FillAt("10001", "cu2702", "0", "0", 1, cu + (i % 2) * 10000, date, "10:00:00");
    }
  });
  ASSERT_TRUE(ok);
  std::string head;
  auto page1 = s->Rows(5403, "20261201|20261214||50|0||||", &head);
  ASSERT_EQ(page1.size(), 50u);
  // Row field k + 4 is history field k: 27 the next page's key.
  std::string key = GetField(page1.back(), 27);
  EXPECT_FALSE(key.empty());
  EXPECT_EQ(GetField(page1[0], 7), "cu2702");
  EXPECT_EQ(GetField(page1[0], 20), "20261210");
  auto page2 = s->Rows(5403, "20261201|20261214|" + key + "|50|0||||");
  ASSERT_EQ(page2.size(), 5u);
  EXPECT_EQ(GetField(page2.back(), 27), "") << "no further page";
  EXPECT_GT(GetFieldNumber(page2[0], 19), GetFieldNumber(page1.back(), 19)) << "trade numbers go on";
  // A range that holds exactly one page ends with an empty key as well.
  auto day = s->Rows(5403, "20261210|20261210||30|0||||");
  ASSERT_EQ(day.size(), 30u);
  EXPECT_EQ(GetField(day.back(), 27), "");
  // Today's trades are not history.
  EXPECT_TRUE(s->Rows(5403, "20261214|20261214||50|0||||").empty());

  struct Bad {
    std::string body, text;
  } bad[] = {{"2026121|20261214||50|0||||", GBK("查询日期无效，应为YYYYMMDD")},
             {"20261214|20261201||50|0||||", GBK("起始日期大于结束日期")},
             {"20261201|20261214|x1|50|0||||", GBK("分页键无效")},
             {"20261201|20261214||0|0||||", GBK("每页行数无效，应为1至1000")},
             {"", GBK("查询日期无效，应为YYYYMMDD")}};
  for (const auto& b : bad) {
    std::string r = s->Call(5403, b.body);
    EXPECT_EQ(GetFieldNumber(r, 5), kCodeBadQuery) << b.body;
    EXPECT_EQ(GetField(r, 6), b.text);
  }
}

TEST_F(TradingTest, SimulatedHistoryHasTradesCashAndStatements) {
  auto s = Login("10002");
  auto trades = s->Rows(5403, "20261201|20261214||500|0||||");
  EXPECT_GE(trades.size(), 10u);
  std::set<std::string> days;
  for (const auto& t : trades) days.insert(GetField(t, 20));
  EXPECT_EQ(days.size(), 5u) << "five trading days before the 14th";
  EXPECT_EQ(*days.begin(), "20261207");
  auto cash = s->Rows(5006, "20261201|20261214|||||");
  ASSERT_EQ(cash.size(), 2u);
  EXPECT_EQ(GetField(cash[0], 7), "200000.00");  // deposit (field 3)
  EXPECT_EQ(GetField(cash[1], 6), "50000.00");   // withdrawal (field 2)
  EXPECT_EQ(GetField(cash[0], 11), "6");         // bank-futures transfer
  EXPECT_EQ(s->Rows(5006, "20261201|20261214|||1||").size(), 1u);
  EXPECT_EQ(s->Rows(5006, "20261201|20261214|||0||").size(), 1u);
  EXPECT_EQ(GetFieldNumber(s->Call(5006, "20261201|20261214|||x||"), 5), kCodeBadQuery);
  auto statement = s->Rows(5472, "1|");
  ASSERT_FALSE(statement.empty());
  std::string text;
  for (const auto& r : statement) text += GetField(r, 4) + "\n";
  EXPECT_NE(text.find(GBK("交易日期：20261211")), std::string::npos);
  // The settled balance is the funds' previous balance today.
  std::string f = s->Call(5002, "||");
  EXPECT_NE(text.find(GBK("当日结存：") + std::string(18 - GetField(f, 6).size(), ' ') + GetField(f, 6)),
            std::string::npos);
}

TEST_F(TradingTest, QuantitiesFollowFundsAndPositions) {
  auto s = Login();
  PriceM cu = QuoteOf("cu2702").preSettle;
  std::string r = s->Call(5304, "cu2702|SHFE|" + P(cu) + "|0|0|");
  ASSERT_TRUE(IsReplySuccess(r));
  // 1,000,000 yuan over the margin and fee of one lot.
  int64_t perLot = std::llround(cu * 5 * 0.10 / 10.0) + std::llround(cu * 5 * 0.00005 / 10.0);
  EXPECT_EQ(GetFieldNumber(r, 5), 100000000 / perLot);
  auto row = s->Rows(5468, "cu2702|SHFE|0|0|0168|" + shfe_ + "|");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(GetField(row[0], 4), "cu2702");
  EXPECT_EQ(GetField(row[0], 6), "1000000.00");
  EXPECT_EQ(GetField(row[0], 7), "0");
  struct Bad {
    int fn;
    std::string body, text;
  } bad[] = {{5304, "zz2701|SHFE|1|0|0|", GBK("合约不存在：zz2701")},
             {5304, "|SHFE|1|0|0|", GBK("合约代码为空")},
             {5304, "cu2702|DCE|1|0|0|", GBK("交易所代码与合约不符")},
             {5304, "cu2702|SHFE|x|0|0|", GBK("价格无效")},
             {5304, "cu2702|SHFE|1|5|0|", GBK("买卖或投机保值标志无效")},
             {5468, "cu2702|SHFE|0|0||99|", GBK("交易编码不存在：99")}};
  for (const auto& b : bad) {
    std::string reply = s->Call(b.fn, b.body);
    EXPECT_EQ(GetFieldNumber(reply, 5), kCodeBadQuery) << b.body;
    EXPECT_EQ(GetField(reply, 6), b.text) << b.body;
  }
  // Without a price the last price counts.
  EXPECT_TRUE(IsReplySuccess(s->Call(5304, "cu2702|SHFE||0|0|")));
}

TEST_F(TradingTest, QuoteRegistrationsBringPushedQuotes) {
  auto s = Login();
  std::string r = s->Call(5450, "SHFE,cu2702|-2|1|");
  ASSERT_TRUE(IsReplySuccess(r)) << GbkToUtf8(r);
  // The current quote comes at once: push field = 5007 reply field + 4.
  std::string quote = s->WaitPush(15001);
  ASSERT_FALSE(quote.empty());
  EXPECT_EQ(GetField(quote, 9), "SHFE");
  EXPECT_EQ(GetField(quote, 11), "cu2702");
  EXPECT_EQ(GetField(quote, 12), GBK("沪铜2702"));
  std::string reply = s->Call(5007, "SHFE|cu2702|");
  for (int f = 5; f <= 27; ++f) {
    if (f != 26) {
      EXPECT_EQ(GetField(reply, f), GetField(quote, f + 4)) << "field " << f;
    }
  }
  broker_->Tick(3);
  std::string moved = s->WaitPush(15001);
  EXPECT_EQ(GetField(moved, 11), "cu2702");
  // Only registered contracts are pushed.
  s->Drain(100);
  for (const auto& p : s->pushes)
    if (GetFieldNumber(p, 4) == 15001) {
      EXPECT_EQ(GetField(p, 11), "cu2702");
    }
  // The list form replaces; an empty list clears.
  EXPECT_TRUE(IsReplySuccess(s->Call(5450, "SHFE,cu2702;DCE,m2705;|-1|1|")));
  std::vector<std::string> registered;
  broker_->WithTrading([&](TradingCore& t) { registered = t.RegisteredQuotes(1); });
  EXPECT_EQ(registered.size(), 2u);
  EXPECT_TRUE(IsReplySuccess(s->Call(5450, "SHFE,cu2702|-3|1|")));
  EXPECT_TRUE(IsReplySuccess(s->Call(5450, "|-1|1|")));
  broker_->WithTrading([&](TradingCore& t) { registered = t.RegisteredQuotes(1); });
  EXPECT_TRUE(registered.empty());
  s->Drain(100);
  s->pushes.clear();
  broker_->Tick(3);
  s->Drain(200);
  EXPECT_TRUE(s->pushes.empty());

  struct Bad {
    std::string body, text;
  } bad[] = {{"SHFE,cu2702|-9|1|", GBK("注册方式无效")},
             {"cu2702|-2|1|", GBK("合约格式错误：cu2702")},
             {"SHFE,zz1|-2|1|", GBK("合约不存在：zz1")},
             {"DCE,cu2702|-2|1|", GBK("交易所代码与合约不符：cu2702")},
             {"|-2|1|", GBK("合约格式错误：应为一个合约")},
             {"SHFE,cu2702;SHFE,zz1;|-1|1|", GBK("合约不存在：zz1")}};
  for (const auto& b : bad) {
    std::string reply = s->Call(5450, b.body);
    EXPECT_EQ(GetFieldNumber(reply, 5), kCodeQuoteRefused) << b.body;
    EXPECT_EQ(GetField(reply, 6), b.text) << b.body;
  }
  EXPECT_EQ(GetField(s->Call(5007, "SHFE|zz1|"), 6), GBK("合约不存在：zz1"));
}

TEST_F(TradingTest, AFillPushesTheRegisteredQuoteItMoved) {
  auto s = Login();
  const PriceM cu = QuoteOf("cu2702").preSettle;
  SetQuote("cu2702", cu, cu - 10000, cu, 10, 10);
  ASSERT_TRUE(IsReplySuccess(s->Call(5450, "SHFE,cu2702|-2|1|")));
  std::string before = s->WaitPush(15001);
  ASSERT_FALSE(before.empty());
  s->Drain(100);
  s->pushes.clear();
  // No market step: the fill alone moves volume and the ask side.
  ASSERT_TRUE(IsReplySuccess(s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "3", P(cu), shfe_))));
  std::string after = s->WaitPush(15001);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(GetFieldNumber(after, 18), GetFieldNumber(before, 18) + 3);  // total volume
  EXPECT_EQ(GetFieldNumber(after, 24), 7);                                // ask volume
  s->Drain(100);
  int quotes = 0;
  for (const auto& p : s->pushes) quotes += GetFieldNumber(p, 4) == 15001;
  EXPECT_EQ(quotes, 0) << "one push for one fill";
}

TEST_F(TradingTest, TheBackgroundTickerMovesTheMarketByItself) {
  broker_.reset();
  BrokerOptions o;
  o.passwordRounds = test::kTestPasswordRounds;
  o.seedPath = seedPath_;
  o.tradingDate = kDate;
  o.tickMs = 20;
  broker_ = std::make_unique<SimBroker>(o);
  std::string error;
  ASSERT_TRUE(broker_->Start(error)) << error;
  auto s = Login();
  ASSERT_TRUE(IsReplySuccess(s->Call(5450, "SHFE,cu2702|-2|1|")));
  std::string first = s->WaitPush(15001);
  ASSERT_FALSE(first.empty());
  // Later quotes come without anyone calling Tick.
  EXPECT_FALSE(s->WaitPush(15001, {}, 2000).empty());
}

TEST_F(TradingTest, StartUpServicesFromTheSeed) {
  auto s = Login();
  std::string notice = s->Call(5470, "");
  ASSERT_TRUE(IsReplySuccess(notice));
  EXPECT_EQ(GetField(notice, 5), GBK("系统将于周六停机维护。\n请提前安排交易。"));
  auto banks = s->Rows(5302, "");
  ASSERT_EQ(banks.size(), 2u);
  // 5 code, 6 name, 7 account, 8 currency, 9 status.
  EXPECT_EQ(GetField(banks[0], 5), "0102");
  EXPECT_EQ(GetField(banks[0], 6), GBK("工商银行"));
  EXPECT_EQ(GetField(banks[0], 7), "6222020200001234567");
  EXPECT_EQ(GetField(banks[0], 8), "1");
  EXPECT_EQ(GetField(banks[1], 9), "0");
  auto withdrawal = s->Rows(5310, "");
  ASSERT_EQ(withdrawal.size(), 1u);
  EXPECT_EQ(GetField(withdrawal[0], 4), "10001");
  EXPECT_EQ(GetField(withdrawal[0], 8), GBK("工行上海分行"));
  // An account without them: an empty notice and no rows.
  auto other = Login("10002");
  EXPECT_EQ(other->Call(5470, ""), "A|||Y||");
  std::string head;
  EXPECT_TRUE(other->Rows(5302, "", &head).empty());
  EXPECT_EQ(head, "A|||Y|0|");
}

TEST_F(TradingTest, StatePersistsAcrossARestart) {
  broker_.reset();
  std::string dir = std::filesystem::path(seedPath_).parent_path();
  std::string db = dir + "/broker.db";
  Start(db);
  PriceM cu;
  std::string filled, resting, fundsBefore;
  {
    auto s = Login();
    cu = QuoteOf("cu2702").preSettle;
    SetQuote("cu2702", cu, cu - 10000, cu, 10, 10);
    filled = GetField(s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "2", P(cu), shfe_)), 5);
    resting = GetField(s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "1", P(cu - 30000), shfe_)), 5);
    SetQuote("cu2702", cu, cu - 10000, cu, 10, 10);
    fundsBefore = s->Call(5002, "||");
  }
  broker_.reset();
  Start(db);  // the seed is read again: the account's funds and history stay
  auto s = Login();
  auto orders = s->Rows(5009, std::string(kDate) + "|" + kDate + "||||");
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(GetField(orders[0], 6), filled);
  EXPECT_EQ(GetField(orders[0], 9), "c");
  EXPECT_EQ(GetField(orders[1], 6), resting);
  EXPECT_EQ(GetField(orders[1], 9), "a");
  EXPECT_EQ(s->Rows(5003, std::string(kDate) + "|" + kDate + "|0||||||").size(), 1u);
  auto positions = s->Rows(5004, std::string(kDate) + "|||");
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(GetField(positions[0], 8), "2");
  // The market is made afresh; put it where it was and the funds read the same.
  SetQuote("cu2702", cu, cu - 10000, cu, 10, 10);
  EXPECT_EQ(s->Call(5002, "||"), fundsBefore);
  // The resting order is still live: the market reaching it fills it.
  SetQuote("cu2702", cu - 30000, cu - 40000, cu - 30000, 10, 10);
  EXPECT_EQ(GetField(s->WaitPush(15005), 11), resting);
  // The counters go on: a new order gets a new number.
  std::string next = GetField(s->Call(5011, OrderBody("SHFE", "cu2702", "0", "0", "1", P(cu - 50000), shfe_)), 5);
  EXPECT_GT(std::stoll(next), std::stoll(resting));
}

TEST_F(TradingTest, BadInputIsRefusedAndServingGoesOn) {
  auto s = Login();
  // Every function with its fields cut short, stuffed or out of range: each
  // gets an answer (rows or a refusal with a text), and the broker serves on.
  const int functions[] = {5002, 5003, 5004, 5006, 5007, 5008, 5009, 5011, 5012, 5300,
                           5302, 5304, 5310, 5403, 5450, 5468, 5470, 5471, 5472};
  const std::string bodies[] = {"", "|", "||||||||||||||||||||||||||||||", std::string(1500, '9') + "|",
                                "SHFE|cu2702|0|0|0|99999999999999999999|1e309|x|y|",
                                "-1|-1|-1|-1|-1|-1|-1|-1|-1|-1|-1|-1|",
                                GBK("中文|合约|") + std::string("\x81", 1) + "|", "cu2702|SHFE|0|0|0168|"};
  for (int fn : functions) {
    for (const auto& body : bodies) {
      std::string reply = s->Call(fn, body);
      ASSERT_EQ(GetField(reply, 1), "A") << fn << " " << body.substr(0, 40);
      std::string flag = GetField(reply, 4);
      if (flag == "N") {
        EXPECT_FALSE(GetField(reply, 6).empty()) << fn << ": a refusal says why";
        EXPECT_NE(GetFieldNumber(reply, 5), kCodeInternal) << fn << " " << body.substr(0, 40);
      } else {
        EXPECT_EQ(flag, "Y");
      }
      // Leave no cursor half read.
      if (flag == "Y") s->c.Call(FrameType::Request, s->Request(5470, ""));
    }
  }
  EXPECT_TRUE(IsReplySuccess(s->Call(5470, "")));
  EXPECT_TRUE(s->Rows(5009, "").empty()) << "nothing odd was accepted";
}

}  // namespace
}  // namespace vk::sim
