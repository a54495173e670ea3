// The main window and its "F1:帮助" page on the offscreen platform: title,
// function keys and the blue label, placement write-back and the minimum
// size, the exit question, the push registration, the help tabs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

#include "client/app/ui/help_page.h"
#include "client/app/ui/main_window.h"
#include "client/app/ui/qt_startup_ui.h"
#include "client/link/fake_middleware.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/link/ui/qt_text.h"
#include "client/orders/ui/quotes_board_view.h"
#include "client/orders/ui/trading_view_widget.h"
#include "client/requests/session.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "client/views/ui/account_pages.h"
#include "client/views/ui/settings_page_widget.h"
#include "protocol/functions.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Fixture for the window tests. One QApplication and the request worker thread serve the whole
// suite. Each test gets a fresh temporary directory as both working directory and data root,
// recording prompts, a fake middleware, settings with a fixed window position, and a sample
// session whose page list omits pages 2 and 5.
class MainWindowTest : public ::testing::Test {
 protected:
  // The application must exist once, before any widget is made. argc and argv are static because
  // QApplication keeps referring to them for its whole life. The request worker starts after the
  // application, so requests made by windows have a thread to run on.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "main_window_ui_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    StartRequestWorkerThread();
  }
  // Undoes the suite set-up in reverse order: the worker stops before the application it may post
  // to is deleted.
  static void TearDownTestSuite() {
    StopRequestWorker();
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // literal.
    char tmpl[] = "/tmp/vk_main_window_XXXXXX";
    root_ = mkdtemp(tmpl);
    oldCwd_ = fs::current_path();
    // Moving into the temporary root lets files that later tests create by relative path be found
    // there: the RES help and notice files, and the Refitter script. TearDown restores oldCwd_
    // before it removes the root.
    fs::current_path(root_);
    SetDataRoot(root_.string());
    // Every box goes to prompts_. Tests read the shown texts and captions, and script the answers
    // (for example kAnswerYes), instead of a modal box blocking the run.
    SetPrompts(&prompts_);
    settings_ = shell::Settings();
    // This position (120, 90) is what the placement test expects the window to open at.
    settings_.WindowPx = 120;
    settings_.WindowPy = 90;
    settings_.HotKey = 0;  // no global grab on the offscreen platform (the hot key has its own test)
    session_ = SessionValues();
    session_.customerName = GBK("张三");
    session_.tradingDate = "20261214";
    // Page 2 is left out, so the F4 key label is null and F4 changes nothing in the first test.
    session_.features.pageList = {0, 1, 3, 4, 6, 7};
    // Copies exactly the eight characters with no terminator. The title check expects them inside
    // "Ver6.1[20040709]".
    std::memcpy(session_.installedVersion.issueText, "20040709", 8);
    session_.installedVersion.majorVersion = 6;
    session_.installedVersion.minorVersion = 1;
    // Zero means no upgrade is offered; tests that need one set 0x0101 instead.
    session_.versionState = 0;
  }
  void TearDown() override {
    SetPrompts(nullptr);
    fs::current_path(oldCwd_);
    fs::remove_all(root_);
  }
  // Opens the window as the start-up does, with the first page shown.
  void Open(MainWindow& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();
  }
  static QString Utf8(const char* text) { return QString::fromUtf8(text); }
  // Sends the key to the focused widget when it belongs to this window, otherwise to the window
  // itself. The key then takes the same path as a real press, through the focused child first,
  // which is what the focus tests rely on.
  static void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == window ? focus : window, key, mods);
  }
  // The highlighted key label is recognised only by the word "blue" in its style sheet.
  static bool Blue(QLabel* label) { return label->styleSheet().contains(QStringLiteral("blue")); }

  static inline QApplication* app_ = nullptr;
  fs::path root_, oldCwd_;
  RecordingPrompts prompts_;
  // Scripted replies are consumed in order by the window's calls; Calls() and SendCount() record
  // what was sent.
  FakeMiddleware fake_;
  shell::Settings settings_;
  SessionValues session_;
  MainWindowTargets targets_;
};

