// The money pages end to end: their rules and requests, the real request
// worker and Netmid, and the simulated broker's bank over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/funds/money_outcomes.h"
#include "client/funds/password_page.h"
#include "client/funds/reservation_page.h"
#include "client/funds/transfer_page.h"
#include "client/link/fake_middleware.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/trace_log.h"
#include "client/requests/requests.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "protocol/functions.h"
#include "protocol/layouts.h"
#include "simbroker/test_client.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// The trading date is seeded into the broker and also bounds the cash-flow and settlement queries
// below.
constexpr const char* kDate = "20261214";
constexpr const char* kCustomer = "70001";

// State shared by every test, built once; tests that change a password write it back here so later
// tests and the trace check use the current one.
struct Suite {
  testing::TempDir root{"velkora_money"};
  std::unique_ptr<testing::BrokerLink> link;
  sim::SimBroker* broker = nullptr;
  FakeLogBackend log;
  // Random secrets, so the trace test can search the log for them without false matches.
  std::string password = sim::test::RandomPassword();
  std::string fundsPassword = sim::test::RandomPassword();
  std::string bankPassword = sim::test::RandomPassword();
  // The broker's login count taken before a drop; WaitReconnected needs it to rise.
  int logins = 0;
};
Suite* g = nullptr;

class MoneyE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g = new Suite;
    // The figures the tests rely on: 100000.00 of balance; bank 0102 with 50000.00 and a 30000.00
    // daily limit; bank 0105 with 10.00 and the hours 09:00-15:30; and 0102 as the withdrawal
    // bank.
    std::string seed = std::string("[account ") + kCustomer + "]\npassword = " + g->password +
                       "\nfunds_password = " + g->fundsPassword + "\ntrading_date = " + kDate +
                       "\nbalance = 100000.00\n" + "bank = 0102, " + UTF8_TEXT("工商银行") +
                       ", 6222001, 1\nbank_balance = 50000.00\nbank_password = " + g->bankPassword +
                       "\nbank_daily_limit = 30000.00\n" + "bank = 0105, " + UTF8_TEXT("建设银行") +
                       ", 6227001, 1\nbank_balance = 10.00\nbank_password = " + g->bankPassword +
                       "\nbank_hours = 09:00-15:30\n" + "withdrawal_bank = 0102, " + UTF8_TEXT("工商银行") +
                       ", 6222001, " + UTF8_TEXT("上海分行") + "\n";
    sim::BrokerOptions o;
    o.tradingDate = kDate;
    // Wrong passwords follow each other below: a back-off of milliseconds.
    o.loginBackoffMs = 1;
    o.loginBackoffMaxMs = 2;
    g->link = std::make_unique<testing::BrokerLink>(seed, o);
    g->broker = &g->link->broker();
    SetDataRoot(g->root.string());
    SetLogBackend(&g->log);
    SetClientVersion(6, 1);
    SetTraceEnabled(true);
    std::string error;
    // The middleware session comes first, then the client login, then both account queries, so the
    // pages open with bank rows (two on the transfer page).
    ASSERT_TRUE(g->link->Start(kCustomer, g->password, error)) << error;
    ASSERT_EQ(Login(g->password), "");
    ASSERT_EQ(QueryBankAccounts(error), 1) << error;
    ASSERT_EQ(QueryWithdrawalAccounts(error), 1) << error;
  }
  static void TearDownTestSuite() {
    // The trace is switched off and the link torn down before the log backend is unset, because
    // that backend is a member of `g`.
    SetTraceEnabled(false);
    g->link.reset();
    SetLogBackend(nullptr);
    delete g;
    g = nullptr;
  }
  void SetUp() override {
    // Inside the banks' hours.
    clock_.Set(LocalInstant(2026, 12, 14, 10, 0, 0));
    SetPrompts(&prompts_);
    hooks_.window = &window_;
    // Alerts are collected in order; LastAlert reads the newest one.
    hooks_.alert = [this](const std::string& text, int) { alerts_.push_back(text); };
  }
  void TearDown() override { SetPrompts(nullptr); }

  // Logs in with `password`; "" or the refusal text.
  static std::string Login(const std::string& password) {
    LoginValues v = GetLoginValues();
    v.loginPassword = password;
    SetLoginValues(v);
    LoginInfo info;
    std::string message;
    return RequestLogin(v.clientIdText, info, message) ? "" : GbkToUtf8(message);
  }
  static void Logout() {
    std::string message;
    EXPECT_EQ(RequestLogout("1", nullptr, message), 1) << GbkToUtf8(message);
  }

  // Pumps window messages for up to 10 s. The batch test runs again after ProcessPending because
  // handling a completion may start another batch, such as a follow-up query.
  void Settle() {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      window_.ProcessOne(5ms);
      if (!IsBatchHeld() && window_.ProcessPending() == 0 && !IsBatchHeld()) return;
    }
    ADD_FAILURE() << "requests did not finish";
  }
  std::string LastAlert() { return alerts_.empty() ? "" : GbkToUtf8(alerts_.back()); }

  // The broker runs the next request of `fn` (or not, `afterHandler`
  // false), then drops the connection instead of answering.
  static void DropAfterCommit(int fn, bool afterHandler = true) {
    sim::Fault f;
    f.dropSession = true;
    f.afterHandler = afterHandler;
    f.times = 1;
    g->broker->SetFault(fn, f);
    g->logins = g->broker->LoginCount(kCustomer);
  }
  // The middleware has logged in again after the drop.
  void WaitReconnected() {
    // Waits for a fresh login, link state 1 and no held batch, because a resend before that would
    // not reach the broker.
    auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      window_.ProcessOne(5ms);
      if (g->broker->LoginCount(kCustomer) > g->logins && GetLinkState() == 1 && !IsBatchHeld()) return;
    }
    ADD_FAILURE() << "the link did not come back";
  }

  static sim::FundsView Funds() {
    sim::FundsView f;
    // Broker state is read only inside WithTrading's callback.
    g->broker->WithTrading([&](sim::TradingCore& t) { f = t.Funds(kCustomer); });
    return f;
  }
  static sim::Cents BankBalance(const std::string& code, const std::string& account) {
    sim::Cents c = 0;
    g->broker->WithTrading([&](sim::TradingCore& t) { c = t.bank().BankBalance(kCustomer, code, account); });
    return c;
  }

  // A transfer through the page: account row, kind, passwords, amount.
  void Transfer(TransferPage& page, int row, int kind, const std::string& funds, const std::string& bank,
                const std::string& amount) {
    // Settling after the account choice lets any request it starts finish before the submit reads
    // the page.
    page.ChooseAccount(row);
    Settle();
    page.kind = kind, page.fundsPassword = funds, page.bankPassword = bank, page.amount = amount;
    // Answers yes to the page's confirmation prompt.
    prompts_.answers = {kAnswerYes};
    page.Submit();
    Settle();
  }

  FakeClock clock_;
  ScopedClock scopedClock_{clock_};
  RecordingPrompts prompts_;
  std::function<void(RequestSlot&)> onDone_;
  std::function<void()> onFollowUp_;
  // kWmRequestDone carries the finished RequestSlot's address in `lp`. The tests swap onDone_
  // whenever they switch pages, so each completion reaches the page that sent it.
  QueueMessageTarget window_{[this](unsigned msg, uintptr_t, intptr_t lp) -> intptr_t {
    if (msg == kWmRequestDone && onDone_) onDone_(*reinterpret_cast<RequestSlot*>(lp));
    if (msg == kWmMoneyFollowUp && onFollowUp_) onFollowUp_();
    return 0;
  }};
  MoneyPageHooks hooks_;
  std::vector<std::string> alerts_;
};

