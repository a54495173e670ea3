// The money pages against an in-process simulated broker, to look at them:
// logs a demo customer in, makes a transfer in and one out, files two
// reserved withdrawals, fills the password page, and writes a picture of
// each page into the folder given (PNG).
//
//   xvfb-run -a build/asan/bin/money_pages_demo client/funds/doc
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <cstdio>

#include "client/funds/ui/money_views.h"
#include "client/link/fake_middleware.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/requests/requests.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"

namespace {

// Pumps events in 10 ms steps, at most 200 times, stopping once the request batch is released,
// then waits 50 ms more so completions posted by handlers are processed.
void Settle() {
  for (int i = 0; i < 200; ++i) {
    QApplication::processEvents();
    QTest::qWait(10);
    if (!vk::IsBatchHeld()) break;
  }
  QTest::qWait(50);
  QApplication::processEvents();
}

// Shows the widget and waits 200 ms so layout and painting finish before the grab; prints the
// outcome and returns whether the PNG was written.
bool Save(QWidget* w, const QString& path) {
  w->show();
  QTest::qWait(200);
  QApplication::processEvents();
  bool ok = w->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toUtf8().constData());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Pictures go to the current directory when no folder is given.
  QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);

  // The demo customer's account with two banks and a withdrawal account.
  std::string seed = std::string("[account 80001234]\npassword = demo1234\nfunds_password = fund1234\n") +
                     "name = " + UTF8_TEXT("演示客户") + "\nbalance = 500000.00\n" + "bank = 0102, " +
                     UTF8_TEXT("工商银行") + ", 6222020200001234567, 1\nbank_balance = 300000.00\n" +
                     "bank_password = bank1234\n" + "bank = 0105, " + UTF8_TEXT("建设银行") +
                     ", 6227001234567890123, 1\nbank_balance = 8000.00\nbank_password = bank1234\n" +
                     "withdrawal_bank = 0102, " + UTF8_TEXT("工商银行") + ", 6222020200001234567, " +
                     UTF8_TEXT("工行上海分行") + "\n";
  // Each run works in a fresh temporary data root.
  vk::testing::TempDir root("money_demo");
  vk::SetDataRoot(root.string());
  vk::FakeLogBackend log;
  vk::SetLogBackend(&log);
  vk::testing::BrokerLink link(seed);
  std::string error;
  if (!link.Start("80001234", "demo1234", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  vk::LoginInfo info;
  // Short-circuits in order: login must succeed before the bank and withdrawal account stores the
  // pages read are loaded.
  if (!vk::RequestLogin(vk::GetLoginValues().clientIdText, info, error) || !vk::QueryBankAccounts(error) ||
      !vk::QueryWithdrawalAccounts(error)) {
    std::fprintf(stderr, "%s\n", vk::GbkToUtf8(error).c_str());
    return 1;
  }
  // Recorded prompts stand in for dialogs, answering from a queue set before each action.
  vk::RecordingPrompts prompts;
  vk::SetPrompts(&prompts);
  // Swallows the views' callback so nothing else reacts to their alerts.
  auto quiet = [](const std::string&, int) {};

  vk::TransferPageView transfer(nullptr, quiet);
  transfer.setWindowTitle(QString::fromUtf8("F6:银期转帐"));
  transfer.resize(800, 420);
  transfer.show();
  auto send = [&](int row, int kind, const char* funds, const char* bank, const char* amount) {
    transfer.page().ChooseAccount(row);
    Settle();
    transfer.kindBox()->setCurrentIndex(kind);
    transfer.fundsPasswordBox()->setText(funds);
    transfer.bankPasswordBox()->setText(bank);
    transfer.amountBox()->setText(amount);
    // Queued before the click so Submit's yes/no question gets a yes and the transfer is sent.
    prompts.answers = {vk::kAnswerYes};
    transfer.sendButton()->click();
    Settle();
  };
  // Bank to margin with only the bank password, margin to bank with only the funds password, then
  // a bank balance query on the second account with no amount.
  send(0, 0, "", "bank1234", "20000");
  send(0, 1, "fund1234", "", "5000.50");
  send(1, 2, "", "bank1234", "");
  // The page as a customer sees it while choosing the next transfer.
  transfer.page().ChooseAccount(0);
  Settle();
  transfer.kindBox()->setCurrentIndex(1);
  transfer.fundsPasswordBox()->setText("fund1234");
  transfer.amountBox()->setText("1000");
  bool ok = Save(&transfer, out + "/transfer_page.png");

  vk::ReservationPageView reservation("80001234", vk::FormatLocalNow("%Y%m%d"), nullptr, quiet);
  reservation.setWindowTitle(QString::fromUtf8("预约出金"));
  reservation.resize(640, 400);
  reservation.show();
  // Each filing settles twice: once for its completion, once for the follow-up refresh it posts.
  for (const char* amount : {"30000", "12000.5"}) {
    reservation.page().DoubleClickAccount(0);
    Settle();
    reservation.fundsPasswordBox()->setText("fund1234");
    reservation.amountBox()->setText(amount);
    reservation.confirmButton()->click();
    Settle();
    Settle();
  }
  reservation.page().DoubleClickAccount(0);
  Settle();
  // Save stands first in the && so every picture is attempted even after one failed.
  ok = Save(&reservation, out + "/reservation_page.png") && ok;
  // The second tab queries the date range the page was built with, today for both ends.
  reservation.tabs()->setCurrentIndex(1);
  reservation.queryButton()->click();
  Settle();
  ok = Save(&reservation, out + "/reservation_query.png") && ok;

  vk::PasswordPageView password(nullptr, quiet);
  password.setWindowTitle(QString::fromUtf8("修改密码"));
  password.resize(300, 210);
  password.show();
  QTest::qWait(100);
  password.typeBox()->setCurrentIndex(1);
  password.oldBox()->setText("fund1234");
  password.newBox()->setText("fund5678");
  password.confirmationBox()->setText("fund5678");
  ok = Save(&password, out + "/password_page.png") && ok;

  // Globals are undone after the pages are done and before the link stops.
  vk::SetPrompts(nullptr);
  link.Stop();
  vk::SetLogBackend(nullptr);
  return ok ? 0 : 1;
}