// Covers the title built from version and customer name, key labels existing only for listed
// pages, their left-to-right order, and that F-keys and mouse clicks both switch pages and move
// the blue highlight.
TEST_F(MainWindowTest, FunctionKeysSwitchPagesAndPaintTheLabelBlue) {
  MainWindowModel model(settings_, session_, "80001234");
  MainWindow window(model, targets_);
  EXPECT_EQ(window.windowTitle(), Utf8("模拟测试系统Ver6.1[20040709][张三]"));
  EXPECT_EQ(window.brokerLabel()->text(), Utf8("Tessaron"));
  EXPECT_EQ(window.hintLine()->text(), Utf8("提示信息"));
  EXPECT_NE(window.linkStateButton(), nullptr);
  ASSERT_NE(window.keyLabel(kPageOrders), nullptr);
  EXPECT_EQ(window.keyLabel(kPageParked)->text(), Utf8("F3:预埋单"));
  EXPECT_EQ(window.keyLabel(kPageHelp)->text(), Utf8("F1:帮助"));
  EXPECT_EQ(window.keyLabel(kPageConditional), nullptr) << "not in the page list";
  EXPECT_EQ(window.page(kPageParked)->objectName(), QStringLiteral("ParkedOrderPage"));
  EXPECT_EQ(window.page(kPageStatement)->objectName(), QStringLiteral("SettlementPage"));

  Open(window);
  EXPECT_LT(window.keyLabel(kPageOrders)->x(), window.keyLabel(kPageParked)->x()) << "left to right";
  EXPECT_LT(window.keyLabel(kPageSettings)->x(), window.keyLabel(kPageHelp)->x()) << "F1 last";
  // A second window with all eight pages, at the same size, checks that every key label gets at
  // least its size hint and ends inside the window width.
  session_.features.pageList = {0, 1, 2, 3, 4, 5, 6, 7};
  MainWindowModel all(settings_, session_, "80001234");
  MainWindow full(all, targets_);
  full.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&full));
  // Relies on the page constants from kPageOrders to kPageHelp being consecutive, with a label for
  // each in the full window.
  for (int page = kPageOrders; page <= kPageHelp; ++page) {
    QLabel* label = full.keyLabel(page);
    EXPECT_GE(label->width(), label->sizeHint().width()) << "label " << page << " not clipped";
    EXPECT_LE(label->geometry().right(), full.width()) << "label " << page << " inside the window";
  }
  full.hide();
  // The second window took activation, so the first is activated again before keys are pressed
  // into it.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(window.currentPage(), window.page(kPageOrders)) << "WM_USER+2 shows page 0";
  EXPECT_TRUE(Blue(window.keyLabel(kPageOrders)));

  Press(&window, Qt::Key_F5);
  EXPECT_EQ(window.currentPage(), window.page(kPageStatement));
  EXPECT_TRUE(Blue(window.keyLabel(kPageStatement)));
  EXPECT_FALSE(Blue(window.keyLabel(kPageOrders)));

  Press(&window, Qt::Key_F4);
  EXPECT_EQ(window.currentPage(), window.page(kPageStatement)) << "F4: page not present, nothing happens";

  Press(&window, Qt::Key_F1);
  EXPECT_EQ(window.currentPage(), window.helpPage());
  EXPECT_TRUE(Blue(window.keyLabel(kPageHelp)));
  // F-keys still work while the focus is inside the help page.
  EXPECT_TRUE(window.helpPage()->isAncestorOf(QApplication::focusWidget()));
  Press(&window, Qt::Key_F8);
  EXPECT_EQ(window.currentPage(), window.page(kPageSettings));

  // Clicking a key label has the same effect as its function key.
  QTest::mouseClick(window.keyLabel(kPageTransfer), Qt::LeftButton);
  EXPECT_EQ(window.currentPage(), window.page(kPageTransfer));
  EXPECT_TRUE(Blue(window.keyLabel(kPageTransfer)));
  // No step of the page switching may raise a box.
  EXPECT_TRUE(prompts_.shown.empty());
}

