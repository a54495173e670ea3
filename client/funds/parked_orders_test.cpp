// The parked-order requests and page over the request worker and a scripted
// middleware: request fields, reply reading, the delete-all / send-all
// batches and their counters, the page's checks, texts, store and rows.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "client/funds/parked_order_page.h"
#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/link/trace_log.h"
#include "client/shell/settings.h"
#include "client/views/page_hooks.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "protocol/layouts.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using P = ParkedOrderInfo;

// Builds a parked-order record for the page and store tests. Exchange, seat, trade code, contract
// and the buy, open and speculative codes with their GBK texts are fixed; only the number, price,
// quantity and sent flag vary. An empty sent flag argument is not used by any caller here, and the
// default "0" makes the order unsent.
ParkedOrderInfo Parked(const std::string& no, const std::string& price, const std::string& qty,
                       const std::string& sent = "0") {
  ParkedOrderInfo p;
  p.f[P::kParkedOrderNo] = no;
  p.f[P::kExchange] = "SHFE";
  p.f[P::kSeat] = "0168";
  p.f[P::kTradeCode] = "81010001";
  p.f[P::kContract] = "cu2702";
  p.f[P::kBuySell] = "0";
  p.f[P::kBuySellText] = GBK("买");
  p.f[P::kOpenClose] = "0";
  p.f[P::kOpenCloseText] = GBK("开仓");
  p.f[P::kHedgeFlag] = "0";
  p.f[P::kHedgeText] = GBK("投机");
  p.f[P::kQuantity] = qty;
  p.f[P::kPrice] = price;
  p.f[P::kDeliveryPeriod] = "2702";
  p.f[P::kSentFlag] = sent;
  return p;
}

// A query reply row for the scripted middleware: "A|||" followed by every field of the record in
// field order, each ending in "|". A test that answers a query with it gets that record back in
// the store.
std::string Row(const ParkedOrderInfo& p) {
  std::string r = "A|||";
  for (const auto& v : p.f) r += v + "|";
  return r;
}

// A 5011-style reply: 5 order number, 6 exchange, 7 exchange name, order
// field k at reply field k + 5 from the contract on.
std::string PlaceReply(const std::string& orderNo, const std::string& status) {
  // Fields before the contract and those not set here stay empty. Reading the reply turns the
  // open/close "7" into "2", as the first request test checks.
  OrderInfo o;
  o.f[OrderInfo::kContract] = "cu2702";
  o.f[OrderInfo::kStatus] = status;
  o.f[OrderInfo::kOpenClose] = "7";  // normalised like any 5011 reply
  o.f[OrderInfo::kLots] = "3";
  o.f[OrderInfo::kPrice] = "70500";
  o.f[OrderInfo::kSeat] = "0168";
  std::string r = "A|||Y|" + orderNo + "|SHFE|" + GBK("上期所") + "|";
  for (int k = OrderInfo::kContract; k <= OrderInfo::kRowLastDirect; ++k) r += o.f[static_cast<size_t>(k)] + "|";
  return r;
}

// A refusal reply ("N" with a code and the broker's text). Every error text below built from it
// ends with that broker text after "出错：".
const std::string kRefusal = "A|||N|2001|" + GBK("可用资金不足") + "|";

