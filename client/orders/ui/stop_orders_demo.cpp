// Shows the stop-order page with a few stop orders, or the stop-order ticket
// for one of them over a scripted link (gold and its quote), and with
// --shot FILE saves a picture and exits.
// "settings" shows the custom contract editor with stop settings.
// Usage: stop_orders_demo page|ticket|settings [--shot FILE]
#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <cstring>

#include "client/link/fake_middleware.h"
#include "client/link/request_worker.h"
#include "client/orders/ui/demo_quote.h"
#include "client/orders/ui/stop_order_page_view.h"
#include "client/orders/ui/stop_ticket_dialog.h"
#include "client/shell/local_files.h"
#include "client/views/ui/stop_settings_editor_widget.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"

namespace {

std::string DemoQuoteReply() { return vk::demo::GoldQuoteReply("483.10", "2.58", "483.08", "483.12"); }

vk::StopOrderInfo Stop(const char* no, const char* order, const char* state, const char* contract, const char* bs,
                       const char* lots, const char* price, const char* sl, const char* tp, const char* method,
                       const char* ticks, const char* time, const char* code, const char* exchange, const char* seat) {
  using S = vk::StopOrderInfo;
  S s;
  s.f[S::kStopNo] = no;
  s.f[S::kOpenOrderNo] = order;
  s.f[S::kState] = state;
  s.f[S::kContract] = contract;
  s.f[S::kBuySell] = bs;
  s.f[S::kOpenLots] = lots;
  s.f[S::kOpenPrice] = price;
  s.f[S::kStopLoss] = sl;
  s.f[S::kTakeProfit] = tp;
  s.f[S::kCloseMethod] = method;
  s.f[S::kReverseTicks] = ticks;
  s.f[S::kTriggerTime] = time;
  s.f[S::kTradeCode] = code;
  s.f[S::kExchange] = exchange;
  s.f[S::kSeat] = seat;
  s.f[S::kHedge] = "0";
  s.f[S::kOpenClose] = "0";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vk;
  QApplication app(argc, argv);
  std::string kind = argc > 1 ? argv[1] : "page";
  // With no argument the page is shown, and any first argument other than "settings" or "ticket"
  // also falls through to the page branch below.
  const char* shot = nullptr;
  // Every argument but the last is checked for "--shot", and the one after it becomes the file.
  // The bound i + 1 < argc keeps argv[i + 1] inside the array, so a trailing "--shot" with no file
  // is ignored. If "--shot" appears twice, the later one wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--shot") == 0) shot = argv[i + 1];

  // For the page and ticket views, gold is the only entry in the contract table. Its display name
  // is converted from UTF-8 to GBK because the record fields are read back through FromGbk.
  ContractInfo gold;
  gold.f[ContractInfo::kExchange] = "SHFE";
  gold.f[ContractInfo::kContract] = "au2706";
  gold.f[ContractInfo::kContractName] = Utf8ToGbk(UTF8_TEXT("沪金2706"));
  gold.f[ContractInfo::kSeat] = "0168";
  gold.f[ContractInfo::kPriceTick] = "0.02";
  ContractTable() = {gold};
  TradeCodeTable() = {{"81010001", "0168", "SHFE", true}};
  Session().features = FeatureSet{{kPageOrders, kPageParked}, true, true, false};
  shell::AppSettings().SDCKKKP = 1;
  // Four stop orders across different contracts and exchanges. The second (index 1) is the gold
  // one the ticket branch opens. The fourth has state "d", which the page drops unless its deleted
  // box is checked when the query completes.
  StopOrderList() = {
      Stop("1", "10002", "1", "cu2702", "0", "2", "70230", "70030", "0", "1", "2", "10:41:07", "81010001", "SHFE", "0168"),
      Stop("2", "10005", "0", "au2706", "1", "1", "480.52", "486.00", "474.00", "0", "", "", "81010001", "SHFE", "0168"),
      Stop("3", "10009", "0", "m2705", "0", "5", "3215", "3190", "3260", "1", "1", "", "01010001", "DCE", "0118"),
      Stop("4", "10011", "d", "IF2701", "1", "1", "3982.4", "4010.0", "0", "0", "", "", "06010001", "CFFEX", "0039")};

  FakeMiddleware fake;
  // Two replies are queued for the fake link, each with a zero first element, and the link gives
  // them back in this order. The script is in place before the request worker thread starts.
  fake.Script({{0, DemoQuoteReply()}, {0, "A|||Y|"}});
  StartRequestWorkerThread();
  // The ticket dialog takes this table by reference, so it must outlive the widget in shown. It is
  // declared before shown, and shown is also reset explicitly before main returns.
  QuoteTable quotes;

  std::unique_ptr<QWidget> shown;
  if (kind == "settings") {
    // The editor gets two more contracts. They are copied from gold, so they keep its exchange,
    // name and seat, but have their own codes and price ticks. Three custom-contract entries are
    // also loaded for the editor to list.
    ContractInfo cu = gold, m = gold;
    cu.f[ContractInfo::kContract] = "cu2702";
    cu.f[ContractInfo::kPriceTick] = "10";
    m.f[ContractInfo::kContract] = "m2705";
    m.f[ContractInfo::kPriceTick] = "1";
    ContractTable().push_back(cu);
    ContractTable().push_back(m);
    shell::CustomContractList() = {{"au2706", "2", "1", "2", "1.50", "3.00"}, {"cu2702", "1", "0", "", "100", "200"},
                                   {"m2705", "5", "D", "", "", ""}};
    auto editor = std::make_unique<StopSettingsEditorWidget>();
    editor->resize(900, 300);
    shown = std::move(editor);
  } else if (kind == "ticket") {
    // Values come from the gold stop order at index 1 through StopTicketValues, with the flag
    // passed as true. The constructor moves the dialog to v.x and v.y.
    StopTicketOpening v = StopTicketValues(StopOrderList()[1], true);
    v.x = v.y = 40;
    auto dialog = std::make_unique<StopTicketDialog>(quotes, nullptr, v);
    dialog->ticket().SetTakeProfit("483.10");  // "立刻满足"'s work, shown before sending
    // SetTakeProfit only changes the ticket core. Refresh then copies the value into the edit box,
    // so the window shows it.
    dialog->Refresh();
    shown = std::move(dialog);
  } else {
    auto page = std::make_unique<StopOrderPageView>(true);
    // The slot is zero-initialised and given only the page's query tag. Handing it to OnCompletion
    // makes the page rebuild its rows from StopOrderList. The deleted box is checked first so that
    // all four rows, the "d" one included, appear.
    RequestSlot done{};
    done.callerTag = StopOrderPage::kQueryTag;
    page->deletedBox()->setChecked(true);
    page->page().OnCompletion(done);
    page->resize(1000, 200);
    shown = std::move(page);
  }
  shown->show();
  if (shot) {
    // One timer, 1500 ms after start, grabs the widget into the file and quits the loop. Without a
    // file, the loop runs until the user closes the window. The lambda captures by reference,
    // which holds because app and shown live until after exec returns.
    QTimer::singleShot(1500, [&] {
      shown->grab().save(QString::fromLocal8Bit(shot));
      app.quit();
    });
  }
  app.exec();
  // The widget is destroyed before the request worker stops. StopRequestWorker is given a callback
  // that processes pending Qt events.
  shown.reset();
  StopRequestWorker([] { QCoreApplication::processEvents(); });
  return 0;
}