TEST_F(MoneyE2eTest, TransfersMoveExactMoneyWithinTheBanksRules) {
  TransferPage page(hooks_);
  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  ASSERT_EQ(page.accounts().size(), 2u);
  sim::FundsView before = Funds();

  // Kind 0 is money from the bank into the futures account and needs the bank password. 20000.05
  // becomes 2000005 cents, so the bank keeps 5000000 - 2000005.
  Transfer(page, 0, 0, "", g->bankPassword, "20000.05");
  ASSERT_EQ(page.rows().size(), 1u) << LastAlert();
  const TransferInfo& in = page.rows()[0];
  EXPECT_EQ(GbkToUtf8(prompts_.shown.back().text), UTF8_TEXT("操作成功！\n操作流水号：") + in.f[TransferLayout::kSerialNo]);
  EXPECT_EQ(in.f[TransferLayout::kAmount], "20000.05");
  EXPECT_EQ(GbkToUtf8(in.f[TransferLayout::kOperKind]), UTF8_TEXT("银行卡转保证金"));
  EXPECT_EQ(Funds().deposit - before.deposit, 2000005);
  EXPECT_EQ(Funds().withdrawable - before.withdrawable, 2000005);
  EXPECT_EQ(BankBalance("0102", "6222001"), 5000000 - 2000005);

  // Refusals, each leaving the money where it was.
  sim::Cents withdrawable = Funds().withdrawable;
  // One cent more than can be withdrawn.
  std::string above = sim::FormatCents(withdrawable + 1);
  // The limit case adds 10000 to the 20000.05 already moved today, which comes to 30000.05 against
  // a 30000.00 limit. Row 1 is bank 0105 with 10.00 in it, so 10.01 is refused. 1.001 has three
  // decimals and is refused as an invalid amount.
  struct Case { int row, kind; std::string funds, bank, amount, alert; } refused[] = {
      {0, 1, g->fundsPassword, "", above,
       UTF8_TEXT("银期转帐时，出错：可取资金不足：可取") + sim::FormatCents(withdrawable) + UTF8_TEXT("元")},
      {0, 1, "wrong", "", "1", UTF8_TEXT("银期转帐时，出错：资金密码错误")},
      {0, 0, "", "wrong", "1", UTF8_TEXT("银期转帐时，出错：银行密码错误")},
      {0, 0, "", g->bankPassword, "10000",
       UTF8_TEXT("银期转帐时，出错：超过银行单日转帐限额30000.00元（今日已转20000.05元）")},
      {1, 0, "", g->bankPassword, "10.01", UTF8_TEXT("银期转帐时，出错：银行余额不足：余额10.00元")},
      {0, 0, "", g->bankPassword, "1.001", UTF8_TEXT("银期转帐时，出错：转帐金额无效：1.001")},
  };
  for (const auto& c : refused) {
    Transfer(page, c.row, c.kind, c.funds, c.bank, c.amount);
    EXPECT_EQ(LastAlert(), c.alert);
  }
  // At exactly 15:30 the transfer is refused, so the end of the bank hours is excluded.
  clock_.Set(LocalInstant(2026, 12, 14, 15, 30, 0));
  Transfer(page, 1, 0, "", g->bankPassword, "5");
  EXPECT_EQ(LastAlert(), UTF8_TEXT("银期转帐时，出错：银行转帐时间为09:00至15:30，现在不能转帐"));
  clock_.Set(LocalInstant(2026, 12, 14, 10, 0, 0));
  EXPECT_EQ(Funds().withdrawable, withdrawable);
  EXPECT_EQ(BankBalance("0102", "6222001"), 5000000 - 2000005);

  // Out within the limit, then the bank's balance: all listed by 5303.
  Transfer(page, 0, 1, g->fundsPassword, "", "5000");
  EXPECT_EQ(Funds().withdraw - before.withdraw, 500000) << LastAlert();
  // Kind 2 with an empty amount asks for the bank's balance. The row shows 5000000 - 2000005 +
  // 500000 = 3499995 cents, that is 34999.95.
  Transfer(page, 0, 2, "", g->bankPassword, "");
  ASSERT_EQ(page.rows().size(), 3u) << LastAlert();
  EXPECT_EQ(page.rows()[2].f[TransferLayout::kAmount], sim::FormatCents(5000000 - 2000005 + 500000));
  // 5303 rebuilds the rows from the broker's list, and the same three come back, the withdrawal
  // second.
  page.QueryTransfers();
  Settle();
  ASSERT_EQ(page.rows().size(), 3u);
  EXPECT_EQ(page.rows()[1].f[TransferLayout::kAmount], "5000.00");
  EXPECT_EQ(GbkToUtf8(page.rows()[1].f[TransferLayout::kOperKind]), UTF8_TEXT("保证金转银行卡"));
  EXPECT_EQ(page.rows()[1].f[TransferLayout::kBankCode], "0102");

  // The deposits and withdrawals query sees the same money.
  std::vector<sim::CashFlow> flows;
  g->broker->WithTrading([&](sim::TradingCore& t) { flows = t.CashFlows(kCustomer, kDate, kDate, ""); });
  // Only the deposit and the withdrawal are cash flows; the balance request adds none.
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_EQ(flows[0].amount, 2000005);
  EXPECT_EQ(flows[0].summaryUtf8, UTF8_TEXT("银期转帐入金"));
  EXPECT_EQ(flows[1].amount, -500000);
}