// One request worker thread serves the whole suite; it is started before the first test and
// stopped after the last.
class ParkedOrdersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }
  // Each test starts with login values set, prompts recorded, and trace lines captured into log_.
  // log_ is guarded by mutex_, which Log() also takes.
  void SetUp() override {
    SetLoginValues({"mac", "cid", "svelkora", "800", "login-pw"});
    SetPrompts(&prompts_);
    SetTraceEnabled(true);
    SetLogSink([this](std::string_view l) {
      std::lock_guard lock(mutex_);
      log_.emplace_back(l);
    });
    hooks_.window = &window_;
    hooks_.alert = [this](const std::string& text, int kind) { alerts_.push_back({text, kind}); };
    page_ = std::make_unique<ParkedOrderPage>(rows_, hooks_);
    // Orders-page queries are only counted, so a test can check whether the page asked for one.
    views::PageHooks().queryOrders = [this] { ++orderQueries_; };
    // With ErrorContinue at 0, a refusal ends a batch; tests that need the batch to continue set
    // it to 1.
    shell::AppSettings().ErrorContinue = 0;
    ParkedOrderList().clear();
    std::lock_guard lock(OrderListMutex());
    OrderList().clear();
  }
  // Undoes every hook set in SetUp so that no later test inherits the log sink, the prompts or the
  // orders hook.
  void TearDown() override {
    views::PageHooks().queryOrders = nullptr;
    SetLogSink(nullptr);
    SetTraceEnabled(false);
    SetPrompts(nullptr);
  }

  // Pumps the window until no request batch is held and no message is pending. The second
  // IsBatchHeld check catches a batch started by a message just handled, such as a follow-up.
  // After 5 s it records a failure instead of hanging.
  void Settle() {
    auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      window_.ProcessOne(5ms);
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
  // The calls the fake received with function number `fn`, in the order they were made, counted
  // over the whole test.
  std::vector<FakeCall> Sends(int fn) {
    std::vector<FakeCall> out;
    for (auto& c : fake_.Calls())
      if (c.functionNo == fn) out.push_back(c);
    return out;
  }
  // A page over `store`, every row shown and `checked` rows ticked.
  void Load(std::vector<ParkedOrderInfo> store, std::vector<size_t> checked = {}) {
    // Refill rebuilds the rows and clears every check box, so the ticks are set after it.
    // Unsorted, row i shows store record i.
    ParkedOrderList() = std::move(store);
    page_->Refill();
    for (size_t r : checked) page_->SetChecked(r, true);
  }
  // Column 0 holds the parked order number.
  std::vector<std::string> Numbers() {
    std::vector<std::string> out;
    for (size_t r = 0; r < rows_.size(); ++r) out.push_back(rows_.cell(r, 0));
    return out;
  }

  FakeMiddleware fake_;
  RecordingPrompts prompts_;
  MoneyPageHooks hooks_;
  views::ListRows rows_{ParkedOrderPage::Columns()};
  std::unique_ptr<ParkedOrderPage> page_;
  // Request-level tests set this to false, so completions are only copied into last_ and never
  // reach the page.
  bool toPage_ = true;  // completions go to the page
  RequestSlot last_{};
  // Status and message are copied into last_ before the page sees the slot, so request tests can
  // read the result after Settle.
  QueueMessageTarget window_{[this](unsigned msg, uintptr_t, intptr_t lp) -> intptr_t {
    if (msg == kWmRequestDone) {
      auto& slot = *reinterpret_cast<RequestSlot*>(lp);
      last_.status = slot.status;
      std::memcpy(last_.message, slot.message, sizeof last_.message);
      if (toPage_) page_->OnRequestDone(slot);
    }
    // The page's own follow-up message goes back to OnFollowUp, which starts the next request of a
    // sequence.
    if (msg == kWmMoneyFollowUp) page_->OnFollowUp();
    return 0;
  }};
  std::vector<std::pair<std::string, int>> alerts_;
  int orderQueries_ = 0;
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// ---- requests ----------------------------------------------------------------

TEST_F(ParkedOrdersTest, SendOneIsReadAsAPlacementWithTheParkedNumber) {
  toPage_ = false;
  // Each scripted answer pairs the middleware call's return code with the reply text; a return
  // code of -1 makes the call fail.
  fake_.Script({{0, PlaceReply("5001", "n")}});
  std::string message;
  // A return of 1 means the request was handed to the worker. Caller tag 9 is not one of the
  // page's purposes.
  ASSERT_EQ(SendParkedOrder(&window_, kWmRequestDone, 9, message, "42", "70500", "3"), 1);
  Settle();
  auto sent = Sends(kFnSendParkedOrder);
  ASSERT_EQ(sent.size(), 1u);
  using R = SendParkedOrderRequest;
  EXPECT_EQ(GetField(sent[0].request, R::kParkedOrderNo), "42");
  EXPECT_EQ(GetField(sent[0].request, R::kPrice), "70500");
  EXPECT_EQ(GetField(sent[0].request, R::kQuantity), "3");
  // The reply is read like an order placement. The caller note stays empty, the parked note
  // carries parked number "42", and the update stamp is empty.
  const OrderInfo& o = PlaceOrderResult();
  EXPECT_EQ(o.f[OrderInfo::kOrderNo], "5001");
  EXPECT_EQ(o.f[OrderInfo::kExchangeName], GBK("上期所"));
  EXPECT_EQ(o.f[OrderInfo::kContract], "cu2702");
  EXPECT_EQ(o.f[OrderInfo::kOpenClose], "2");
  EXPECT_EQ(o.f[OrderInfo::kSeat], "0168");
  EXPECT_EQ(o.f[OrderInfo::kCallerNote], "");
  EXPECT_EQ(o.f[OrderInfo::kParkedNote], "42");
  EXPECT_EQ(o.f[OrderInfo::kUpdateStamp], "");
}

TEST_F(ParkedOrdersTest, EachOperationReportsWithItsOwnTextsAndLogsThem) {
  toPage_ = false;
  struct Case {
    std::function<int(std::string&)> start;
    FakeAnswer answer;
    std::string text;
  } cases[] = {
      {[this](std::string& m) { return DeleteParkedOrder(&window_, kWmRequestDone, 2, m, "7"); }, {0, kRefusal},
       GBK("删除预埋单时，出错：可用资金不足")},
      {[this](std::string& m) { return DeleteParkedOrder(&window_, kWmRequestDone, 2, m, "7"); }, {-1, ""},
       GBK("删除预埋单时，发生错误：fake error -1")},
      {[this](std::string& m) { return SendParkedOrder(&window_, kWmRequestDone, 3, m, "7", "1", "1"); },
       {0, kRefusal}, GBK("发送预埋单时，出错：可用资金不足")},
      {[this](std::string& m) { return SendParkedOrder(&window_, kWmRequestDone, 3, m, "7", "1", "1"); },
       {-1, ""}, GBK("发送预埋单时，发生错误：fake error -1")},
  };
  // A refusal gives "出错：" with the broker's text, and a failed call gives "发生错误：" with the
  // middleware's error. Each text is prefixed by the operation's name and also written to the
  // trace log.
  for (const auto& c : cases) {
    fake_.Script({c.answer});
    std::string message;
    ASSERT_EQ(c.start(message), 1);
    Settle();
    EXPECT_EQ(last_.message, c.text);
    EXPECT_NE(Log().find(c.text), std::string::npos) << GbkToUtf8(c.text);
  }
  // A busy link: the label with the running operation.
  ASSERT_NE(AcquireRequestBatch(GBK("查询持仓"), 1), nullptr);
  std::string message;
  EXPECT_EQ(DeleteParkedOrder(&window_, kWmRequestDone, 2, message, "7"), 0);
  EXPECT_EQ(message, GBK("删除预埋单时，通讯忙：正在查询持仓"));
  ReleaseRequestBatch();
}

// Worked numbers: store index 3 is unmarked, so 299 records are marked. The batch takes the first
// 256 marked records, which are indices 0–2 and 4–256 (numbers 1000–1002 and 1004–1256). That
// leaves 299 − 256 = 43 marked, at indices 257–299; 300 − 43 = 257 is the first of them.
TEST_F(ParkedOrdersTest, ABatchTakesAtMost256MarkedOrdersInStoreOrder) {
  toPage_ = false;
  std::vector<ParkedOrderInfo> store;
  for (int i = 0; i < 300; ++i) {
    store.push_back(Parked(std::to_string(1000 + i), "70500", "1"));
    store.back().batchMark = i != 3;  // 299 marked
  }
  ParkedOrderList() = store;
  // Exactly one answer for each order the batch takes.
  std::vector<FakeAnswer> answers(256, {0, PlaceReply("1", "n")});
  fake_.Script(answers);
  std::string message;
  ASSERT_EQ(SendMarkedParkedOrders(&window_, kWmRequestDone, 5, message, false), 1);
  Settle();
  auto sent = Sends(kFnSendParkedOrder);
  ASSERT_EQ(sent.size(), 256u);
  EXPECT_EQ(GetField(sent[0].request, SendParkedOrderRequest::kParkedOrderNo), "1000");
  EXPECT_EQ(GetField(sent[3].request, SendParkedOrderRequest::kParkedOrderNo), "1004") << "the unmarked one skipped";
  EXPECT_EQ(GetField(sent[255].request, SendParkedOrderRequest::kParkedOrderNo), "1256");
  EXPECT_EQ(last_.status, kSlotOk);
  EXPECT_EQ(ParkedSendResult().sent, 256);
  EXPECT_EQ(ParkedSendResult().successes, 256);
  EXPECT_EQ(ParkedSendResult().failures, 0);
  int stillMarked = 0;
  for (const auto& p : ParkedOrderList()) stillMarked += p.batchMark;
  EXPECT_EQ(stillMarked, 43) << "those past the 256th keep their marks";
  EXPECT_TRUE(ParkedOrderList()[300 - 43].batchMark);

  // Nothing marked: the link is free again and nothing is sent.
  for (auto& p : ParkedOrderList()) p.batchMark = false;
  EXPECT_EQ(DeleteMarkedParkedOrders(&window_, kWmRequestDone, 4, message), 0);
  EXPECT_EQ(message, GBK("删除全部预埋单时，没有可删的预埋单！"));
  EXPECT_EQ(SendMarkedParkedOrders(&window_, kWmRequestDone, 5, message, false), 0);
  EXPECT_EQ(message, GBK("发送全部预埋单时，没有可发送的预埋单！"));
  EXPECT_NE(Log().find(message), std::string::npos);
  EXPECT_FALSE(IsBatchHeld());
}

// ErrorContinue is 0 here: the refusal of order 2 ends the batch, so the third answer is never
// used and only two deletes are sent.
TEST_F(ParkedOrdersTest, DeleteAllStopsAtARefusal) {
  toPage_ = false;
  ParkedOrderList() = {Parked("1", "1", "1"), Parked("2", "1", "1"), Parked("3", "1", "1")};
  for (auto& p : ParkedOrderList()) p.batchMark = true;
  fake_.Script({{0, "A|||Y|1|"}, {0, "A|||N|2010|" + GBK("预埋单不存在：2") + "|"}, {0, "A|||Y|3|"}});
  std::string message;
  ASSERT_EQ(DeleteMarkedParkedOrders(&window_, kWmRequestDone, 4, message), 1);
  Settle();
  EXPECT_EQ(Sends(kFnDeleteParkedOrder).size(), 2u);
  EXPECT_EQ(last_.status, kSlotRefused);
  EXPECT_EQ(std::string(last_.message), GBK("删除全部预埋单时，出错：预埋单不存在：2"));
}

// ---- the page ------------------------------------------------------------------

TEST_F(ParkedOrdersTest, SendCheckedSkipsOrdersWithoutPriceOrQuantity) {
  // ErrorContinue is 1 so the batch runs to its end. Rows 0–4 are ticked. Orders 2 (quantity "0"),
  // 3 (empty quantity) and 4 (empty price) are skipped, so only orders 1 and 5 are sent.
  shell::AppSettings().ErrorContinue = 1;
  Load({Parked("1", "70500", "2"), Parked("2", "70500", "0"), Parked("3", "70500", ""), Parked("4", "", "2"),
        Parked("5", "70500", "1"), Parked("6", "70500", "4")},
       {0, 1, 2, 3, 4});  // 6 not ticked
  prompts_.answers = {kAnswerYes};
  // The two placement answers serve the sends; the last two serve the query after the batch, which
  // leaves only order 6 on the list.
  fake_.Script({{0, PlaceReply("9001", "n")}, {0, PlaceReply("9002", "n")}, {0, "A|||Y|1|"},
                {0, Row(Parked("6", "70500", "4"))}});
  page_->SendChecked();
  Settle();
  auto sent = Sends(kFnSendParkedOrder);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(GetField(sent[0].request, SendParkedOrderRequest::kParkedOrderNo), "1");
  EXPECT_EQ(GetField(sent[1].request, SendParkedOrderRequest::kParkedOrderNo), "5");
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("发送列表中打钩的预埋单(价格或数量为空的不发送)？"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("发送预埋单确认"));
  EXPECT_EQ(prompts_.shown[1].text, GBK("发送笔数：2\n成功笔数：2\n失败笔数：0"));
  EXPECT_EQ(prompts_.shown[1].caption, GBK("系统信息"));
  // Queried again: the list shows what the broker holds, the orders page asked.
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"6"}));
  EXPECT_EQ(orderQueries_, 1);
}

