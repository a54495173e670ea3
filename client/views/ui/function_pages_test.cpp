// The history, settlement and settings pages on screen, against the
// simulated broker's real history of an account: pages of history trades,
// deposits, and a statement printed to PDF. Pictures of the pages and of a
// printed page are written to <build>/doc for the folder's README.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <thread>

#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/request_worker.h"
#include "client/link/ui/qt_text.h"
#include "client/requests/requests.h"
#include "client/requests/session.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "client/views/page_hooks.h"
#include "client/views/statement_requests.h"
#include "client/views/ui/history_page_widget.h"
#include "client/views/ui/list_page.h"
#include "client/views/ui/settings_page_widget.h"
#include "client/views/ui/settlement_page_widget.h"
#include "client/views/ui/statement_print.h"
#include "client/views/ui/tab_labels.h"
#include "client/views/ui/trading_pages.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "simbroker/test_client.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"
#include "protocol/functions.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Pictures go under the build directory's doc folder; SetUp creates the folder before each test.
const fs::path kPictures = fs::path(VK_BINARY_DIR) / "doc";

// The broker's day is Monday 14 December 2026; the account has five weeks
// of history before it.
class FunctionPagesTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite: a temporary data root with its res folder, a simulated broker
  // holding one account, a login through OpenWithLogin, and then the session fields the pages
  // read.
  static void SetUpTestSuite() {
    root_ = new testing::TempDir("vk_function_pages");
    fs::create_directories(root_->path() / "res");
    // The data root is set before the broker link starts, so local files of the run land in the
    // temporary tree.
    SetDataRoot(root_->string());
    // A fresh password each run; the same value goes into the account text and into Start.
    std::string password = sim::test::RandomPassword();
    sim::BrokerOptions options;
    options.tradingDate = "20261214";
    link_ = new testing::BrokerLink(
        "[account 10001]\npassword = " + password + "\nname = 张三\nhistory_days = 25\n", options);
    std::string error;
    ASSERT_TRUE(link_->Start("10001", password, error)) << error;
    // The reply buffer is also what is streamed when the login fails.
    char reply[2048];
    // The login request is the header built from kFnLogin's number, then the client id and the
    // fixed fields that follow it.
    ASSERT_TRUE(OpenWithLogin((BuildRequestHeader(std::to_string(kFnLogin)) + GetLoginValues().clientIdText + "|1|1|").c_str(), reply,
                              sizeof reply))
        << reply;
    // Set by hand after the login so every page sees this trading date, a history range of 30 and
    // the given back-office version.
    Session().tradingDate = "20261214";
    Session().historyRange = 30;
    Session().backOfficeVersion = "6.1";
  }
  static void TearDownTestSuite() {
    // The link is deleted before the temporary tree it was started in.
    delete link_;
    delete root_;
  }
  void SetUp() override {
    // Each test records prompts into its own prompts_; TearDown unsets it so nothing keeps
    // pointing at a fixture member after the test ends.
    SetPrompts(&prompts_);
    fs::create_directories(kPictures);
  }
  void TearDown() override { SetPrompts(nullptr); }

  // Lets the completions of the page's requests arrive.
  static void WaitForLink() {
    std::string busy;
    for (int i = 0; i < 500 && IsLinkBusy(busy); ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(5ms);
    }
    QApplication::processEvents();
  }
  static void Picture(QWidget& w, const char* name) {
    // grab renders the widget into a pixmap, saved in the format its file extension names.
    w.grab().save(QString::fromStdString((kPictures / name).string()));
  }

  // Shared by all tests of the suite; created in SetUpTestSuite and deleted in TearDownTestSuite.
  static testing::TempDir* root_;
  static testing::BrokerLink* link_;
  RecordingPrompts prompts_;
};

testing::TempDir* FunctionPagesTest::root_ = nullptr;
testing::BrokerLink* FunctionPagesTest::link_ = nullptr;