TEST_F(MoneyE2eTest, AReservationIsHeldUntilCancelledOrPaidOut) {
  ReservationPage page(hooks_, kCustomer, kDate);
  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  onFollowUp_ = [&] { page.OnFollowUp(); };
  // Double-clicking the account asks for the withdrawable amount, shown once settled.
  page.DoubleClickAccount(0);
  Settle();
  sim::Cents free = Funds().withdrawable;
  EXPECT_EQ(page.withdrawable, sim::FormatCents(free));

  // 1000.5 is held as 100050 cents and shown as "1000.50".
  page.fundsPassword = g->fundsPassword, page.amount = "1000.5";
  page.Confirm();
  Settle();
  EXPECT_NE(LastAlert().find(UTF8_TEXT("预约出金已受理")), std::string::npos) << LastAlert();
  ASSERT_EQ(page.rows().size(), 1u);
  EXPECT_EQ(page.rows()[0].f[ReservationLayout::kAmount], "1000.50");
  EXPECT_EQ(GbkToUtf8(page.rows()[0].f[ReservationLayout::kProcStatus]), UTF8_TEXT("已申请"));
  EXPECT_EQ(Funds().withdrawable, free - 100050) << "held from the withdrawable funds";
  page.RefreshWithdrawable();
  Settle();
  EXPECT_EQ(page.withdrawable, sim::FormatCents(free - 100050));

  // What is held cannot leave by a transfer either.
  TransferPage transfer(hooks_);
  onDone_ = [&](RequestSlot& s) { transfer.OnRequestDone(s); };
  // free - 100049 is one cent more than the free - 100050 still withdrawable, so the transfer is
  // refused.
  Transfer(transfer, 0, 1, g->fundsPassword, "", sim::FormatCents(free - 100049));
  EXPECT_NE(LastAlert().find(UTF8_TEXT("可取资金不足")), std::string::npos) << LastAlert();

  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  // The selected row is the one Revoke cancels; the hold returns in full.
  page.ClickReservation(0);
  page.fundsPassword = g->fundsPassword;
  page.Revoke();
  Settle();
  EXPECT_EQ(LastAlert(), UTF8_TEXT("预约出金已撤销"));
  EXPECT_EQ(GbkToUtf8(page.rows().at(0).f[ReservationLayout::kProcStatus]), UTF8_TEXT("已撤销"));
  EXPECT_EQ(Funds().withdrawable, free);
  page.fundsPassword = g->fundsPassword;
  // Cancelling the same reservation a second time is refused.
  page.Revoke();
  Settle();
  EXPECT_EQ(LastAlert(), UTF8_TEXT("该笔预约出金已撤销，不能撤销"));

  // Filed again: the day's settlement pays it out.
  page.fundsPassword = g->fundsPassword, page.amount = "700";
  page.Confirm();
  Settle();
  sim::Cents withdrawnBefore = Funds().withdraw;
  sim::Cents bankBefore = BankBalance("0102", "6222001");
  // The first roll pays the 700 out (-70000 cents). The second must not pay it again, which the
  // single settlement row and the bank total confirm.
  g->broker->RollDay();
  g->broker->RollDay();  // a second settlement pays nothing again
  std::vector<sim::CashFlow> flows;
  std::vector<sim::SettlementRow> days;
  g->broker->WithTrading([&](sim::TradingCore& t) {
    flows = t.CashFlows(kCustomer, kDate, kDate, "0");
    days = t.store().Settlements(kCustomer, kDate, kDate);
  });
  ASSERT_FALSE(flows.empty());
  EXPECT_EQ(flows.back().amount, -70000);
  EXPECT_EQ(flows.back().summaryUtf8, UTF8_TEXT("预约出金"));
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].withdraw, withdrawnBefore + 70000) << "the day's statement shows it";
  EXPECT_EQ(BankBalance("0102", "6222001"), bankBefore + 70000) << "and the bank account has it";
  // The range covers both reservations, the cancelled 1000.50 and the paid 700; the second row
  // shows it paid out.
  page.startDate = "20261201", page.endDate = "20261231";
  page.QueryRange();
  Settle();
  ASSERT_EQ(page.rangeRows().size(), 2u) << LastAlert();
  EXPECT_EQ(GbkToUtf8(page.rangeRows()[1].f[ReservationLayout::kProcStatus]), UTF8_TEXT("已出金"));
}