TEST_F(ParkedOrdersTest, ARefusalAmongFiveStopsTheBatchUnlessErrorContinue) {
  // The same five-order batch with order 2 refused is run under both settings. Sends are counted
  // from `before`, because the fake's call record runs across both passes.
  for (int errorContinue : {0, 1}) {
    shell::AppSettings().ErrorContinue = errorContinue;
    prompts_.shown.clear();
    alerts_.clear();
    orderQueries_ = 0;
    fake_.Script({});
    auto before = Sends(kFnSendParkedOrder).size();
    Load({Parked("1", "1", "1"), Parked("2", "1", "1"), Parked("3", "1", "1"), Parked("4", "1", "1"),
          Parked("5", "1", "1")},
         {0, 1, 2, 3, 4});
    prompts_.answers = {kAnswerYes};
    fake_.Script({{0, PlaceReply("1", "n")}, {0, kRefusal}, {0, PlaceReply("3", "n")}, {0, PlaceReply("4", "n")},
                  {0, PlaceReply("5", "n")}, {0, "A|||Y|0|"}});
    page_->SendChecked();
    Settle();
    size_t sent = Sends(kFnSendParkedOrder).size() - before;
    EXPECT_NE(Log().find(GBK("发送全部预埋单时，出错：可用资金不足")), std::string::npos);
    // When stopped, the refusal comes as an alert of kind 3. There is no summary box, no query
    // afterwards and no orders query, and all five rows stay.
    if (!errorContinue) {
      EXPECT_EQ(sent, 2u) << "the refusal ends the batch";
      ASSERT_EQ(alerts_.size(), 1u);
      EXPECT_EQ(alerts_[0].first, GBK("发送全部预埋单时，出错：可用资金不足"));
      EXPECT_EQ(alerts_[0].second, 3);
      EXPECT_EQ(prompts_.shown.size(), 1u) << "no summary box";
      EXPECT_EQ(rows_.size(), 5u) << "store and list keep their state";
      EXPECT_EQ(orderQueries_, 0);
    } else {
      EXPECT_EQ(sent, 5u);
      ASSERT_EQ(prompts_.shown.size(), 2u);
      EXPECT_EQ(prompts_.shown[1].text, GBK("发送笔数：5\n成功笔数：4\n失败笔数：1"));
      // The query after it finds nothing: reported, the orders page asked all the same.
      ASSERT_EQ(alerts_.size(), 1u);
      EXPECT_EQ(alerts_[0].first, GBK("查询预埋单时，没有数据！"));
      EXPECT_EQ(rows_.size(), 0u);
      EXPECT_EQ(orderQueries_, 1);
    }
  }
}

