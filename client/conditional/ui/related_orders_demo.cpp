// Shows the related-orders page with a whole chain: a filled copper opening
// order, its stop order turned into two conditional orders, the stop-loss
// one fired and its closing order filled, the take-profit one deleted with
// it. With --shot FILE it saves a picture and exits.
// Usage: related_orders_demo [--shot FILE]
#include <QApplication>
#include <QTimer>
#include <cstring>

#include "client/conditional/cond_orders.h"
#include "client/conditional/ui/related_orders_page_view.h"
#include "client/requests/trading_records.h"
#include "platform/gbk.h"

namespace {

vk::OrderInfo Order(const char* no, const char* bs, const char* oc, const char* letter, const char* name) {
  vk::OrderInfo o;
  o.f[vk::OrderInfo::kExchange] = "SHFE";
  o.f[vk::OrderInfo::kOrderNo] = no;
  o.f[vk::OrderInfo::kContract] = "cu2702";
  o.f[vk::OrderInfo::kBuySell] = bs;
  o.f[vk::OrderInfo::kOpenClose] = oc;
  o.f[vk::OrderInfo::kStatus] = letter;
  o.f[vk::OrderInfo::kStatusName] = vk::Utf8ToGbk(name);
  return o;
}

vk::CondOrderInfo Cond(const char* no, const char* state, const char* orderNo) {
  vk::CondOrderInfo c;
  c.f[vk::CondOrderInfo::kCondOrderNo] = no;
  c.f[vk::CondOrderInfo::kCondState] = state;
  c.f[vk::CondOrderInfo::kOrderNo] = orderNo;
  c.f[vk::CondOrderInfo::kContract] = "cu2702";
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vk;
  QApplication app(argc, argv);
  const char* shot = nullptr;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--shot") == 0) shot = argv[i + 1];

  OrderList() = {Order("10005", "0", "0", "c", UTF8_TEXT("全部成交")),
                 Order("10012", "1", "2", "c", UTF8_TEXT("全部成交"))};
  StopOrderInfo stop;
  stop.f[StopOrderInfo::kStopNo] = "7";
  stop.f[StopOrderInfo::kOpenOrderNo] = "10005";
  stop.f[StopOrderInfo::kState] = "2";
  stop.f[StopOrderInfo::kCondOrderNo] = "zy:31 zs:32";
  stop.f[StopOrderInfo::kContract] = "cu2702";
  StopOrderList() = {stop};
  {
    std::lock_guard lock(CondOrderListMutex());
    CondOrderList() = {Cond("31", "d", ""), Cond("32", "1", "10012")};
  }

  RelatedOrdersPageView page;
  page.resize(640, 200);
  page.show();
  page.page().OnShowLinksMessage("10005");
  if (shot) {
    QTimer::singleShot(1000, [&] {
      page.grab().save(QString::fromLocal8Bit(shot));
      app.quit();
    });
  }
  return app.exec();
}