TEST_F(MoneyE2eTest, ChangedPasswordsAreTheOnesThatWorkAfterwards) {
  PasswordPage page(hooks_);
  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  std::string next = sim::test::RandomPassword();
  // A wrong old password changes nothing.
  page.oldPassword = "wrong", page.newPassword = page.confirmation = next;
  page.Confirm();
  Settle();
  EXPECT_EQ(LastAlert(), UTF8_TEXT("修改交易密码时，出错：原交易密码错误"));
  EXPECT_EQ(GetLoginValues().loginPassword, g->password);

  page.oldPassword = g->password, page.newPassword = page.confirmation = next;
  page.Confirm();
  Settle();
  // Only the success text is prompted; the earlier refusal went to the alerts.
  ASSERT_EQ(prompts_.Texts().size(), 1u) << LastAlert();
  EXPECT_EQ(GbkToUtf8(prompts_.Texts()[0]), UTF8_TEXT("修改交易密码成功！"));
  EXPECT_EQ(GetLoginValues().loginPassword, next);

  Logout();
  // After logging out, the old password is refused and the new one opens a session.
  EXPECT_EQ(Login(g->password), UTF8_TEXT("客户登录时，出错：客户号或密码错误"));
  EXPECT_EQ(Login(next), "");
  g->password = next;

  // The funds password: changed, the old one refused, the new one taken.
  std::string funds = sim::test::RandomPassword();
  // Type 1 switches the page to the funds password.
  page.type = 1, page.oldPassword = g->fundsPassword, page.newPassword = page.confirmation = funds;
  page.Confirm();
  Settle();
  EXPECT_EQ(GbkToUtf8(prompts_.Texts().back()), UTF8_TEXT("修改资金密码成功！"));
  EXPECT_EQ(GetLoginValues().loginPassword, next) << "the login password stays";
  ReservationPage reserve(hooks_, kCustomer, kDate);
  onDone_ = [&](RequestSlot& s) { reserve.OnRequestDone(s); };
  reserve.bankCode = "0102", reserve.bankAccount = "6222001", reserve.amount = "1";
  // The old funds password is sent on purpose, to show that it no longer works.
  reserve.fundsPassword = g->fundsPassword;
  reserve.Confirm();
  Settle();
  EXPECT_EQ(LastAlert(), UTF8_TEXT("确认预约出金时，出错：资金密码错误"));
  g->fundsPassword = funds;
}