// Keys pressed while the focus sits deep inside a page (a list of the trading view, a combo box in
// the settings page) must still switch the window's pages.
TEST_F(MainWindowTest, FunctionKeysFromInsideThePagesReachTheWindow) {
  MainWindowModel model(settings_, session_, "80001234");
  MainWindow window(model, targets_);
  Open(window);
  // A list of the trading view's pages.
  TradingViewWidget* trading = window.tradingView();
  // The contracts tab is looked up by kind, so the test does not depend on where it sits among the
  // tabs.
  const int contracts = trading->view().tabs().IndexOf(views::TradingTab::kContracts);
  ASSERT_TRUE(trading->SelectTab(contracts));
  auto* page = static_cast<ListPage*>(trading->page(contracts));
  page->list()->setFocus();
  ASSERT_TRUE(page->list()->hasFocus());
  Press(&window, Qt::Key_F5);
  EXPECT_EQ(window.currentPage(), window.page(kPageStatement));

  // A combo box of the settings page: F4 has no page here; the key takes the
  // focus to the window and never opens the box.
  Press(&window, Qt::Key_F8);
  ASSERT_EQ(window.currentPage(), window.page(kPageSettings));
  auto* settings = static_cast<SettingsPageWidget*>(window.page(kPageSettings));
  // Tab 1 of the settings page holds the options page. findChild takes the first combo box found
  // there, which the test treats as the hot key box.
  settings->SelectSettingsTab(1);
  auto* hotKeyBox = settings->optionsPage()->findChild<QComboBox*>();
  ASSERT_NE(hotKeyBox, nullptr);
  hotKeyBox->setFocus();
  ASSERT_TRUE(hotKeyBox->hasFocus());
  Press(&window, Qt::Key_F4);
  EXPECT_EQ(window.currentPage(), window.page(kPageSettings));
  EXPECT_FALSE(hotKeyBox->view()->isVisible()) << "F4 opened the combo box";
  EXPECT_EQ(QApplication::focusWidget(), &window);
  hotKeyBox->setFocus();
  // F2 from the combo box shows the orders page, and the focus moves into the trading view rather
  // than staying on the hidden box.
  Press(&window, Qt::Key_F2);
  EXPECT_EQ(window.currentPage(), window.page(kPageOrders));
  EXPECT_TRUE(window.tradingView()->isAncestorOf(QApplication::focusWidget())) << "the page shown has the focus";
  EXPECT_TRUE(prompts_.shown.empty());
}

