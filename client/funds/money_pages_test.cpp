/*
 * Drives the transfer, reserved-withdrawal and password pages against a scripted middleware, and
 * checks what they send, prompt, alert and leave in their boxes. Each test builds a page on the
 * fixture's hooks, routes the window's completion and follow-up messages to it through onDone_ and
 * onFollowUp_, scripts the replies, acts, and pumps the window with Settle until the batch is
 * free. Sent requests are read back from the fake's call list by field number. The trace log is
 * searched to show that typed passwords never reach it. The unknown-outcome test clears the
 * unknown-money store first, because that store outlives every page.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "client/funds/money_outcomes.h"
#include "client/funds/password_page.h"
#include "client/funds/reservation_page.h"
#include "client/funds/transfer_page.h"
#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/link/trace_log.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "protocol/layouts.h"
#include "protocol/record.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// Builds a reply record: the head "A|||", then each value followed by "|", so Reply({"Y", "2"}) is
// "A|||Y|2|". As the cases below use it, the first value is the Y/N answer; after "N" come a code
// and the back end's text.
std::string Reply(std::initializer_list<std::string> values) {
  std::string r = "A|||";
  for (const auto& v : values) r += v + "|";
  return r;
}

// The worker and a scripted middleware; a window on the test thread that
// hands completions and follow-ups to the page under test; the prompts,
// alerts and trace lines recorded.
class MoneyPagesTest : public ::testing::Test {
 protected:
  // One worker thread serves the whole suite; it is started before the first test and stopped
  // after the last.
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }
  void SetUp() override {
    // Every test starts from these login values, because a successful trading-password change
    // replaces the login password. The trace check in the transfer test finds "svelkora" and "800"
    // in the sent header.
    SetLoginValues({"mac", "cid", "svelkora", "800", "login-pw"});
    SetPrompts(&prompts_);
    SetTraceEnabled(true);
    // The worker thread writes trace lines, so the sink and Log() share mutex_.
    SetLogSink([this](std::string_view l) {
      std::lock_guard lock(mutex_);
      log_.emplace_back(l);
    });
    hooks_.window = &window_;
    hooks_.alert = [this](const std::string& text, int kind) { alerts_.push_back({text, kind}); };
    // The second withdrawal account belongs to customer "801", not the logged-in "800". The
    // double-click test uses that row to show that other customers' rows are ignored.
    BankAccounts() = {{{"0102", GBK("工商银行"), "6222", "1", ""}}};
    WithdrawalAccounts() = {{{"800", "0102", GBK("工商银行"), "6222", GBK("上海分行")}},
                            {{"801", "0105", GBK("建设银行"), "6227", GBK("北京分行")}}};
  }
  // Undoes the global hooks so that nothing records into this fixture's members once they are
  // gone.
  void TearDown() override {
    SetLogSink(nullptr);
    SetTraceEnabled(false);
    SetPrompts(nullptr);
  }

  // Pumps the window until the batch is free and nothing is queued.
  void Settle() {
    auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      window_.ProcessOne(5ms);
      // IsBatchHeld is read again after ProcessPending because a pending message can run a
      // follow-up that takes the batch anew. The pump stops only when nothing was pending and the
      // batch is still free.
      if (!IsBatchHeld() && window_.ProcessPending() == 0 && !IsBatchHeld()) return;
    }
    ADD_FAILURE() << "requests did not finish";
  }
  std::string Log() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& l : log_) all += l + "\n";
    return all;
  }
  // The last request sent (continuations aside), and its field n.
  std::string LastRequest() {
    // A list's rows come back on continuation calls, so these are skipped to find the list request
    // itself.
    auto calls = fake_.Calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->functionNo != kFnContinuation) return it->request;
    return "";
  }
  std::string SentField(int n) { return GetField(LastRequest(), n); }

  FakeMiddleware fake_;
  RecordingPrompts prompts_;
  // Set per test to the page under test; while empty, the window drops that message.
  std::function<void(RequestSlot&)> onDone_;
  std::function<void()> onFollowUp_;
  QueueMessageTarget window_{[this](unsigned msg, uintptr_t, intptr_t lp) -> intptr_t {
    // For a completion, the message's last parameter carries the finished RequestSlot.
    if (msg == kWmRequestDone && onDone_) onDone_(*reinterpret_cast<RequestSlot*>(lp));
    if (msg == kWmMoneyFollowUp && onFollowUp_) onFollowUp_();
    return 0;
  }};
  MoneyPageHooks hooks_;
  // Filled through hooks_.alert, so the pages never reach the shell's alert here.
  std::vector<std::pair<std::string, int>> alerts_;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// ---- transfer page -----------------------------------------------------------

TEST_F(MoneyPagesTest, TransferChecksStopBeforeAnythingIsSent) {
  using F = TransferPage::Focus;
  // Each case leaves exactly one check failing. Kind 0 fails on an empty bank password even with a
  // funds password; kind 1 fails on an empty funds password. Kind 0 with only a bank password gets
  // past both and stops at the empty amount, so it needs no funds password. Only the last case has
  // no bank chosen.
  struct Case { int kind; std::string funds, bank, amount; bool chosen; std::string text; F focus; } cases[] = {
      {0, "f", "", "100", true, GBK("银行密码为空"), F::kBankPassword},
      {1, "", "b", "100", true, GBK("资金密码为空"), F::kFundsPassword},
      {0, "", "b", "", true, GBK("转帐金额为空"), F::kAmount},
      {1, "f", "", "", true, GBK("转帐金额为空"), F::kAmount},
      {2, "", "", "", false, GBK("没有选择银行"), F::kAccountList},
  };
  for (const auto& c : cases) {
    TransferPage page(hooks_);
    page.kind = c.kind;
    page.fundsPassword = c.funds;
    page.bankPassword = c.bank;
    page.amount = c.amount;
    // The comma operator sets both the bank code and the account in one statement.
    if (c.chosen) page.bankCode = "0102", page.bankAccount = "6222";
    prompts_.shown.clear();
    page.Submit();
    ASSERT_EQ(prompts_.shown.size(), 1u) << c.text;
    EXPECT_EQ(prompts_.shown[0].text, c.text);
    EXPECT_EQ(prompts_.shown[0].caption, GBK("错误"));
    EXPECT_EQ(page.focus(), c.focus) << c.text;
    // The password copies are wiped even when a check fails.
    EXPECT_TRUE(page.fundsPassword.empty() && page.bankPassword.empty()) << "the page's copies are wiped";
  }
  EXPECT_EQ(fake_.SendCount(), 0);
}

TEST_F(MoneyPagesTest, ChoosingAnAccountAsksForTheTransferableAmount) {
  TransferPage page(hooks_);
  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  // The amount comes back padded with spaces, and the page keeps it trimmed as "12345.67".
  fake_.Script({{0, Reply({"Y", " 12345.67 "})}});
  page.ChooseAccount(0);
  // The focus moves to the kind before the reply arrives, right after ChooseAccount.
  EXPECT_EQ(page.focus(), TransferPage::Focus::kKind);
  Settle();
  // The 5402 query carries the chosen row's bank code and the "1" that row holds.
  EXPECT_EQ(SentField(4), "5402");
  EXPECT_EQ(SentField(9), "0102");
  EXPECT_EQ(SentField(10), "1");
  EXPECT_EQ(page.bankName, GBK("工商银行"));
  EXPECT_EQ(page.transferable, "12345.67");
}

TEST_F(MoneyPagesTest, TransferGoesOutMaskedAndItsRecordIsListed) {
  TransferPage page(hooks_);
  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  page.bankCode = "0102", page.bankName = GBK("工商银行"), page.bankAccount = "6222";
  page.kind = 1;
  page.fundsPassword = "fundsSecret1";
  page.bankPassword = "bankSecret2";
  page.amount = "500.5";
  // Answers the confirmation box with yes, so the transfer goes out.
  prompts_.answers = {kAnswerYes};
  // The success reply's values fill the TransferInfo row: "x" lands in kOther, the two empty slots
  // after the account stay empty, and the final text becomes kProcResult.
  fake_.Script({{0, Reply({"Y", "x", "T0001", GBK("工商银行"), "0102", "6222", "10:01:02", GBK("保证金转银行卡"),
                           "500.50", GBK("成功"), GBK("转帐成功")})}});
  page.Submit();
  ASSERT_FALSE(prompts_.shown.empty());
  // The confirmation shows the amount as typed ("500.5"); the listed row shows the broker's
  // "500.50".
  EXPECT_EQ(prompts_.shown[0].text,
            GBK("操作方式：保证金转银行卡\n银行简称：工商银行\n银行帐号：6222\n转帐金额：500.5"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("银期转帐确认"));
  EXPECT_TRUE(page.fundsPassword.empty() && page.bankPassword.empty()) << "wiped once the request is built";
  Settle();
  std::string sent = LastRequest();
  EXPECT_EQ(GetField(sent, 8), "fundsSecret1");
  EXPECT_EQ(GetField(sent, 9), "bankSecret2");
  EXPECT_EQ(GetField(sent, 10), "500.5");
  // Kind 1 goes out as code "02". The next test shows kind 0 as "01" and kind 2 as "05".
  EXPECT_EQ(GetField(sent, 11), "02");
  EXPECT_EQ(GetField(sent, 12), "0102");
  EXPECT_EQ(GetField(sent, 13), "6222");
  std::string log = Log();
  EXPECT_EQ(log.find("fundsSecret1"), std::string::npos);
  EXPECT_EQ(log.find("bankSecret2"), std::string::npos);
  // The trace line shows both passwords as asterisks, while the request itself (checked above)
  // carries them in the clear.
  EXPECT_NE(log.find("|5301||svelkora|800|********|********|500.5|02|"), std::string::npos) << log;

  // The second box is the success text with the broker's serial number.
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(prompts_.shown[1].text, GBK("操作成功！\n操作流水号：T0001"));
  ASSERT_EQ(page.rows().size(), 1u);
  const TransferInfo& t = page.rows()[0];
  EXPECT_EQ(t.f[TransferLayout::kSerialNo], "T0001");
  EXPECT_EQ(t.f[TransferLayout::kOther], "x");
  EXPECT_EQ(t.f[TransferLayout::kBankCode], "0102");
  EXPECT_EQ(t.f[TransferLayout::kAmount], "500.50");
  EXPECT_EQ(t.f[TransferLayout::kProcResult], GBK("转帐成功"));
  EXPECT_TRUE(t.f[4].empty() && t.f[5].empty());
  // After a success, the boxes are emptied, the kind returns to 0, and the focus goes to the
  // account list. TakeClearBoxes reports it once.
  EXPECT_TRUE(page.bankCode.empty() && page.bankAccount.empty() && page.amount.empty());
  EXPECT_EQ(page.kind, 0);
  EXPECT_EQ(page.focus(), TransferPage::Focus::kAccountList);
  EXPECT_TRUE(page.TakeClearBoxes());
}

TEST_F(MoneyPagesTest, BalanceQueryAndBankToFuturesNeedOnlyWhatTheyUse) {
  // Both cases are refused, so only what went out is compared.
  struct Case { int kind; std::string funds, bank, amount, code; } cases[] = {
      {2, "", "", "", "05"},        // balance: no password, no amount
      {0, "", "bpw", "10", "01"},   // bank -> futures: empty funds password in the header
  };
  for (const auto& c : cases) {
    TransferPage page(hooks_);
    onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
    page.bankCode = "0102", page.bankAccount = "6222";
    page.kind = c.kind, page.fundsPassword = c.funds, page.bankPassword = c.bank, page.amount = c.amount;
    prompts_.answers = {kAnswerYes};
    fake_.Script({{0, Reply({"N", "2010", GBK("银行密码错误")})}});
    page.Submit();
    Settle();
    // Field 8 is empty in both: the balance query sends no funds password, and bank-to-futures
    // sends an empty one.
    EXPECT_EQ(SentField(8), "");
    EXPECT_EQ(SentField(10), c.amount);
    EXPECT_EQ(SentField(11), c.code);
    ASSERT_FALSE(alerts_.empty());
    // A refusal is alerted with the prefixed back-end text and kind 3 (kMoneyAlertKind).
    EXPECT_EQ(alerts_.back(), std::make_pair(GBK("银期转帐时，出错：银行密码错误"), 3));
    EXPECT_EQ(page.bankCode, "0102") << "a refusal keeps the fields";
  }
}

TEST_F(MoneyPagesTest, TransferListQuery) {
  TransferPage page(hooks_);
  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  // A list reply gives the count, then one continuation reply per row. The row's last value lands
  // in kBankCode.
  fake_.Script({{0, Reply({"Y", "2"})},
                {0, Reply({"T1", "", GBK("工商银行"), "6222", "", "", "09:00:00", GBK("银行卡转保证金"), "100.00", "1", "ok", "0102"})},
                {0, Reply({"T2", "", GBK("工商银行"), "6222", "", "", "09:10:00", GBK("查询银行余额"), "", "1", "ok", "0102"})}});
  page.QueryTransfers();
  Settle();
  // The list query leaves the bank code, account and amount fields empty.
  EXPECT_EQ(SentField(9) + SentField(10) + SentField(11), "");
  ASSERT_EQ(page.rows().size(), 2u);
  EXPECT_EQ(page.rows()[1].f[TransferLayout::kSerialNo], "T2");
  EXPECT_EQ(page.rows()[1].f[TransferLayout::kBankCode], "0102");

  // A count of "0" empties the rows and raises the no-data alert.
  fake_.Script({{0, Reply({"Y", "0"})}});
  page.QueryTransfers();
  Settle();
  EXPECT_TRUE(page.rows().empty());
  EXPECT_EQ(alerts_.back().first, GBK("查询银期转帐时，没有数据！"));
}

// ---- reserved withdrawal ---------------------------------------------------------

TEST_F(MoneyPagesTest, ReservationAmountsAndNegativeValues) {
  // The table pins which typed amounts AmountWellFormed accepts as it stands, including the empty
  // text and texts with more than one dot.
  struct Case { std::string text; bool ok; } amounts[] = {
      {"100.5", true}, {"100.55", true}, {"100.555", false}, {".555", true}, {".", false}, {"", true},
      {"1.2.3", true}, {"12a", false}, {"-5", false}, {"1,000", false},
  };
  for (const auto& c : amounts) EXPECT_EQ(ReservationPage::AmountWellFormed(c.text), c.ok) << c.text;
  EXPECT_TRUE(ReservationPage::IsNegative("-12.00"));
  EXPECT_FALSE(ReservationPage::IsNegative("12.00"));
  // "-0.00" does not count as negative.
  EXPECT_FALSE(ReservationPage::IsNegative("-0.00"));
}

TEST_F(MoneyPagesTest, ReservationChecks) {
  using F = ReservationPage::Focus;
  // The checks run in this order: bank code, account, funds password, empty amount, then the
  // amount's format. Each case fails only the check named by its text.
  struct Case { std::string code, account, password, amount, text; F focus; } cases[] = {
      {"", "6222", "p", "1", GBK("银行代码为空"), F::kBankCode},
      {"0102", "", "p", "1", GBK("银行帐号为空"), F::kBankAccount},
      {"0102", "6222", "", "1", GBK("资金密码为空"), F::kFundsPassword},
      {"0102", "6222", "p", "", GBK("出金金额为空"), F::kAmount},
      {"0102", "6222", "p", "100.555", GBK("转账金额或者格式不对!"), F::kAmount},
  };
  for (const auto& c : cases) {
    // The date given to the constructor becomes the default range (see the range test, where the
    // start is "20261214").
    ReservationPage page(hooks_, "800", "20261214");
    page.bankCode = c.code, page.bankAccount = c.account, page.fundsPassword = c.password, page.amount = c.amount;
    prompts_.shown.clear();
    page.Confirm();
    ASSERT_EQ(prompts_.Texts(), std::vector<std::string>{c.text});
    EXPECT_EQ(prompts_.shown[0].caption, GBK("错误"));
    EXPECT_EQ(page.focus(), c.focus);
  }
  // A date of seven digits is a format error. An empty date fails before the format is checked.
  struct DateCase { std::string start, end, text; F focus; } dates[] = {
      {"", "20261214", GBK("开始日期为空"), F::kStartDate},
      {"20261214", "", GBK("结束日期为空"), F::kEndDate},
      {"2026121", "20261214", GBK("开始日期格式错误! 应为YYYYMMDD"), F::kStartDate},
      {"20261214", "2026121", GBK("结束格式错误! 应为YYYYMMDD"), F::kEndDate},
  };
  for (const auto& c : dates) {
    ReservationPage page(hooks_, "800", "20261214");
    page.startDate = c.start, page.endDate = c.end;
    prompts_.shown.clear();
    page.QueryRange();
    EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{c.text});
    EXPECT_EQ(page.focus(), c.focus);
  }
  ReservationPage page(hooks_, "800", "20261214");
  prompts_.shown.clear();
  // Refreshing the withdrawable amount without a bank code prompts and sends nothing.
  page.RefreshWithdrawable();
  EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{GBK("银行代码为空")});
  EXPECT_EQ(fake_.SendCount(), 0);
}

TEST_F(MoneyPagesTest, AccountDoubleClickTakesOnlyTheCustomersOwnRows) {
  ReservationPage page(hooks_, "800", "20261214");
  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  // Row 1 belongs to customer "801", which differs from the login's "800", so it fills nothing and
  // sends nothing.
  page.DoubleClickAccount(1);  // another customer's row
  EXPECT_TRUE(page.bankCode.empty());
  EXPECT_EQ(fake_.SendCount(), 0);
  // Preset, so the test can show that the double-click empties it before the reply arrives.
  page.withdrawable = "1";
  fake_.Script({{0, Reply({"Y", "-20.00"})}});
  page.DoubleClickAccount(0);
  EXPECT_EQ(page.bankCode, "0102");
  EXPECT_EQ(page.bankAccount, "6222");
  EXPECT_TRUE(page.withdrawable.empty());
  Settle();
  // Unlike the transfer page's 5402, field 10 is empty here.
  EXPECT_EQ(SentField(4) + "|" + SentField(9) + "|" + SentField(10), "5402|0102|");
  // A negative withdrawable amount is kept as the broker returned it.
  EXPECT_EQ(page.withdrawable, "-20.00");
  EXPECT_EQ(page.focus(), ReservationPage::Focus::kFundsPassword);
}

TEST_F(MoneyPagesTest, FilingReportsTheBackEndsTextAndRefreshesTheList) {
  ReservationPage page(hooks_, "800", "20261214");
  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  onFollowUp_ = [&] { page.OnFollowUp(); };
  page.bankCode = "0102", page.bankAccount = "6222", page.fundsPassword = "fpw-77", page.amount = "300";
  // The script covers the 5307 reply, then the 5309 list's count and its one row, which the
  // follow-up reads.
  fake_.Script({{0, Reply({"Y", GBK("预约出金已受理")})},
                {0, Reply({"Y", "1"})},
                {0, Reply({"R1", "800", GBK("工商银行"), "6222", "300.00", GBK("已申请"), "", "20261214", "10:00:00"})}});
  page.Confirm();
  EXPECT_TRUE(page.fundsPassword.empty());
  Settle();
  auto calls = fake_.Calls();
  // There are three calls: 5307, then the follow-up 5309 and its row's continuation.
  ASSERT_EQ(calls.size(), 3u);  // 5307, then 5309 and its row
  // 5307 carries, in order, the funds password, the amount, the account and the bank code.
  EXPECT_EQ(GetField(calls[0].request, 4) + "|" + GetField(calls[0].request, 8) + "|" + GetField(calls[0].request, 9) +
                "|" + GetField(calls[0].request, 10) + "|" + GetField(calls[0].request, 11),
            "5307|fpw-77|300|6222|0102");
  // The follow-up lists the current reservations with kind "1".
  EXPECT_EQ(GetField(calls[1].request, 4) + "|" + GetField(calls[1].request, 12), "5309|1");
  EXPECT_EQ(Log().find("fpw-77"), std::string::npos);
  ASSERT_EQ(alerts_.size(), 1u);
  // The broker's success text is alerted as it stands, with kind 3.
  EXPECT_EQ(alerts_[0], std::make_pair(GBK("预约出金已受理"), 3));
  ASSERT_EQ(page.rows().size(), 1u);
  EXPECT_EQ(page.rows()[0].f[ReservationLayout::kAmount], "300.00");
  // TakeScrollToEnd names the list that was filled: 1 for the current reservations.
  EXPECT_EQ(page.TakeScrollToEnd(), 1);

  // Cancelling: nothing clicked yet sends an empty serial number; a clicked
  // row sends its own; a refusal shows the back end's own text.
  ReservationPage fresh(hooks_, "800", "20261214");
  onDone_ = [&](RequestSlot& s) { fresh.OnRequestDone(s); };
  fresh.fundsPassword = "x";
  fake_.Script({{0, Reply({"N", "3002", GBK("没有该笔预约")})}});
  fresh.Revoke();
  Settle();
  EXPECT_EQ(SentField(4) + "|" + SentField(9) + "|", "5308||");
  // A refused cancel alerts the back end's text alone, with no prefix.
  EXPECT_EQ(alerts_.back().first, GBK("没有该笔预约"));
  page.ClickReservation(0);
  EXPECT_EQ(page.selectedSerial(), "R1");
}

TEST_F(MoneyPagesTest, DateRangeQueryFillsTheSecondList) {
  ReservationPage page(hooks_, "800", "20261214");
  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  EXPECT_EQ(page.startDate, "20261214");
  page.startDate = "20261201";
  // The typed serial number goes out in field 11 of the range query, beside the code "2" in field
  // 12.
  page.serialNo = "R9";
  fake_.Script({{0, Reply({"Y", "1"})},
                {0, Reply({"R9", "800", GBK("工商银行"), "6222", "1.00", "x", "y", "20261202", "11:00:00"})}});
  page.QueryRange();
  Settle();
  EXPECT_EQ(SentField(9) + "|" + SentField(10) + "|" + SentField(11) + "|" + SentField(12), "20261201|20261214|R9|2");
  ASSERT_EQ(page.rangeRows().size(), 1u);
  // Range rows fill only the second list, and TakeScrollToEnd reports it as 2.
  EXPECT_TRUE(page.rows().empty());
  EXPECT_EQ(page.rangeRows()[0].f[ReservationLayout::kOperDate], "20261202");
  EXPECT_EQ(page.TakeScrollToEnd(), 2);
}

// ---- password change ----------------------------------------------------------------

TEST_F(MoneyPagesTest, PasswordChecks) {
  using F = PasswordPage::Focus;
  // The checks run old, new, then confirmation; a mismatch is case-sensitive and puts the focus
  // back on the new password.
  struct Case { std::string old, neu, confirm, text; F focus; } cases[] = {
      {"", "a", "a", GBK("原密码为空"), F::kOld},
      {"o", "", "a", GBK("新密码为空"), F::kNew},
      {"o", "a", "", GBK("确认密码为空"), F::kConfirmation},
      {"o", "Abc", "abc", GBK("新密码与确认密码不一致"), F::kNew},
  };
  for (const auto& c : cases) {
    PasswordPage page(hooks_);
    page.type = 1;
    page.oldPassword = c.old, page.newPassword = c.neu, page.confirmation = c.confirm;
    prompts_.shown.clear();
    page.Confirm();
    ASSERT_EQ(prompts_.Texts(), std::vector<std::string>{c.text});
    EXPECT_EQ(prompts_.shown[0].caption, GBK("错误"));
    EXPECT_EQ(page.focus(), c.focus);
    // A failed check leaves the chosen type as it was.
    EXPECT_EQ(page.type, 1) << "a failed check leaves the type";
  }
  EXPECT_EQ(fake_.SendCount(), 0);
}

// Login takes at most 79 bytes of a typed password: a longer trading
// password would lock the account out, so it is not sent. The funds
// password is never typed at login and keeps the slot's room.
TEST_F(MoneyPagesTest, ANewTradingPasswordFitsWhatLoginTakes) {
  // At 79 and 127 bytes the change goes out; one byte more is refused before sending, with the
  // type's own text.
  struct Case { int type; size_t bytes; std::string refusal; } cases[] = {
      {0, 79, ""},
      {0, 80, GBK("修改交易密码时，出错：新密码不能超过79个字节")},
      {1, 127, ""},
      {1, 128, GBK("修改资金密码时，出错：新密码不能超过127个字节")},
  };
  for (const auto& c : cases) {
    PasswordPage page(hooks_);
    onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
    std::string next(c.bytes, 'p');
    page.type = c.type, page.oldPassword = "Old-Pw-8", page.newPassword = page.confirmation = next;
    prompts_.shown.clear();
    int before = fake_.SendCount();
    // The script holds the change's reply, then an empty reply for the relogin that follows a
    // trading-password success.
    fake_.Script({{0, Reply({"Y", ""})}, {0, ""}});
    page.Confirm();
    Settle();
    if (c.refusal.empty()) {
      EXPECT_EQ(fake_.SendCount(), before + 1) << c.bytes;
      EXPECT_EQ(SentField(9), next);
    } else {
      EXPECT_EQ(fake_.SendCount(), before) << c.bytes;
      EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{c.refusal});
    }
  }
  // A 79-byte trading change succeeded and replaced the login password, so the fixture's value is
  // put back.
  SetLoginValues({"mac", "cid", "svelkora", "800", "login-pw"});
}

TEST_F(MoneyPagesTest, PasswordChangesKeepTheLoginPasswordRight) {
  struct Case { int type; std::string reply; std::string box; std::string alert; std::string loginAfter; } cases[] = {
      {1, Reply({"Y", ""}), GBK("修改资金密码成功！"), "", "login-pw"},
      {0, Reply({"N", "1001", GBK("原密码错误")}), "", GBK("修改交易密码时，出错：原密码错误"), "login-pw"},
      {0, Reply({"Y", ""}), GBK("修改交易密码成功！"), "", "New-Pw-9"},
  };
  for (const auto& c : cases) {
    PasswordPage page(hooks_);
    onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
    page.type = c.type;
    page.oldPassword = "Old-Pw-8", page.newPassword = "New-Pw-9", page.confirmation = "New-Pw-9";
    prompts_.shown.clear();
    alerts_.clear();
    fake_.Script({{0, c.reply}, {0, ""}});  // the reply, then the re-login registration
    page.Confirm();
    // The boxes are emptied and the type reset on Confirm itself, before any reply arrives.
    EXPECT_TRUE(page.oldPassword.empty() && page.newPassword.empty() && page.confirmation.empty());
    EXPECT_EQ(page.type, 0);
    EXPECT_EQ(page.focus(), PasswordPage::Focus::kType);
    Settle();
    auto calls = fake_.Calls();
    // After a trading-password success, the relogin is the last call, so the change request is the
    // one before it.
    const std::string& sent = calls[calls.size() - (c.box == GBK("修改交易密码成功！") ? 2 : 1)].request;
    // 5014 changes the funds password; 5013 changes the trading password.
    EXPECT_EQ(GetField(sent, 4), c.type == 1 ? "5014" : "5013");
    EXPECT_EQ(GetField(sent, 8), "Old-Pw-8");
    EXPECT_EQ(GetField(sent, 9), "New-Pw-9");
    EXPECT_EQ(prompts_.Texts(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    if (!c.alert.empty()) {
      ASSERT_EQ(alerts_.size(), 1u);
      EXPECT_EQ(alerts_[0].first, c.alert);
    }
    // Only a successful trading change replaces the login password; a refusal or a funds change
    // keeps "login-pw".
    EXPECT_EQ(GetLoginValues().loginPassword, c.loginAfter);
    if (c.loginAfter != "login-pw") {
      EXPECT_EQ(calls.back().op, "relogin");
      // The relogin call carries the new password in field 8.
      EXPECT_EQ(GetField(calls.back().request, 8), c.loginAfter) << "the middleware logs in again with it";
    }
    std::string log = Log();
    EXPECT_EQ(log.find("Old-Pw-8"), std::string::npos);
    EXPECT_EQ(log.find("New-Pw-9"), std::string::npos);
  }
}

// A transfer whose call fails on the link may have been committed: its
// outcome is unknown, never an error, and the page keeps its boxes. The same
// transfer sent again carries the same reference (the broker answers it
// with the first result); another amount is another transfer. The day's
// list, read once the link is free, settles both: listed done, not listed
// not done.
TEST_F(MoneyPagesTest, ATransferLostOnTheLinkIsUnknownUntilSettled) {
  // The unknown-money store lives outside the page and outlasts earlier tests, so it is emptied
  // first.
  ClearUnknownMoney();
  TransferPage page(hooks_);
  onDone_ = [&](RequestSlot& s) { page.OnRequestDone(s); };
  auto send = [&](const std::string& amount) {
    page.bankCode = "0102", page.bankName = GBK("工商银行"), page.bankAccount = "6222";
    page.kind = 1, page.fundsPassword = "f-pw", page.amount = amount;
    prompts_.answers = {kAnswerYes};
    // A nonzero first value fails the call on the link with the fake's error text, making the
    // outcome unknown.
    fake_.Script({{7, ""}});  // the middleware's text: "fake error 7"
    page.Submit();
    Settle();
    // Returns the money reference the transfer went out with.
    return SentField(TransferRequest::kReference);
  };
  std::string first = send("100");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].first,
            GBK("银期转帐结果未知：fake error 7。转帐可能已受理，正在核对转帐记录；再次发送同一笔转帐不会重复转帐。"));
  EXPECT_EQ(page.amount, "100") << "the boxes stay";
  EXPECT_TRUE(page.rows().empty());
  // The same kind, amount and account reuse the first reference; amount 101 gets a new one, so two
  // entries wait.
  EXPECT_EQ(send("100"), first) << "the same transfer again";
  std::string other = send("101");
  EXPECT_NE(other, first);
  EXPECT_EQ(UnknownMoneyOf(UnknownMoney::Kind::kTransfer).size(), 2u);

  alerts_.clear();
  // The row is built by hand so that the reference follows the bank code as the trailing field.
  // Only the 100 transfer is listed.
  std::string row = "A|||77|800|" + GBK("工商银行") + "|6222|||10:00:00|" + GBK("保证金转银行卡") + "|100.00|" +
                    GBK("已处理") + "|" + GBK("转帐成功") + "|0102|" + first + "|";
  fake_.Script({{0, Reply({"Y", "1"})}, {0, row}});
  // A tick with entries waiting and the link free reads the day's transfers (5303).
  page.Tick();
  Settle();
  EXPECT_EQ(SentField(4), "5303");
  ASSERT_EQ(alerts_.size(), 2u);
  // The listed entry settles as done, with serial 77. The unlisted 101 settles as not done and may
  // be sent again.
  EXPECT_EQ(alerts_[0].first, GBK("银期转帐已核对：保证金转银行卡，金额100，已受理，流水号：77。"));
  EXPECT_EQ(alerts_[1].first, GBK("银期转帐已核对：保证金转银行卡，金额101，未受理，可以重新发送。"));
  EXPECT_FALSE(HasUnknownMoney(UnknownMoney::Kind::kTransfer));
  ASSERT_EQ(page.rows().size(), 1u);
  // The listed row keeps the reference it was matched by.
  EXPECT_EQ(page.rows()[0].reference, first);
  // Nothing left to settle: the timer reads nothing more.
  int sent = fake_.SendCount();
  // Ten ticks, twice the settle interval, send nothing once the store is empty.
  for (int i = 0; i < 2 * kMoneySettleTicks; ++i) page.Tick();
  EXPECT_EQ(fake_.SendCount(), sent);
}

TEST_F(MoneyPagesTest, SeparatorsInTypedValuesAreNotSent) {
  PasswordPage page(hooks_);
  page.oldPassword = "o", page.newPassword = page.confirmation = "a|b";
  page.Confirm();
  // A typed "|" would split the request's fields, so the page refuses it before anything is sent.
  EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{GBK("修改交易密码时，出错：输入的内容不能含有字符“|”")});
  EXPECT_EQ(fake_.SendCount(), 0);
}

}  // namespace
}  // namespace vk