TEST_F(ParkedOrdersTest, SendOneChecksItsBoxesFirst) {
  struct Case {
    std::string no, price, qty, text;
    ParkedOrderPage::Focus focus;
  } cases[] = {
      {"", "1", "1", GBK("预埋单为空"), ParkedOrderPage::Focus::kNone},
      {"7", "", "1", GBK("价格为空"), ParkedOrderPage::Focus::kPrice},
      {"7", "1", "", GBK("数量为空"), ParkedOrderPage::Focus::kQuantity},
  };
  // Each empty box stops SendOne with one error box captioned "错误". An empty price or quantity
  // also moves the focus to that box; the empty-number case is not checked for focus.
  for (const auto& c : cases) {
    prompts_.shown.clear();
    page_->parkedNo = c.no, page_->price = c.price, page_->quantity = c.qty;
    page_->SendOne();
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].text, c.text);
    EXPECT_EQ(prompts_.shown[0].caption, GBK("错误"));
    if (c.focus != ParkedOrderPage::Focus::kNone) {
      EXPECT_EQ(page_->focus(), c.focus);
    }
  }
  prompts_.shown.clear();
  page_->parkedNo.clear();
  // DeleteOne also refuses an empty number; SendCount of 0 shows that no check let a request
  // through.
  page_->DeleteOne();
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("预埋单为空"));
  EXPECT_EQ(fake_.SendCount(), 0);
}