// One custom contract list is shared by the settings page's editor, the contracts page's custom
// view and the quotes board. Adding or removing a contract in one place must reach the other two.
TEST_F(MainWindowTest, CustomContractsEditedInTheSettingsPageReachTheBoardAndTheContractsPage) {
  // ContractTable and CustomContractList are process-wide, so they are cleared here and again at
  // the end, keeping other tests from seeing these rows.
  ContractTable().clear();
  for (const char* code : {"cu2702", "m2705", "au2706"}) {
    ContractInfo c;
    // The exchange is chosen by the code's first letter: m2705 gets DCE, cu2702 and au2706 get
    // SHFE.
    c.f[ContractInfo::kExchange] = code[0] == 'm' ? "DCE" : "SHFE";
    c.f[ContractInfo::kContract] = code;
    ContractTable().push_back(c);
  }
  shell::CustomContractList().clear();
  shell::CustomContractInfo first;
  first.contract = "cu2702";
  shell::CustomContractList().push_back(first);
  // Two plain success replies are queued for the board's registration calls made while the window
  // opens.
  fake_.Script({{0, "A|||Y|"}, {0, "A|||Y|"}});  // the board's registrations
  MainWindowModel model(settings_, session_, "80001234");
  MainWindow window(model, targets_);
  Open(window);
  auto* board = static_cast<QuotesBoardView*>(window.tradingView()->quotesBoard());
  // Reads column 0 of every row of the board's table model, which holds the contract codes.
  auto boardRows = [board] {
    std::vector<std::string> out;
    QAbstractItemModel* m = board->table()->model();
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, 0).data().toString().toStdString());
    return out;
  };
  ASSERT_EQ(boardRows(), std::vector<std::string>{"cu2702"});
  TradingViewWidget* trading = window.tradingView();
  const int tab = trading->view().tabs().IndexOf(views::TradingTab::kContracts);
  ASSERT_TRUE(trading->SelectTab(tab));
  auto* contracts = static_cast<ContractsPageView*>(trading->page(tab));
  // Switches the contracts page to its custom view, which starts with the one listed contract,
  // cu2702.
  QTest::mouseClick(contracts->viewButton(views::ContractsPage::kCustom), Qt::LeftButton);
  ASSERT_EQ(contracts->rows().size(), 1u);

  // m2705 added in the settings page's editor (a double-click in its list box).
  Press(&window, Qt::Key_F8);
  auto* settings = static_cast<SettingsPageWidget*>(window.page(kPageSettings));
  CustomContractEditorWidget* editor = settings->customEditor();
  ASSERT_NE(editor, nullptr);
  QList<QListWidgetItem*> items = editor->listBox()->findItems(QStringLiteral("m2705"), Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  QRect r = editor->listBox()->visualItemRect(items[0]);
  // A single click selects m2705 in the editor's list box; the double-click then adds it to the
  // custom list.
  QTest::mouseClick(editor->listBox()->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(editor->listBox()->viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_EQ(shell::CustomContractList().size(), 2u);
  // The contracts page's custom view follows at once; the board waits for
  // the trading page (no registration while it is hidden).
  ASSERT_EQ(contracts->rows().size(), 2u);
  EXPECT_EQ(contracts->rows().cell(1, 0), "m2705");
  int registrations = 0;
  // Only the registration made at opening is counted. Adding m2705 sent none, because the trading
  // page was hidden.
  for (const FakeCall& c : fake_.Calls()) registrations += c.functionNo == kFnRegisterOrderQuotes;
  EXPECT_EQ(registrations, 1);
  EXPECT_EQ(boardRows(), std::vector<std::string>{"cu2702"});

  Press(&window, Qt::Key_F2);
  // Showing the trading page again registers the board with both contracts, and the last call's
  // field 9 names m2705.
  EXPECT_EQ(boardRows(), (std::vector<std::string>{"cu2702", "m2705"}));
  ASSERT_FALSE(fake_.Calls().empty());
  EXPECT_EQ(fake_.Calls().back().functionNo, kFnRegisterOrderQuotes);
  EXPECT_NE(GetField(fake_.Calls().back().request, 9).find("m2705"), std::string::npos);
  EXPECT_TRUE(prompts_.shown.empty());

  // The board's menu: "设置" shows the page with the row's contract chosen;
  // "删除" removes the row's contract there, and the board follows at once.
  ASSERT_EQ(editor->editor().selected(), 1) << "the contract added last";
  // Row 0 of the board is cu2702, so "设置" shows the settings page with index 0 selected.
  board->ChooseMenu(0, Utf8ToGbk("设置"));
  EXPECT_EQ(window.currentPage(), window.page(kPageSettings));
  EXPECT_EQ(editor->editor().selected(), 0);
  EXPECT_EQ(editor->codeLabel()->text(), QStringLiteral("cu2702"));
  Press(&window, Qt::Key_F2);
  // Fresh success replies for the registrations that follow the deletion.
  fake_.Script({{0, "A|||Y|"}, {0, "A|||Y|"}});
  board->ChooseMenu(0, Utf8ToGbk("删除"));
  ASSERT_EQ(shell::CustomContractList().size(), 1u);
  EXPECT_EQ(shell::CustomContractList()[0].contract, "m2705");
  EXPECT_EQ(boardRows(), std::vector<std::string>{"m2705"});
  EXPECT_EQ(editor->list()->model()->rowCount(), 1) << "the page's list follows";
  EXPECT_TRUE(prompts_.shown.empty());
  shell::CustomContractList().clear();
  ContractTable().clear();
}

// Settings below the minimum are raised to 496 x 364. Every move and resize is written back into
// settings_ at once. Maximising records only the state and keeps the last normal size.
TEST_F(MainWindowTest, PlacementAndMinimumSizeAreWrittenBack) {
  settings_.WindowWidth = 300;  // below the minimum
  settings_.WindowHeight = 200;
  MainWindowModel model(settings_, session_, "80001234");
  MainWindow window(model, targets_);
  Open(window);
  EXPECT_EQ(window.pos(), QPoint(120, 90));
  // Both 300 and 200 are below the minimum, so the window opens at 496 x 364.
  EXPECT_EQ(window.size(), QSize(496, 364)) << "raised to the minimum size";

  window.move(200, 150);
  QCoreApplication::processEvents();
  EXPECT_EQ(settings_.WindowPx, 200);
  EXPECT_EQ(settings_.WindowPy, 150);
  window.resize(640, 480);
  QCoreApplication::processEvents();
  EXPECT_EQ(settings_.WindowWidth, 640);
  EXPECT_EQ(settings_.WindowHeight, 480);
  EXPECT_EQ(settings_.WindowState, kShowNormal);
  // The 100 x 100 request is clamped, and the clamped size, not the requested one, is what lands
  // in the settings.
  window.resize(100, 100);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.size(), QSize(496, 364));
  EXPECT_EQ(settings_.WindowWidth, 496);
  EXPECT_EQ(settings_.WindowHeight, 364);

  window.showMaximized();
  QCoreApplication::processEvents();
  EXPECT_EQ(settings_.WindowState, kShowMaximised);
  EXPECT_EQ(settings_.WindowWidth, 496) << "the normal rectangle stays";
  // With ZXHSYC set, minimising would hide the window into a tray instead, as the tray test shows.
  settings_.ZXHSYC = 0;  // minimise really minimises
  window.showMinimized();
  QCoreApplication::processEvents();
  EXPECT_EQ(settings_.WindowState, kShowMinimised);
  window.showNormal();
  QCoreApplication::processEvents();
  EXPECT_EQ(settings_.WindowState, kShowNormal);
}

// A maximised state in the settings opens the window maximised, and showing it does not overwrite
// that state.
TEST_F(MainWindowTest, OpensMaximisedFromTheSettings) {
  settings_.WindowState = kShowMaximised;
  MainWindowModel model(settings_, session_, "80001234");
  MainWindow window(model, targets_);
  Open(window);
  EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(settings_.WindowState, kShowMaximised);
}

// Escape and the close box both ask the exit question. "No" keeps the window and sends nothing.
// "Yes" hides it, makes one call, and reports that call's error reply in a box.
TEST_F(MainWindowTest, ExitQuestion) {
  MainWindowModel model(settings_, session_, "80001234");
  MainWindow window(model, targets_);
  Open(window);
  // Inside the trading page Escape is swallowed; on the window it asks.
  ASSERT_TRUE(window.tradingView()->isAncestorOf(QApplication::focusWidget()));
  Press(&window, Qt::Key_Escape);
  EXPECT_TRUE(prompts_.shown.empty());
  window.setFocus();
  Press(&window, Qt::Key_Escape);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("真要退出网上交易系统？"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("退出确认"));
  EXPECT_TRUE(window.isVisible()) << "No: nothing happens";
  EXPECT_EQ(fake_.SendCount(), 0);

  window.close();  // the close box: the same question
  EXPECT_EQ(prompts_.shown.size(), 2u);
  EXPECT_TRUE(window.isVisible());

  // The one queued reply is an error ("N", code 7, with a text), so the call made on exit fails,
  // and its text appears in the box checked below.
  fake_.Push({0, "A|||N|7|" + GBK("行情服务未启动") + "|"});
  prompts_.answers = {kAnswerYes};
  window.setFocus();
  Press(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  ASSERT_EQ(fake_.Calls().size(), 1u);
  EXPECT_EQ(fake_.Calls()[0].functionNo, 5450);
  EXPECT_EQ(GetField(fake_.Calls()[0].request, 9), "") << "the empty list";
  // Four boxes in all: two declined questions, the accepted one, and the error box.
  ASSERT_EQ(prompts_.shown.size(), 4u);
  EXPECT_EQ(prompts_.shown[3].text, GBK("注册委托行情(多条)时，出错：行情服务未启动"));
  EXPECT_EQ(prompts_.shown[3].caption, GBK("系统信息"));
}

// Records delivered from another thread reach the trading view's handlers while the window is
// open. After the window is destroyed, nothing more is queued.
TEST_F(MainWindowTest, PushedRecordsReachTheWindowWhileItIsOpen) {
  MainWindowModel model(settings_, session_, "80001234");
  auto window = std::make_unique<MainWindow>(model, targets_);
  // The trading page is the trading view; its quotes and order reports and
  // the link coming back reach it.
  ASSERT_NE(window->tradingView(), nullptr);
  EXPECT_EQ(window->page(kPageOrders), window->tradingView());
  std::vector<std::string> reports;
  int linkBack = 0;
  window->tradingView()->view().SetOrderReportHandler([&](const std::string& r) { reports.push_back(r); });
  window->tradingView()->view().SetLinkReconnectedHandler([&] { ++linkBack; });
  Open(*window);
  // The middleware's data callback runs on its own thread, queues the
  // block and posts WM_USER+4; the window takes the records on the screen
  // thread.
  std::thread callback([] {
    // Two records, each 12 characters plus its NUL, make 26 bytes. sizeof counts the literal's own
    // final NUL as well (27), so subtracting 1 passes exactly the two terminated records.
    const char block[] = "A|||15005|a|\0A|||15006|b|\0";
    DeliverPushedBlock(block, sizeof block - 1);
  });
  callback.join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, 5000));
  std::string left;
  EXPECT_FALSE(TakePushedRecord(left)) << "every queued record was taken";
  // Only the 15005 record reaches the order-report handler.
  EXPECT_EQ(reports, std::vector<std::string>{"A|||15005|a|"});
  OnLinkStatusChanged(6, 5);  // posts WM_USER+5
  QCoreApplication::processEvents();
  EXPECT_EQ(linkBack, 1);

  // Closed: the link no longer knows the window.
  prompts_.answers = {kAnswerYes};
  fake_.Push({0, "A|||Y|"});
  // reject() takes the same exit path as the close box; reset() then destroys the window.
  window->reject();
  window.reset();
  const char block[] = "A|||15005|c|\0";
  DeliverPushedBlock(block, sizeof block - 1);
  EXPECT_FALSE(TakePushedRecord(left)) << "nothing is queued without a window";
}