TEST_F(FunctionPagesTest, HistoryTradesPageOnAndDepositsOfTheAccount) {
  HistoryPageWidget page;
  page.resize(900, 420);
  page.show();
  page.activateWindow();
  // The window must be active before focus and key clicks reach its edits.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  // Enter in the start date completes "1116" from the trading date and moves on.
  page.startEdit()->setFocus();
  page.startEdit()->setText(QStringLiteral("1116"));
  QTest::keyClick(page.startEdit(), Qt::Key_Return);
  EXPECT_EQ(page.startEdit()->text(), QStringLiteral("20261116"));
  EXPECT_TRUE(page.endEdit()->hasFocus());
  // No prompt was shown: the completed start date was accepted.
  EXPECT_TRUE(prompts_.shown.empty());

  ListPage* trades = page.tradesPage();
  // Index 1 is "查询": ListPage's constructor puts the "提示" help button first, and AddButton appends
  // after it.
  QTest::mouseClick(trades->buttons()[1], Qt::LeftButton);
  WaitForLink();
  // The first page holds 50 rows, and the model's trade list holds the same 50 records.
  ASSERT_EQ(trades->rows().size(), 50u) << "the first page";
  ASSERT_EQ(HistoryTradeList().size(), 50u);

  // End on the list selects the last row, which fetches the next page; and
  // so on until a short page.
  size_t shown = 0;
  // Stops once a round adds no rows, or after 10 rounds; shown keeps the count from before the
  // key.
  for (int i = 0; i < 10 && trades->rows().size() != shown; ++i) {
    shown = trades->rows().size();
    trades->list()->setFocus();
    // End goes through HistoryPageWidget's event filter, which defers CheckPaging by a zero timer;
    // processEvents runs that timer before WaitForLink waits for the fetch.
    QTest::keyClick(trades->list(), Qt::Key_End);
    QApplication::processEvents();
    WaitForLink();
  }
  size_t all = trades->rows().size();
  EXPECT_GT(all, 50u);
  EXPECT_EQ(all, HistoryTradeList().size());
  // An empty next-page key on the last record means the broker had no further page.
  EXPECT_TRUE(HistoryTradeList().back().f[HistoryTradeInfo::kNextPageKey].empty());
  // Every trade once, in trade order, none from the trading day itself.
  for (size_t i = 0; i < all; ++i) {
    // Dates in column 0 are compared as strings, which orders them right because every date has
    // eight digits.
    EXPECT_LT(trades->rows().cell(i, 0), "20261214");
    EXPECT_GE(trades->rows().cell(i, 0), "20261116");
    if (i > 0) {
      // Column 12 read as a number must rise strictly, so no trade repeats where two pages join.
      EXPECT_LT(std::stoll(trades->rows().cell(i - 1, 12)), std::stoll(trades->rows().cell(i, 12)));
    }
  }

  // click() emits clicked, which the page turns into SetView(kMerged) on the rows already fetched.
  page.mergedButton()->click();
  EXPECT_LT(trades->rows().size(), all) << "two orders at one price are merged";
  Picture(page, "history_page.png");
  // Back to detail gives the full count again without a new query.
  page.detailButton()->click();
  EXPECT_EQ(trades->rows().size(), all);

  // Tab 1 is "&2查出入金"; the start date typed here is read by ReadDates when "查询" is pressed.
  page.tabs()->setCurrentIndex(1);
  page.startEdit()->setText(QStringLiteral("20261116"));
  ListPage* cash = page.cashPage();
  QTest::mouseClick(cash->buttons()[1], Qt::LeftButton);
  WaitForLink();
  ASSERT_GE(cash->rows().size(), 1u);
  // Cells hold GBK bytes, so the expected text is converted with GBK.
  EXPECT_EQ(cash->rows().cell(0, 6), GBK("银期转帐"));
  EXPECT_EQ(cash->rows().cell(0, 3), "50000.00") << "the withdrawal of the history";
  Picture(page, "history_deposits.png");
}