// Sent with a new price and kept ("No"): the order joins the orders list,
// the row says "已发" only while sent orders are shown. Sent and deleted
// ("Yes"): the row goes.
TEST_F(ParkedOrdersTest, ASentOrderJoinsTheOrdersAndIsKeptOrDeleted) {
  // Select(1) fills the group from order 2 and puts the focus on the price.
  Load({Parked("1", "70000", "1"), Parked("2", "70000", "2")});
  page_->Select(1);
  EXPECT_EQ(page_->parkedNo, "2");
  EXPECT_EQ(page_->quantity, "2");
  EXPECT_EQ(page_->focus(), ParkedOrderPage::Focus::kPrice);
  page_->price = "70500";
  fake_.Script({{0, PlaceReply("5001", "n")}});
  page_->SendOne();
  Settle();
  EXPECT_EQ(GetField(Sends(kFnSendParkedOrder)[0].request, SendParkedOrderRequest::kPrice), "70500");
  {
    std::lock_guard lock(OrderListMutex());
    ASSERT_EQ(OrderList().size(), 1u);
    EXPECT_EQ(OrderList()[0].f[OrderInfo::kOrderNo], "5001");
  }
  // No answer is queued for the delete prompt, and the assertions show the order is kept: the
  // store keeps the typed price and sent flag "1", and the row is hidden.
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("预埋单：2，发送成功！\n删除该笔已发预埋单？"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("预埋单发送成功-删除预埋单确认"));
  EXPECT_EQ(ParkedOrderList()[1].f[P::kPrice], "70500") << "the typed price kept in the store";
  EXPECT_EQ(ParkedOrderList()[1].f[P::kSentFlag], "1");
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"1"})) << "hidden while sent ones are not shown";
  EXPECT_TRUE(page_->parkedNo.empty());
  // Turning on sent orders refills the rows; column 11 shows whether each order was sent.
  page_->SetShowSent(true);
  ASSERT_EQ(Numbers(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(rows_.cell(1, 11), GBK("已发"));
  EXPECT_EQ(rows_.cell(0, 11), GBK("未发"));

  // "Yes": deleted as a single delete is.
  prompts_.shown.clear();
  // Order 2 is still shown, so row 0 is order 1. Answering "Yes" after the send starts the delete
  // of order 1, and a second box reports the deletion.
  prompts_.answers = {kAnswerYes};
  page_->Select(0);
  fake_.Script({{0, PlaceReply("5002", "n")}, {0, "A|||Y|1|"}});
  page_->SendOne();
  Settle();
  ASSERT_EQ(Sends(kFnDeleteParkedOrder).size(), 1u);
  EXPECT_EQ(GetField(Sends(kFnDeleteParkedOrder)[0].request, DeleteParkedOrderRequest::kParkedOrderNo), "1");
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(prompts_.shown[1].text, GBK("预埋单：1，删除成功！"));
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"2"}));
}