// A 15006 notice: fields 9 kind, 11 customer, 17 text, 20 sub-kind.
std::string BrokerNotice(const std::string& customer, const std::string& text) {
  return "A|||15006|||||0||" + customer + "||||||" + text + "|||x|";
}

TEST_F(MainWindowTest, AlertsReachTheHintLineAndBrokerMessagesABox) {
  MainWindowModel model(settings_, session_, "80001234");
  MainWindow window(model, targets_);
  Open(window);
  // While the window is open, alerts raised anywhere are routed to its alert center.
  ASSERT_EQ(shell::InstalledAlertCenter(), &window.alerts()) << "the open window takes the alerts";
  shell::RaiseAlert(GBK("委托已报入"), shell::kAlertAccepted);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.hintLine()->text() == Utf8("委托已报入"); }, 2000));

  // Pushed broker notice (broadcast) and message (a box), through the push path.
  const std::string notice = BrokerNotice("", GBK("系统将于今晚维护"));
  ASSERT_EQ(GetField(notice, 17), GBK("系统将于今晚维护"));
  const std::string message = "A|||15007|||||" + GBK("请尽快补足保证金") + "|";
  // Three NUL-terminated records in one block: the notice, the message, and a 15003 record that
  // must show nowhere.
  std::string block = notice + '\0' + message + '\0' + "A|||15003|dropped|" + '\0';
  std::atomic<bool> delivered{false};
  // Delivery runs on its own thread while the main thread keeps turning the event loop inside
  // qWaitFor. The boxes and the hint line are handled there, and the flag is atomic because both
  // threads touch it.
  std::thread callback([&] {
    DeliverPushedBlock(block.data(), block.size());
    delivered = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return delivered.load(); }, 5000));
  callback.join();
  // Only the 15007 message raises a box. The notice goes to the hint line, and the 15003 record
  // has no visible effect.
  ASSERT_EQ(prompts_.Texts(), std::vector<std::string>{GBK("请尽快补足保证金")});
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.hintLine()->text() == Utf8("系统将于今晚维护"); }, 2000));
  // The notification log, kept per customer and trading date, holds both the raised alert and the
  // pushed message.
  std::ifstream log(shell::NotificationLogPath("80001234", session_.tradingDate));
  std::string all((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(all.find(GBK("委托已报入")), std::string::npos);
  EXPECT_NE(all.find(GBK("请尽快补足保证金")), std::string::npos);
}

// With a system tray, hiding (minimise with ZXHSYC, WM_USER+6, the hot key)
// puts the window into the tray; without one it is minimised instead, so the
// task bar can always bring it back.
TEST_F(MainWindowTest, HideAndShowWithAndWithoutATray) {
  // The whole sequence runs twice. SetTrayAvailable replaces tray detection with a lambda, so both
  // branches can be tried on one platform.
  for (bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "tray" : "no tray");
    settings_.ZXHSYC = 1;
    MainWindowModel model(settings_, session_, "80001234");
    MainWindow window(model, targets_);
    window.SetTrayAvailable([tray] { return tray; });
    Open(window);
    auto putAway = [&] {
      // With a tray, "put away" means hidden; without one, the window stays visible but minimised.
      return QTest::qWaitFor([&] { return tray ? !window.isVisible() : window.isVisible() && window.isMinimized(); },
                             2000);
    };
    auto shown = [&] {
      return QTest::qWaitFor([&] { return window.isVisible() && !window.isMinimized(); }, 2000);
    };
    window.showMinimized();
    EXPECT_TRUE(putAway()) << "minimise with ZXHSYC";
    // Checking again after 50 ms catches a window that hides and then comes straight back.
    QTest::qWait(50);
    EXPECT_TRUE(putAway()) << "and it stays so";
    targets_.target().Post(kWmShowMainWindow, 0, 0);
    EXPECT_TRUE(shown());
    targets_.target().Post(kWmHideMainWindow, 0, 0);
    EXPECT_TRUE(putAway());
    window.ToggleShown();  // the hot key
    EXPECT_TRUE(shown());
    window.ToggleShown();
    EXPECT_TRUE(putAway());
    window.ToggleShown();
    EXPECT_TRUE(shown());
  }
}

