// Shows one of the three tickets over a scripted link (a gold contract with
// stop settings and its quote) and, with --shot FILE, saves a picture of it
// and exits. Usage: ticket_demo order|close|cancel [--shot FILE]
#include <QApplication>
#include <QTimer>
#include <cstring>

#include "client/link/fake_middleware.h"
#include "client/link/request_worker.h"
#include "client/orders/ui/demo_quote.h"
#include "client/orders/ui/ticket_dialogs.h"
#include "client/requests/session.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"

namespace {

// Builds the gold quote reply through the shared demo helper, passing the four strings as given.
// It is the first reply in the script below.
std::string DemoQuoteReply() { return vk::demo::GoldQuoteReply("480.52", "-1.46", "480.50", "480.54"); }

}  // namespace

int main(int argc, char** argv) {
  using namespace vk;
  QApplication app(argc, argv);
  std::string kind = argc > 1 ? argv[1] : "order";
  const char* shot = nullptr;
  // Scans for "--shot" the same way as the stop-order demo, so a trailing "--shot" with no file is
  // ignored.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--shot") == 0) shot = argv[i + 1];

  ContractInfo gold;
  gold.f[ContractInfo::kExchange] = "SHFE";
  gold.f[ContractInfo::kContract] = "au2706";
  gold.f[ContractInfo::kContractName] = Utf8ToGbk(UTF8_TEXT("沪金2706"));
  gold.f[ContractInfo::kSeat] = "0168";
  gold.f[ContractInfo::kPriceTick] = "0.02";
  ContractTable() = {gold};
  TradeCodeTable() = {{"81010001", "0168", "SHFE", true}};
  // A custom-contract entry with lots, close method, reverse ticks and both spreads for gold, so
  // the tickets open with these stop settings filled in.
  shell::CustomContractInfo entry;
  entry.contract = "au2706";
  entry.defaultLots = "2";
  entry.closeMethod = "1";
  entry.reverseTicks = "2";
  entry.stopLossSpread = "1.5";
  entry.takeProfitSpread = "3";
  shell::CustomContractList() = {entry};
  Session().features = FeatureSet{{kPageOrders, kPageParked}, true, true, false};
  shell::AppSettings().PopupWindowPx = 40;
  shell::AppSettings().PopupWindowPy = 40;

  FakeMiddleware fake;
  // Five scripted replies, each with a zero first element, which the fake link returns in this
  // order.
  fake.Script({{0, DemoQuoteReply()}, {0, "A|||Y|"}, {0, "A|||Y|12|"}, {0, "A|||Y|1|"}, {0, "A|||Y|x|152360.00|3|1|"}});
  StartRequestWorkerThread();
  QuoteTable quotes;

  // The dialog is held through the base class so one pointer serves all three kinds. Any kind
  // other than "close" or "cancel" opens the order ticket.
  std::unique_ptr<TicketDialog> dialog;
  if (kind == "close") {
    dialog = std::make_unique<CloseTicketDialog>(quotes, nullptr,
                                                 CloseTicketOpening{"au2706", "81010001", "0", "1", "1", "3", 40, 40});
  } else if (kind == "cancel") {
    dialog = std::make_unique<CancelTicketDialog>(
        quotes, nullptr,
        CancelTicketOpening{"000123", "au2706", "81010001", "0", "0", "0", "2", "480.00", "478.50", "483.00", 40, 40});
  } else {
    dialog = std::make_unique<OrderTicketDialog>(quotes, nullptr, OrderTicketOpening{"au2706", "0", "0", "", 40, 40});
  }
  dialog->show();
  // With a file, the dialog is shown modelessly and the app loop runs until the timer saves the
  // picture and quits. Without one, exec runs the dialog's own modal loop until it closes.
  if (shot) {
    QTimer::singleShot(1500, [&] {
      dialog->grab().save(QString::fromLocal8Bit(shot));
      app.quit();
    });
    app.exec();
  } else {
    dialog->exec();
  }
  // The dialog goes first, which runs its close path if it was still open. The request worker
  // stops after it, with a callback that processes pending Qt events.
  dialog.reset();
  StopRequestWorker([] { QCoreApplication::processEvents(); });
  return 0;
}