// A single delete removes the deleted number's row; the rows after it keep
// pointing at their own orders and keep their check boxes.
TEST_F(ParkedOrdersTest, SingleDeleteRemovesOnlyItsRow) {
  // Order 1 is ticked. The header click sorts rows by number in descending order, so the rows no
  // longer follow store order.
  Load({Parked("1", "1", "1"), Parked("2", "1", "1"), Parked("3", "1", "1"), Parked("4", "1", "1")}, {0});  // order 1 ticked
  rows_.HeaderClicked(0);  // sorted by number, largest first: 4 3 2 1
  ASSERT_EQ(Numbers(), (std::vector<std::string>{"4", "3", "2", "1"}));
  // Row 2 of the sorted list is order 2.
  page_->Select(2);  // "2" into the left group; row "3" stays selected on screen
  fake_.Script({{0, "A|||Y|2|"}});
  page_->DeleteOne();
  EXPECT_TRUE(page_->parkedNo.empty()) << "the group empties once handed over";
  Settle();
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"4", "3", "1"}));
  ASSERT_EQ(ParkedOrderList().size(), 3u);
  // Every row's source still names the store record with that row's own number after the store
  // shrank.
  for (size_t r = 0; r < rows_.size(); ++r)
    EXPECT_EQ(ParkedOrderList()[rows_.row(r).source].f[P::kParkedOrderNo], rows_.cell(r, 0));
  // Order 1 is now at row 2 and keeps its tick.
  EXPECT_TRUE(page_->Checked(2)) << "order 1 keeps its tick";
  EXPECT_FALSE(page_->Checked(0));
  page_->Select(1);
  EXPECT_EQ(page_->parkedNo, "3");
}