// The broker commits a transfer or a reservation and the connection drops
// before its answer leaves: the client says the outcome is unknown (never
// an error), and the same request sent again once the link is back is
// answered with the first result. Money moves once, on both sides, also
// when the reservation is paid out.
TEST_F(MoneyE2eTest, MoneyDroppedAfterCommitAndSentAgainMovesOnce) {
  // Entries left by earlier tests could otherwise match this test's asks and lend them their
  // references.
  ClearUnknownMoney();
  TransferPage page(hooks_);
  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  sim::FundsView before = Funds();
  sim::Cents bank = BankBalance("0102", "6222001");

  // The broker commits the deposit, then drops the session: the client reports unknown, although
  // 12345 cents have already moved.
  DropAfterCommit(kFnTransfer);
  Transfer(page, 0, 0, "", g->bankPassword, "123.45");
  EXPECT_TRUE(page.rows().empty());
  EXPECT_NE(LastAlert().find(UTF8_TEXT("银期转帐结果未知：")), std::string::npos) << LastAlert();
  EXPECT_TRUE(HasUnknownMoney(UnknownMoney::Kind::kTransfer));
  EXPECT_EQ(Funds().deposit - before.deposit, 12345) << "committed at the broker";
  WaitReconnected();
  // One more click with the boxes as they were.
  Transfer(page, 0, 0, "", g->bankPassword, "123.45");
  ASSERT_EQ(page.rows().size(), 1u) << LastAlert();
  EXPECT_EQ(page.rows()[0].f[TransferLayout::kAmount], "123.45");
  EXPECT_FALSE(HasUnknownMoney(UnknownMoney::Kind::kTransfer)) << "the answer settled it";
  EXPECT_EQ(Funds().deposit - before.deposit, 12345) << "moved once";
  EXPECT_EQ(BankBalance("0102", "6222001"), bank - 12345);

  // The same, settled by reading the day's transfers instead: once found
  // (committed before the drop), once not (dropped before the broker ran it).
  struct Case { bool afterHandler; std::string settled; sim::Cents moved; } cases[] = {
      {true, UTF8_TEXT("银期转帐已核对：保证金转银行卡，金额7，已受理，流水号："), 700},
      {false, UTF8_TEXT("银期转帐已核对：保证金转银行卡，金额7，未受理，可以重新发送。"), 0},
  };
  for (const auto& c : cases) {
    sim::Cents out = Funds().withdraw, inBank = BankBalance("0102", "6222001");
    DropAfterCommit(kFnTransfer, c.afterHandler);
    Transfer(page, 0, 1, g->fundsPassword, "", "7");
    WaitReconnected();
    // Cleared so that the first alert is the settlement text.
    alerts_.clear();
    // The page's timer: a read of the day's transfers within a few ticks.
    for (int i = 0; i <= kMoneySettleTicks && HasUnknownMoney(UnknownMoney::Kind::kTransfer); ++i) {
      page.Tick();
      Settle();
    }
    EXPECT_FALSE(HasUnknownMoney(UnknownMoney::Kind::kTransfer));
    ASSERT_FALSE(alerts_.empty());
    // Only the prefix is compared, because the done text ends with the broker's serial number.
    EXPECT_EQ(GbkToUtf8(alerts_.front()).substr(0, c.settled.size()), c.settled);
    EXPECT_EQ(Funds().withdraw - out, c.moved);
    EXPECT_EQ(BankBalance("0102", "6222001") - inBank, c.moved);
  }

  // A reservation filed, dropped, filed again: held once, paid once.
  ReservationPage reserve(hooks_, kCustomer, kDate);
  onDone_ = [&](RequestSlot& s) { reserve.OnRequestDone(s); };
  onFollowUp_ = [&] { reserve.OnFollowUp(); };
  sim::Cents free = Funds().withdrawable;
  auto file = [&] {
    reserve.bankCode = "0102", reserve.bankAccount = "6222001", reserve.amount = "250";
    reserve.fundsPassword = g->fundsPassword;
    reserve.Confirm();
    Settle();
  };
  // 250 is held as 25000 cents. The second filing reuses the reference, so the broker answers it
  // as accepted without holding the money again.
  DropAfterCommit(kFnPlaceReservation);
  file();
  EXPECT_NE(LastAlert().find(UTF8_TEXT("确认预约出金结果未知：")), std::string::npos) << LastAlert();
  WaitReconnected();
  file();
  EXPECT_NE(LastAlert().find(UTF8_TEXT("预约出金已受理")), std::string::npos) << LastAlert();
  EXPECT_FALSE(HasUnknownMoney(UnknownMoney::Kind::kReservation));
  EXPECT_EQ(Funds().withdrawable, free - 25000) << "held once";
  int filed = 0;
  // Exactly one row of 250.00 proves that a single reservation exists.
  for (const auto& r : reserve.rows()) filed += r.f[ReservationLayout::kAmount] == "250.00";
  EXPECT_EQ(filed, 1);
  bank = BankBalance("0102", "6222001");
  g->broker->RollDay();
  EXPECT_EQ(BankBalance("0102", "6222001"), bank + 25000) << "paid into the bank once";
  int paid = 0;
  g->broker->WithTrading([&](sim::TradingCore& t) {
    // A range wider than the day catches any second payout on a later date.
    for (const auto& f : t.CashFlows(kCustomer, "20260101", "20271231", "0"))
      paid += f.summaryUtf8 == UTF8_TEXT("预约出金") && f.amount == -25000;
  });
  EXPECT_EQ(paid, 1) << "and out of the futures account once";
}

// Runs last: every secret typed above went through the trace.
TEST_F(MoneyE2eTest, NoSecretReachesTheTraceLog) {
  std::string all;
  for (const auto& line : g->log.Lines()) all += line + "\n";
  // These finds show that both kinds of request reached the trace, so the secret search below is
  // not empty.
  EXPECT_NE(all.find("|5301|"), std::string::npos) << "requests were traced";
  EXPECT_NE(all.find("|5013|"), std::string::npos);
  // These are the current passwords, written back by the password test.
  for (const std::string& secret : {g->password, g->fundsPassword, g->bankPassword})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace vk