// The daily and monthly statements on the settlement page, then the daily one printed to PDF files
// at several sizes and with form feeds.
TEST_F(FunctionPagesTest, StatementOfTheLastDayPrintedToPdf) {
  SettlementPageWidget page;
  page.resize(900, 480);
  page.show();
  // The list is read straight after the click, with no WaitForLink, so the statement must be in
  // place when the click returns.
  QTest::mouseClick(page.queryButton(), Qt::LeftButton);
  // gtest evaluates the streamed message only on failure, so front() is never called on an empty
  // list.
  ASSERT_TRUE(prompts_.shown.empty()) << prompts_.Texts().front();
  ASSERT_GT(page.list()->topLevelItemCount(), 20);
  // The list has one row per statement line.
  EXPECT_EQ(page.list()->topLevelItemCount(), static_cast<int>(StatementLines().size()));
  QString all;
  // The rows are joined with line feeds so the whole statement can be searched at once.
  for (int i = 0; i < page.list()->topLevelItemCount(); ++i) all += page.list()->topLevelItem(i)->text(0) + "\n";
  EXPECT_TRUE(all.contains(QStringLiteral("交易日期：20261211"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("张三")));
  EXPECT_TRUE(all.contains(QStringLiteral("成交明细")));
  Picture(page, "settlement_page.png");

  // The monthly statement of the same month.
  for (QRadioButton* b : page.findChildren<QRadioButton*>())
    if (b->text() == QStringLiteral("月结算单")) b->click();
  QTest::mouseClick(page.queryButton(), Qt::LeftButton);
  ASSERT_TRUE(prompts_.shown.empty());
  QString month;
  for (int i = 0; i < page.list()->topLevelItemCount(); ++i) month += page.list()->topLevelItem(i)->text(0) + "\n";
  EXPECT_TRUE(month.contains(QStringLiteral("结算月份：202612"))) << month.toStdString();
  EXPECT_TRUE(month.contains(QStringLiteral("成交汇总")));
  // The page is put back on the daily statement and queried again before printing.
  for (QRadioButton* b : page.findChildren<QRadioButton*>())
    if (b->text() == QStringLiteral("日结算单")) b->click();
  QTest::mouseClick(page.queryButton(), Qt::LeftButton);

  // The statement as printed, three times longer: it runs over pages.
  auto print = [&](int sizeIndex, const std::string& extra, const fs::path& file) {
    page.printSize()->setCurrentIndex(sizeIndex);
    page.model().printSizeIndex = sizeIndex;
    views::PrintSettings s = page.model().PrinterSettings();
    s.text += extra;
    views::StatementPrinter printer(s);
    QPrinter device(QPrinter::HighResolution);
    device.setOutputFormat(QPrinter::PdfFormat);
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setOutputFileName(QString::fromStdString(file.string()));
    return PrintStatementPages(printer, device);
  };
  // Counts page objects in the file: each "/Type /Page" not followed by "s", skipping the "/Type
  // /Pages" tree nodes (11 is the length of "/Type /Page"). Returns -1 when the file cannot be
  // opened, which then fails the comparisons.
  auto pdfPages = [](const fs::path& file) {
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    QByteArray bytes = f.readAll();
    int n = 0;
    for (qsizetype at = bytes.indexOf("/Type /Page"); at >= 0; at = bytes.indexOf("/Type /Page", at + 1))
      if (bytes.mid(at + 11, 1) != "s") ++n;
    return n;
  };
  fs::path pdf = root_->path() / "statement.pdf";
  std::string lines = views::SettlementPage().PrinterSettings().text;
  // The statement plus two copies of its text, at size index 2.
  int pages10 = print(2, lines + lines, pdf);
  EXPECT_EQ(pdfPages(pdf), pages10);
  EXPECT_GE(pages10, 2);
  fs::path pdf16 = root_->path() / "statement16.pdf";
  int pages16 = print(8, lines + lines, pdf16);
  EXPECT_EQ(pdfPages(pdf16), pages16);
  // The same text at a larger type needs more pages.
  EXPECT_GT(pages16, pages10) << "the last size prints at 16 points";
  // Form feeds end pages: the statement, an empty page, a page of one line.
  fs::path pdfFf = root_->path() / "statement_ff.pdf";
  int pagesFf = print(0, "\f\fend\n", pdfFf);
  // Three pages in all also needs the statement itself to fit on one page at size index 0.
  EXPECT_EQ(pagesFf, 3);
  EXPECT_EQ(pdfPages(pdfFf), 3);

  // The first page as a picture (poppler's pdftoppm).
  QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  // GTEST_SKIP marks the test skipped, not failed; every check above has already run.
  if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm not installed: no picture of the printed page";
  // pdftoppm writes a PNG of page 1 only, at 60 dpi; -singlefile leaves no page number in the
  // output name, so the file is statement_print.png.
  ASSERT_EQ(QProcess::execute(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), QStringLiteral("-singlefile"),
                                         QString::fromStdString(pdf.string()),
                                         QString::fromStdString((kPictures / "statement_print").string())}),
            0);
  // More than 10000 bytes is taken as a sign that the page has content.
  EXPECT_TRUE(fs::file_size(kPictures / "statement_print.png") > 10000);
}