// The window as the program runs it: hiding it into the tray and showing it
// again leaves it running; only the end of the window ends the run.
TEST_F(MainWindowTest, RunningWindowOutlivesHidingIntoTheTray) {
  // The run reads the process-wide settings, session and login values, as the start-up does,
  // rather than a model built by the test.
  shell::AppSettings() = settings_;
  shell::AppSettings().ZXHSYC = 1;
  Session() = session_;
  LoginValues values = GetLoginValues();
  values.customerNo = "80001234";
  SetLoginValues(values);

  bool returned = false, survivedHide = false, shownAgain = false;
  // QPointer turns null if the window is deleted, so every phase checks it before use.
  QPointer<MainWindow> window;
  QTimer step;
  int phase = 0;
  // Every 20 ms: find the visible MainWindow among the top-level widgets, then step through the
  // phases. Phase 0 hides into the tray; phase 5 records that the run is still going with the
  // window hidden, then shows it; phase 10 records that it is shown and ends it. The phases in
  // between only let the loop turn.
  QObject::connect(&step, &QTimer::timeout, [&] {
    if (!window) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* mw = dynamic_cast<MainWindow*>(w); mw && mw->isVisible()) window = mw;
      if (!window) return;
    }
    switch (phase++) {
      case 0:
        window->SetTrayAvailable([] { return true; });
        window->HideToTray();
        break;
      case 5:  // some turns of the loop later
        survivedHide = !returned && window && !window->isVisible();
        window->ShowFromTray();
        break;
      case 10:
        shownAgain = !returned && window && window->isVisible();
        window->EndForUpgrade();
        step.stop();
        break;
      default: break;
    }
  });
  step.start(20);
  // After 10 s the window is ended anyway, so RunMainWindow returns and the test can fail rather
  // than hang.
  QTimer guard;  // a fault must not hang the run
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (window) window->EndForUpgrade();
  });
  guard.start(10000);
  {
    QtStartupUi ui;
    ui.RunMainWindow();
  }
  returned = true;
  EXPECT_TRUE(survivedHide) << "hiding ended the window";
  EXPECT_TRUE(shownAgain);
  EXPECT_GE(phase, 10);
}

