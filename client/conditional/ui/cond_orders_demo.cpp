// Shows the conditional-order page with a few conditional orders (list) or
// with one of them loaded into the ticket for modification (ticket), and
// with --shot FILE saves a picture and exits.
// Usage: cond_orders_demo list|ticket [--shot FILE]
#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <cstring>
#include <memory>

#include "client/conditional/ui/cond_order_page_view.h"
#include "client/link/fake_middleware.h"
#include "client/link/request_worker.h"
#include "client/requests/session.h"
#include "client/requests/trading_records.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"

namespace {

using C = vk::CondOrderInfo;

// Fills one conditional order in field order. Only the hedge flag is fixed (to "0"), so every demo
// row shares it.
C Cond(const char* no, const char* state, const char* orderNo, const char* status, const char* contract,
       const char* exchange, const char* seat, const char* code, const char* bs, const char* oc, const char* price,
       const char* lots, const char* ref, const char* below, const char* above) {
  C c;
  c.f[C::kCondOrderNo] = no;
  c.f[C::kCondState] = state;
  c.f[C::kOrderNo] = orderNo;
  c.f[C::kOrderStatus] = status;
  c.f[C::kContract] = contract;
  c.f[C::kExchange] = exchange;
  c.f[C::kSeat] = seat;
  c.f[C::kTradeCode] = code;
  c.f[C::kBuySell] = bs;
  c.f[C::kOpenClose] = oc;
  c.f[C::kHedgeFlag] = "0";
  c.f[C::kPrice] = price;
  c.f[C::kQuantity] = lots;
  c.f[C::kTriggerPriceType] = ref;
  c.f[C::kTriggerBelow] = below;
  c.f[C::kTriggerAbove] = above;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vk;
  QApplication app(argc, argv);
  // With no argument the page is "list". Any value other than "ticket", including "--shot" given
  // first, also shows the plain list.
  std::string kind = argc > 1 ? argv[1] : "list";
  const char* shot = nullptr;
  // The loop stops one short of argc, so `argv[i + 1]` always exists. A trailing "--shot" without
  // a file is ignored, and the last "--shot" wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--shot") == 0) shot = argv[i + 1];

  ContractInfo gold, meal;
  gold.f[ContractInfo::kExchange] = "SHFE";
  gold.f[ContractInfo::kContract] = "au2706";
  gold.f[ContractInfo::kContractName] = Utf8ToGbk(UTF8_TEXT("沪金2706"));
  gold.f[ContractInfo::kSeat] = "0168";
  gold.f[ContractInfo::kPriceTick] = "0.02";
  meal.f[ContractInfo::kExchange] = "DCE";
  meal.f[ContractInfo::kContract] = "m2705";
  meal.f[ContractInfo::kContractName] = Utf8ToGbk(UTF8_TEXT("豆粕2705"));
  meal.f[ContractInfo::kSeat] = "0118";
  meal.f[ContractInfo::kPriceTick] = "1";
  // The contract and trade-code tables are filled before the page exists, so the list and ticket
  // can look up each contract's name, seat and tick.
  ContractTable() = {gold, meal};
  TradeCodeTable() = {{"81010001", "0168", "SHFE", true}, {"01010001", "0118", "DCE", true}};
  shell::AppSettings().SDCKKKP = 1;
  {
    // The list is shared under its mutex. The guard ends with this block, so the lock is free
    // before the worker thread and the page start.
    std::lock_guard lock(CondOrderListMutex());
    CondOrderList() = {
        Cond("101", "1", "", "", "au2706", "SHFE", "0168", "81010001", "0", "0", "480.50", "2", "0", "99999", "481.00"),
        Cond("102", "0", "", "", "m2705", "DCE", "0118", "01010001", "1", "1", "3190", "5", "1", "3195", "0"),
        Cond("103", "1", "10021", "c", "m2705", "DCE", "0118", "01010001", "0", "0", "3230", "3", "2", "99999", "3225"),
        Cond("104", "d", "", "", "au2706", "SHFE", "0168", "81010001", "1", "2", "478.00", "1", "0", "478.50", "0"),
        Cond("105", "x", "", "", "m2705", "DCE", "0118", "01010001", "1", "0", "3150", "2", "0", "3160", "0")};
    // Indexes 3 and 4 are orders "104" and "105". Giving them a delete time and an error text
    // fills those columns in the picture.
    CondOrderList()[3].f[C::kDeleteTime] = "10:42:15";
    CondOrderList()[4].f[C::kErrorText] = Utf8ToGbk(UTF8_TEXT("资金不足"));
  }

  FakeMiddleware fake;
  StartRequestWorkerThread();
  auto page = std::make_unique<CondOrderPageView>(nullptr, false);
  // Both the check box and the page's flag are set, so the view and the page agree that deleted
  // orders are shown.
  page->deletedBox()->setChecked(true);
  page->page().SetShowDeleted(true);
  // In "ticket" mode, the row at index 1 is double-clicked, which loads that order into the
  // ticket.
  if (kind == "ticket") page->page().DoubleClick(1);
  page->Show();
  page->resize(1000, 460);
  page->show();
  if (shot) {
    // After 1.5 s the widget is grabbed into the file and the event loop quits. The by-reference
    // capture holds because `page` and `app` outlive exec().
    QTimer::singleShot(1500, [&] {
      page->grab().save(QString::fromLocal8Bit(shot));
      app.quit();
    });
  }
  app.exec();
  // The page goes before the worker stops. While it stops, the worker is handed a callback that
  // pumps Qt events.
  page.reset();
  StopRequestWorker([] { QCoreApplication::processEvents(); });
  return 0;
}