// Custom contracts, a shortcut key and two options edited on the settings page; each edit must
// show in the stores at once.
TEST_F(FunctionPagesTest, SettingsPageEditsTakeEffectAtOnce) {
  // Emptied so the count of three below comes only from this test.
  shell::CustomContractList().clear();
  FeatureSet features;
  int registered = -1;
  // The first hook sets registered to 0; the second stores the key code it is given and reports
  // success.
  SettingsPageWidget::HotKeyHooks hooks{[&] { registered = 0; }, [&](int vk) { return registered = vk, true; }};
  // The contract table of the broker.
  std::string message;
  // The page's contract list comes from this table; a result other than 1 prints the message.
  ASSERT_EQ(QueryContracts(message), 1) << message;
  SettingsPageWidget page(features, hooks);
  page.resize(640, 400);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  ASSERT_EQ(page.tabs()->count(), 4);

  CustomContractEditorWidget* custom = page.customEditor();
  ASSERT_NE(custom, nullptr);
  int before = custom->listBox()->count();
  ASSERT_GT(before, 100);
  // Each double-click moves the item out of the list, so row 5 and row 40 are counted in the list
  // already shortened by the earlier moves.
  for (int row : {0, 5, 40}) {
    QListWidgetItem* item = custom->listBox()->item(row);
    custom->listBox()->scrollToItem(item);
    QRect r = custom->listBox()->visualItemRect(item);
    // The single click selects the item first, so the double-click acts on it.
    QTest::mouseClick(custom->listBox()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(custom->listBox()->viewport(), Qt::LeftButton, {}, r.center());
  }
  ASSERT_EQ(shell::CustomContractList().size(), 3u);
  EXPECT_EQ(custom->listBox()->count(), before - 3);
  custom->lotsEdit()->setText(QStringLiteral("4"));
  QTest::mouseClick(custom->confirmButton(), Qt::LeftButton);
  // The lots apply to the last contract added.
  EXPECT_EQ(shell::CustomContractList().back().defaultLots, "4");
  // Selecting entry 0 and syncing fills the editor's fields for the picture.
  custom->editor().Select(0);
  custom->Sync();
  Picture(page, "settings_custom.png");

  // Alt+3: the shortcut keys.
  QTest::keyClick(&page, Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(page.tabs()->currentWidget(), page.shortcutEditor());
  ShortcutEditorWidget* keys = page.shortcutEditor();
  keys->editor().Select(3);
  keys->Sync();
  keys->shortcutEdit()->setText(QStringLiteral("cu2702"));
  keys->nameEdit()->setText(QStringLiteral("沪铜"));
  keys->confirmButton()->setFocus();
  // Return on the focused confirm button saves entry 3 into the store.
  QTest::keyClick(keys->confirmButton(), Qt::Key_Return);
  EXPECT_EQ(shell::ShortcutKeyStore()[3].shortcut, "cu2702");
  // The name is stored as GBK.
  EXPECT_EQ(shell::ShortcutKeyStore()[3].name, GBK("沪铜"));
  Picture(page, "settings_shortcuts.png");

  // The trading view's "&6快捷键" shows the edit; a double-click inside the
  // selected row opens an order for its contract.
  std::vector<std::string> opened;
  // The hook appends each contract it is asked to open; it is unset below so nothing calls into a
  // lambda over this local vector later.
  views::PageHooks().openOrder = [&](const std::string& contract) { opened.push_back(contract); };
  std::unique_ptr<QWidget> tab(CreateTradingPage(views::TradingTab::kShortcuts, nullptr));
  // The shortcut tab is taken to be a ListPage.
  auto* list = static_cast<ListPage*>(tab.get());
  tab->resize(400, 300);
  tab->show();
  // OnTabSelected fills the rows from the store, so row 3 shows the shortcut edited above.
  list->OnTabSelected();
  ASSERT_EQ(list->rows().cell(3, 1), "cu2702");
  QTreeView* view = list->list();
  QRect row3 = view->visualRect(view->model()->index(3, 1));
  // Click then double-click at the centre of row 3, column 1.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row3.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row3.center());
  EXPECT_EQ(opened, std::vector<std::string>{"cu2702"});
  views::PageHooks().openOrder = nullptr;

  QTest::keyClick(&page, Qt::Key_2, Qt::AltModifier);
  // The first combo box on the options tab is taken as the hot key box.
  auto* hotKey = page.optionsPage()->findChild<QComboBox*>();
  ASSERT_NE(hotKey, nullptr);
  hotKey->setCurrentIndex(3);
  // setCurrentIndex does not emit activated, which Qt sends only on user action, so it is emitted
  // by hand.
  emit hotKey->activated(3);
  EXPECT_EQ(registered, 0x78) << "Alt+F9";
  EXPECT_EQ(shell::AppSettings().HotKey, 0x78);
  // The box is found by its text; clicking it flips WTHint between 0 and 1.
  for (QCheckBox* box : page.optionsPage()->findChildren<QCheckBox*>()) {
    if (box->text() == QStringLiteral("发出委托不出现确认提示")) {
      int was = shell::AppSettings().WTHint;
      box->click();
      EXPECT_EQ(shell::AppSettings().WTHint, was ? 0 : 1);
    }
  }
  Picture(page, "settings_options.png");
  // Settings, shortcut keys and custom contracts go back to their defaults so the next test starts
  // clean.
  shell::AppSettings() = shell::Settings();
  shell::ShortcutKeyStore() = shell::DefaultShortcutKeys();
  shell::CustomContractList().clear();
}

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  // The QApplication must exist before any widget and lives across all tests.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