// Texts from records and files (broker notices, the broker name, version
// texts) are shown as they are: a notice that looks like markup stays text.
TEST_F(MainWindowTest, LabelsShowPlainText) {
  // Markup in both the broker name and a raised alert must appear literally. The 0x0101 version
  // state makes the version labels carry text too.
  const std::string markup = "<img src=\"/etc/x.png\"><b>" + GBK("维护") + "</b>";
  settings_.NetName = markup;
  session_.versionState = 0x0101;
  MainWindowModel model(settings_, session_, "80001234");
  MainWindow window(model, targets_);
  Open(window);
  shell::RaiseAlert(markup, shell::kAlertAccepted);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.hintLine()->text() == FromGbk(markup); }, 2000));
  EXPECT_EQ(window.brokerLabel()->text(), FromGbk(markup));
  int labels = 0;
  for (QLabel* label : window.findChildren<QLabel*>()) {
    // Labels showing only a picture are skipped. Every label with text must use plain-text format,
    // and at least eight such labels are expected.
    if (label->pixmap().isNull() || !label->text().isEmpty()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
      ++labels;
    }
  }
  EXPECT_GE(labels, 8);  // key labels, page names, hint line, broker label, version labels
}

TEST_F(MainWindowTest, HotKeyThatCannotBeHadIsAConflict) {
  settings_.HotKey = 123;  // the offscreen platform grabs no keys
  MainWindowModel model(settings_, session_, "80001234");
  MainWindow window(model, targets_);
  Open(window);
  EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{GBK("热键注册冲突！")});
  // The failed grab is reported once, and the hot key in the settings is reset to 0.
  EXPECT_EQ(settings_.HotKey, 0);
}

