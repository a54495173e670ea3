// The parked-order page against an in-process simulated broker, to look at
// it: logs a demo customer in, parks five orders, sends one at a new price
// and keeps it as sent, queries the list with sent orders shown, ticks two
// rows and chooses one into the left group; writes the picture into the
// folder given (PNG).
//
//   xvfb-run -a build/asan/bin/parked_orders_demo client/funds/doc
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <cstdio>

#include "client/funds/ui/parked_order_page_view.h"
#include "client/link/fake_middleware.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/requests/requests.h"
#include "client/requests/session.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "simbroker/trading.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"

namespace {

void Settle() {
  for (int i = 0; i < 300; ++i) {
    QApplication::processEvents();
    QTest::qWait(10);
    if (!vk::IsBatchHeld()) break;
  }
  QTest::qWait(80);
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);

  std::string seed = std::string("[account 80001234]\npassword = demo1234\nname = ") + UTF8_TEXT("演示客户") +
                     "\nbalance = 800000.00\n";
  vk::testing::TempDir root("parked_demo");
  vk::SetDataRoot(root.string());
  vk::FakeLogBackend log;
  vk::SetLogBackend(&log);
  vk::sim::BrokerOptions options;
  options.tickMs = 0;  // a still market: the picture shows what was parked
  vk::testing::BrokerLink link(seed, options);
  std::string error;
  if (!link.Start("80001234", "demo1234", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  vk::LoginInfo info;
  if (!vk::RequestLogin(vk::GetLoginValues().clientIdText, info, error)) {
    std::fprintf(stderr, "%s\n", vk::GbkToUtf8(error).c_str());
    return 1;
  }
  if (!vk::QueryTradeCodes(error)) {
    std::fprintf(stderr, "%s\n", vk::GbkToUtf8(error).c_str());
    return 1;
  }
  vk::RecordingPrompts prompts;
  vk::SetPrompts(&prompts);

  vk::ParkedOrderPageView view(nullptr, [](const std::string& text, int) {
    std::fprintf(stderr, "alert: %s\n", vk::GbkToUtf8(text).c_str());
  });
  view.setWindowTitle(QString::fromUtf8("F3:预埋单"));
  view.resize(1000, 400);
  view.show();

  // Five orders at prices around today's settlement prices.
  struct Order {
    const char* exchange;
    const char* contract;
    const char* buySell;
    const char* openClose;
    const char* hedge;
    const char* quantity;
    long offsetTicks;
  } orders[] = {
      {"SHFE", "cu2702", "0", "0", "0", "2", -30}, {"SHFE", "cu2702", "1", "0", "0", "1", 40},
      {"DCE", "m2705", "0", "0", "1", "5", -10},   {"CZCE", "SR705", "1", "0", "0", "3", 15},
      {"SHFE", "au2702", "0", "0", "0", "1", -20},
  };
  for (const Order& o : orders) {
    std::string price;
    link.broker().WithTrading([&](vk::sim::TradingCore& t) {
      int idx = t.FindContract(o.contract);
      if (idx < 0) return;
      const auto& product = t.ProductOf(idx);
      price = t.Price(idx, t.QuoteOf(idx).preSettle + o.offsetTicks * product.tick);
    });
    vk::OrderRequest r;
    r.exchange = o.exchange;
    r.contract = o.contract;
    r.buySell = o.buySell;
    r.openClose = o.openClose;
    r.hedge = o.hedge;
    r.quantity = o.quantity;
    r.price = price;
    for (const auto& code : vk::TradeCodeTable())
      if (code.exchange == o.exchange && (r.tradeCode.empty() || code.isDefault)) r.tradeCode = code.tradeCode;
    // The page hears of the park too (caller tag 0: nothing of its own).
    if (!vk::ParkOrder(nullptr, 0, 0, error, r)) std::fprintf(stderr, "%s\n", vk::GbkToUtf8(error).c_str());
    Settle();
  }
  view.rightButton("查询")->click();
  Settle();
  // The first sent at a new price and kept as sent.
  view.list()->setCurrentIndex(view.model()->index(0, 0));
  view.page().Select(0);
  view.page().quantity = "1";
  view.page().SendOne();
  Settle();
  view.showSentBox()->click();
  Settle();
  view.model()->setData(view.model()->index(2, 0), Qt::Checked, Qt::CheckStateRole);
  view.model()->setData(view.model()->index(3, 0), Qt::Checked, Qt::CheckStateRole);
  // The third chosen, its price being changed.
  QRect r = view.list()->visualRect(view.model()->index(2, 1));
  QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(view.list()->viewport(), Qt::LeftButton, {}, r.center());
  view.priceBox()->setText(view.priceBox()->text());
  QTest::qWait(200);
  QApplication::processEvents();
  const QString path = out + "/parked_order_page.png";
  bool ok = view.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toUtf8().constData());

  vk::SetPrompts(nullptr);
  link.Stop();
  vk::SetLogBackend(nullptr);
  return ok ? 0 : 1;
}