TEST_F(ParkedOrdersTest, DeleteCheckedQueriesAgainAndKeysMoveAsTheGroupWants) {
  // Orders 1 and 3 are ticked and deleted. The last two answers serve the query afterwards, which
  // leaves order 2.
  Load({Parked("1", "1", "1"), Parked("2", "1", "1"), Parked("3", "1", "1")}, {0, 2});
  prompts_.answers = {kAnswerYes};
  fake_.Script({{0, "A|||Y|1|"}, {0, "A|||Y|3|"}, {0, "A|||Y|1|"}, {0, Row(Parked("2", "1", "1"))}});
  page_->DeleteChecked();
  Settle();
  auto sent = Sends(kFnDeleteParkedOrder);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(GetField(sent[1].request, DeleteParkedOrderRequest::kParkedOrderNo), "3");
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("删除列表中打钩的预埋单？"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("删除预埋单确认"));
  EXPECT_EQ(prompts_.shown[1].text, GBK("删除成功！"));
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"2"}));

  using F = ParkedOrderPage::Focus;
  using K = ParkedOrderPage::Key;
  struct Move {
    F at;
    K key;
    F to;
  } moves[] = {{F::kPrice, K::kEnter, F::kQuantity}, {F::kQuantity, K::kEnter, F::kSend},
               {F::kPrice, K::kDown, F::kQuantity},  {F::kQuantity, K::kDown, F::kSend},
               {F::kSend, K::kUp, F::kQuantity},     {F::kQuantity, K::kUp, F::kPrice},
               {F::kPrice, K::kUp, F::kNone},        {F::kSend, K::kEnter, F::kNone}};
  for (const auto& m : moves) EXPECT_EQ(ParkedOrderPage::KeyMove(m.at, m.key), m.to);
}

}  // namespace
}  // namespace vk