// Help page: three tabs with Alt+digit shortcuts; the notice list reads the customer's notice file
// for the trading date and reloads only on refresh; the help list has one item per line of
// Help.txt.
TEST_F(MainWindowTest, HelpPageTabsAndFiles) {
  fs::create_directories(root_ / "RES" / "80001234");
  // The "\r\n" and "\n" endings both end a line, so the help list gets two items, the first
  // without a trailing carriage return.
  std::ofstream(root_ / "RES" / "Help.txt", std::ios::binary) << GBK("一、登录\r\n按F2下单\n");
  std::ofstream(root_ / "RES" / "80001234" / "Notify20261214.txt", std::ios::binary)
      << "09:30:01-" << GBK("委托成功") << "\n";
  MainWindowModel model(settings_, session_, "80001234");
  MainWindow window(model, targets_);
  Open(window);
  Press(&window, Qt::Key_F1);
  HelpPage* help = window.helpPage();
  ASSERT_NE(help, nullptr);
  QTabWidget* tabs = help->tabs();
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), Utf8("&1重要信息"));
  EXPECT_EQ(tabs->tabText(1), Utf8("&2帮助"));
  EXPECT_EQ(tabs->tabText(2), Utf8("&3版本升级"));
  EXPECT_EQ(tabs->currentIndex(), 0);

  EXPECT_EQ(help->noticeList()->headerItem()->text(0), Utf8("重要信息"));
  ASSERT_EQ(help->noticeList()->topLevelItemCount(), 1);
  EXPECT_EQ(help->noticeList()->topLevelItem(0)->text(0), Utf8("09:30:01-委托成功"));
  // Appending a line leaves the list at one item until the refresh button reloads the file.
  std::ofstream(root_ / "RES" / "80001234" / "Notify20261214.txt", std::ios::app) << "09:31:00-x\n";
  EXPECT_EQ(help->noticeList()->topLevelItemCount(), 1) << "the list does not follow the file by itself";
  help->refreshButton()->click();
  EXPECT_EQ(help->noticeList()->topLevelItemCount(), 2);

  EXPECT_EQ(help->helpList()->headerItem()->text(0), Utf8("在线帮助"));
  ASSERT_EQ(help->helpList()->topLevelItemCount(), 2);
  EXPECT_EQ(help->helpList()->topLevelItem(0)->text(0), Utf8("一、登录"));

  Press(&window, Qt::Key_2, Qt::AltModifier);
  EXPECT_EQ(tabs->currentIndex(), 1);
  Press(&window, Qt::Key_3, Qt::AltModifier);
  EXPECT_EQ(tabs->currentIndex(), 2);
  // Only three tabs exist, so Alt+4 leaves the third tab current.
  Press(&window, Qt::Key_4, Qt::AltModifier);
  EXPECT_EQ(tabs->currentIndex(), 2) << "Alt+4: three tabs only";
  Press(&window, Qt::Key_1, Qt::AltModifier);
  EXPECT_EQ(tabs->currentIndex(), 0);

  help->noticeList()->setFocus();
  Press(&window, Qt::Key_Escape);
  EXPECT_TRUE(prompts_.shown.empty()) << "Escape is swallowed on the help page";
  EXPECT_TRUE(window.isVisible());
}

// The version tab shows the installed version. With an upgrade offered, the button warns, then
// tries to start Refitter: if that fails, an error box appears and the window stays; if it starts,
// the window ends Accepted with no exit question.
TEST_F(MainWindowTest, VersionPageUpgradeEndsTheWindow) {
  session_.versionState = 0x0101;  // an upgrade is offered
  MainWindowModel model(settings_, session_, "80001234");
  MainWindow window(model, targets_);
  Open(window);
  HelpPage* help = window.helpPage();
  EXPECT_EQ(help->installedLabel()->text(), Utf8("当前版本：6.1.20040709"));
  EXPECT_EQ(help->versionNotes()->headerItem()->text(0), Utf8("本次升级说明"));
  EXPECT_EQ(help->versionNotes()->columnWidth(0), 480);
  ASSERT_TRUE(help->upgradeButton()->isEnabled());
  EXPECT_EQ(help->upgradeButton()->text(), Utf8("现在升级"));

  // No Refitter exists in the working directory yet, so the warning is followed by the start
  // error, and the window stays open.
  help->upgradeButton()->click();  // no upgrade program here
  EXPECT_EQ(prompts_.Texts(),
            (std::vector<std::string>{GBK("升级前请关闭其他应用程序！"), GBK("启动客户端自动升级程序时出错！")}));
  EXPECT_TRUE(window.isVisible()) << "the page stays";

  {
    // A script named Refitter that exits 0 is written into the temporary root, which is the
    // working directory, and made executable for the owner.
    std::ofstream out(root_ / "Refitter");
    out << "#!/bin/sh\nexit 0\n";
  }
  fs::permissions(root_ / "Refitter", fs::perms::owner_all);
  help->upgradeButton()->click();
  EXPECT_FALSE(window.isVisible()) << "started: the client ends";
  EXPECT_EQ(window.result(), QDialog::Accepted);
  // Three boxes: the earlier warning and error, plus the warning shown again before the successful
  // start.
  EXPECT_EQ(prompts_.shown.size(), 3u) << "no exit question";

  // With version state 0 the button is disabled, and the notes hold one line saying the version is
  // current.
  session_.versionState = 0;
  MainWindowModel latest(settings_, session_, "80001234");
  MainWindow upToDate(latest, targets_);
  EXPECT_FALSE(upToDate.helpPage()->upgradeButton()->isEnabled());
  ASSERT_EQ(upToDate.helpPage()->versionNotes()->topLevelItemCount(), 1);
  EXPECT_EQ(upToDate.helpPage()->versionNotes()->topLevelItem(0)->text(0),
            Utf8("    当前版本是最新版。因此，不用升级。"));
}

}  // namespace
}  // namespace vk
