/*
 * Drives the quotes board, the quick order panel and the board's menu through real Qt widgets, on
 * top of the orders fixture. The fixture's scripted fake middleware answers registrations and
 * orders, and its prompt record catches messages. One QApplication lives for the whole suite. Each
 * test builds its views, feeds in quotes or keystrokes, and checks what is drawn, where the focus
 * goes and which place-order requests reached the fake. The panel tests share helpers that load a
 * contract table with look-alike codes, list the orders sent and wait for the link to settle after
 * a send.
 */
#include <array>

#include <QApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "client/link/ui/qt_text.h"
#include "client/orders/orders_test_support.h"
#include "client/orders/trading_view.h"
#include "client/orders/ui/keyboard_test_support.h"
#include "client/orders/ui/quick_order_panel_view.h"
#include "client/orders/quote_side.h"
#include "client/orders/ui/quotes_board_view.h"

namespace vk {
namespace {

using testing_support::QuotePushRecord;

class QuotesUiTest : public testing_support::OrdersTest {
 protected:
  static void SetUpTestSuite() {
    OrdersTest::SetUpTestSuite();
    // argc and argv are static because QApplication keeps references to them for its whole life,
    // which here spans the suite.
    static int argc = 1;
    static char name[] = "quotes_ui_test";
    static char* argv[] = {name, nullptr};
    // Created after the base fixture's set-up and deleted before its tear-down, so the application
    // lives entirely inside what the fixture provides.
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    OrdersTest::TearDownTestSuite();
  }
  static inline QApplication* app_ = nullptr;
};

TEST_F(QuotesUiTest, BoardRedrawsOnlyChangedCellsAndOpensOrdersFromBidAndAsk) {
  // The layout store is reset so the view starts from the default column layout, whatever an
  // earlier test wrote back.
  shell::QueryLayoutStore() = shell::DefaultQueryLayout();
  QuotesBoard board;
  std::vector<QuotesBoard::OrderRequest> opened;
  // Only openOrder is bound; every other callback stays empty.
  auto* view = new QuotesBoardView(board, {[&](const QuotesBoard::OrderRequest& r) { opened.push_back(r); }});
  view->resize(600, 150);
  view->show();
  view->model()->Rebuild({"au2706", "cu2702"});
  QSignalSpy changed(view->model(), &QAbstractItemModel::dataChanged);
  view->model()->Update(QuoteFromPush(QuotePushRecord("SHFE", "au2706", "480.52", "480.50", "480.54")));
  view->model()->Update(QuoteFromPush(QuotePushRecord("SHFE", "au2706", "480.54", "480.50", "480.54")));
  view->model()->Update(QuoteFromPush(QuotePushRecord("SHFE", "au2706", "480.54", "480.50", "480.54")));
  // Three quotes but only two signals: the third repeats the second exactly, so the board reports
  // no changed cell and Update emits nothing.
  ASSERT_EQ(changed.size(), 2);
  // The second quote moved the last price only: one cell.
  EXPECT_EQ(changed[1][0].toModelIndex(), view->model()->index(0, QuotesBoard::kLastColumn));
  EXPECT_EQ(changed[1][1].toModelIndex(), view->model()->index(0, QuotesBoard::kLastColumn));
  EXPECT_EQ(view->model()->index(0, QuotesBoard::kBidColumn).data().toString(), "480.50");
  EXPECT_TRUE(view->table()->horizontalHeader()->isSectionHidden(QuotesBoard::kExchangeColumn));
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("合约"));

  QTableView* table = view->table();
  QRect ask = table->visualRect(view->model()->index(0, QuotesBoard::kAskColumn));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, ask.center());
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, ask.center());
  // The double-click on the ask cell opens exactly one order, at the latest quote's ask of 480.54.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].price, "480.54");
  EXPECT_EQ(opened[0].buySell, "0");

  // A dragged column order is what the layout file gets when the board goes.
  table->horizontalHeader()->moveSection(QuotesBoard::kAskColumn, QuotesBoard::kLastColumn);
  // Deleting the view runs the destructor that writes the current layout to the store read back
  // below.
  delete view;
  auto layout = QuotesBoard::ReadLayout(shell::QueryLayoutStore());
  EXPECT_EQ(layout.order[1], QuotesBoard::kAskColumn);
}

// A burst of ticks between two frames of the screen: the table takes every
// one as it comes, the board draws once, on the next frame, with the last.
TEST_F(QuotesUiTest, TicksBetweenFramesDrawOnceWithTheLastWhileTheTableTakesEach) {
  shell::QueryLayoutStore() = shell::DefaultQueryLayout();
  // Two contracts for the board; the row count is checked once RegisterBoard is answered below.
  SetBoard({"au2706", "cu2702"});
  QuoteSide side(true);
  auto* view = new QuotesBoardView(side.board(), {});
  QuotesBoardModel* model = view->model();
  // The quote side is wired to the model by hand. A rebuild resets the model, a tick arms the
  // frame, and the frame pulls the side's accumulated changes.
  side.boardRebuilt = [model](const std::vector<std::string>& rows) { model->Rebuild(rows); };
  model->SetFrameFlush([&side] { return side.FlushBoard(); });
  side.boardTicked = [model] { model->Ticked(); };
  view->show();
  fake_.Script({{0, "A|||Y|"}});
  side.table().RegisterBoard();
  ASSERT_EQ(model->rowCount(), 2);
  // A 60 Hz screen gives 16 ms, and the bound of 17 holds for any rate above about 55.6 Hz.
  EXPECT_LE(model->frameIntervalMs(), 17);

  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  // Fifty ticks on au2706, with last prices 481.00 through 530.00 and volumes 1 through 50; each
  // one lands in the quote table at once.
  for (int tick = 1; tick <= 50; ++tick) {
    std::string last = std::to_string(480 + tick) + ".00";
    side.OnPushedRecord(QuotePushRecord("SHFE", "au2706", last, "480.50", "480.54", std::to_string(tick)));
    ASSERT_EQ(side.table().Find("SHFE", "au2706")->f[QuoteInfo::kLastPrice], last) << "every tick is in the table";
  }
  side.OnPushedRecord(QuotePushRecord("SHFE", "cu2702", "68010", "68000", "68020"));
  // No event loop has run since the first tick, so the single-shot frame timer is still pending
  // and no dataChanged has been emitted.
  EXPECT_TRUE(model->FramePending());
  EXPECT_EQ(changed.size(), 0) << "nothing is drawn between two frames";
  // The event loop runs until the timer fires, and that one frame flushes both rows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->FramePending(); }, 1000));
  EXPECT_EQ(changed.size(), 2) << "one redraw per row";
  // The frame shows only the last of the fifty ticks: 480 + 50 gives 530.00, with volume 50.
  EXPECT_EQ(model->index(0, QuotesBoard::kLastColumn).data().toString(), "530.00");
  EXPECT_EQ(model->index(0, QuotesBoard::kVolumeColumn).data().toString(), "50");
  EXPECT_EQ(model->index(1, QuotesBoard::kLastColumn).data().toString(), "68010");
  // A tick that changes nothing on screen draws nothing.
  side.OnPushedRecord(QuotePushRecord("SHFE", "cu2702", "68010", "68000", "68020"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->FramePending(); }, 1000));
  // Still two, because the flush found no cell that differs from what is shown.
  EXPECT_EQ(changed.size(), 2);
  delete view;
}

TEST_F(QuotesUiTest, PanelKeysFollowTheRulesAndTheQuoteAreaRefreshes) {
  QuoteTable quotes;
  QuickOrderPanelView view(quotes, {});
  view.show();
  fake_.Script({{0, "A|||Y|"}});
  view.contractBox()->setFocus();
  QTest::keyClicks(view.contractBox()->lineEdit(), "au2706");
  EXPECT_EQ(view.panel().contract(), "au2706");
  // A whole contract code moves the focus on to the buy/sell box.
  EXPECT_EQ(view.panel().focus(), QuickOrderPanel::kBuySell);
  QTest::keyClick(view.buySellBox(), Qt::Key_3);
  // The key 3 on the buy/sell box picks the entry stored as "1".
  EXPECT_EQ(view.panel().buySell(), "1");
  EXPECT_EQ(view.buySellBox()->currentText(), QString::fromUtf8("3.卖"));
  quotes.OnQuotePush(QuotePushRecord("SHFE", "au2706", "480.5", "480.5", "480.54"));
  view.RefreshQuote();
  // The pushed bid "480.5" is shown formatted to two decimals.
  EXPECT_EQ(view.quoteLabel(QuoteArea::kBid)->text(), QString::fromUtf8("买价:480.50"));
  EXPECT_EQ(view.quoteLabel(QuoteArea::kLast)->text(), "480.50");
  // Down from "开平" goes to the price (price first by default).
  QTest::keyClick(view.openCloseBox(), Qt::Key_Tab);
  EXPECT_EQ(view.panel().focus(), QuickOrderPanel::kPrice);
}

// Contracts whose codes share their first letters.
void SharedLetterContracts() {
  using testing_support::Contract;
  // Two exchanges with two contracts each; the codes within each pair share their leading
  // characters.
  ContractTable() = {Contract("DCE", "m2701", "", "1"), Contract("DCE", "m2709", "", "1"),
                     Contract("SHFE", "cu2612", "", "10"), Contract("SHFE", "cu2703", "", "10")};
  shell::ShortcutKeyStore() = shell::DefaultShortcutKeys();
  // Shortcut entry 3 is set to cu2612, so typing "3" in the contract box resolves to that
  // contract, as the last typed-code case expects.
  shell::ShortcutKeyStore()[3].shortcut = "cu2612";
}

// The 5011 requests sent so far: contract, buy/sell, lots, price.
std::vector<std::array<std::string, 4>> PlacedOrders(FakeMiddleware& fake) {
  std::vector<std::array<std::string, 4>> out;
  // Only place-order calls are kept, in the order the fake received them.
  for (const auto& c : fake.Calls())
    if (c.functionNo == kFnPlaceOrder)
      out.push_back({GetField(c.request, 10), GetField(c.request, 11), GetField(c.request, 14), GetField(c.request, 15)});
  return out;
}

// Until the order's reply is in and the link free again.
void WaitForTheReply(QuickOrderPanelView& view) {
  std::string busy;
  // Polls every 10 ms for at most 500 rounds, about 5 seconds, until the link is no longer busy
  // and sending is enabled again. On timeout it simply returns, and the caller's checks report the
  // failure.
  for (int i = 0; i < 500 && (IsLinkBusy(busy) || !view.panel().sendEnabled()); ++i) QTest::qWait(10);
  // One more pass delivers events queued while the reply was handled before the caller checks.
  QApplication::processEvents();
}

TEST_F(QuotesUiTest, PanelTypedCodesGiveExactlyThatContractSideLotsAndPrice) {
  using testing_support::PressKey;
  using testing_support::TypeKeys;
  SharedLetterContracts();
  shell::AppSettings().JGFirst = 0;  // contract, 买卖, 开平, lots, price
  // With WTXDUseCtrl set to 1, the test sends with Ctrl+Return, while plain Return only moves the
  // focus on.
  shell::AppSettings().WTXDUseCtrl = 1;
  struct Case {
    const char* keys;  // the contract box, then whatever has the focus
    const char* contract;
    const char* side;  // the key typed on "买卖"
    const char* lots;
    const char* price;
  } cases[] = {
      {"m2709", "m2709", "3", "7", "3150"},
      {"cu2703", "cu2703", "1", "12", "70010"},
      {"CU2612", "cu2612", "3", "2", "69990"},
      {"3", "cu2612", "1", "5", "70020"},
  };
  QuoteTable quotes;
  QuickOrderPanelView view(quotes, {});
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  size_t placed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Each case starts from a cleared panel redrawn to match, with the focus back in the contract
    // box.
    view.panel().Clear();
    view.Refresh();
    view.contractBox()->setFocus();
    fake_.Script({{0, "A|||Y|"}, {0, "A|||Y|"}});  // the order quote's registrations (the last one's undone)
    // Uppercase "CU2612" is expected to land on the lower-case code, and "3" on the shortcut's
    // contract.
    TypeKeys(QString::fromLatin1(c.keys));
    EXPECT_EQ(view.contractBox()->currentText(), QString::fromLatin1(c.contract));
    EXPECT_TRUE(view.buySellBox()->hasFocus()) << "a whole code moves on to 买卖";
    TypeKeys(QString::fromLatin1(c.side));
    // Two Returns step past the buy/sell and open/close boxes to the lots box.
    PressKey(Qt::Key_Return);
    PressKey(Qt::Key_Return);
    EXPECT_TRUE(view.lotsEdit()->hasFocus());
    TypeKeys(QString::fromLatin1(c.lots));
    PressKey(Qt::Key_Return);
    EXPECT_TRUE(view.priceEdit()->hasFocus());
    TypeKeys(QString::fromLatin1(c.price));
    EXPECT_EQ(view.panel().contract(), c.contract);
    EXPECT_EQ(view.panel().lots(), c.lots);
    EXPECT_EQ(view.panel().price(), c.price);
    fake_.Script({{0, "A|||Y|0000123|"}});
    // The fake's next answer, carrying an order number, is scripted before the send.
    PressKey(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(view.sendButton()->isEnabled()) << "waiting for the reply";
    WaitForTheReply(view);
    auto sent = PlacedOrders(fake_);
    // Exactly one new request per case, so each send places a single order.
    ASSERT_EQ(sent.size(), ++placed);
    // The side key maps to the request's buy/sell field: "1" gives "0" and "3" gives "1". For
    // example, the cu2703 case sends {"cu2703", "0", "12", "70010"}.
    EXPECT_EQ(sent.back(), (std::array<std::string, 4>{c.contract, std::string(c.side) == "1" ? "0" : "1", c.lots, c.price}));
  }
}

TEST_F(QuotesUiTest, PanelUnknownCodeStaysChosenEntryLoadsHeldKeySendsOnce) {
  using testing_support::PickFromDropDown;
  using testing_support::PressKey;
  using testing_support::TypeKeys;
  SharedLetterContracts();
  QuoteTable quotes;
  QuickOrderPanelView view(quotes, {});
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.contractBox()->setFocus();
  // m2799 matches none of the loaded contracts.
  TypeKeys("m2799");
  EXPECT_EQ(view.contractBox()->currentText(), "m2799");
  EXPECT_TRUE(view.contractBox()->hasFocus());
  // Return on an unknown code raises the prompt instead of moving on.
  PressKey(Qt::Key_Return);
  ASSERT_FALSE(prompts_.shown.empty());
  EXPECT_EQ(prompts_.shown.back().text, GBK("输入的合约不存在"));
  EXPECT_TRUE(view.contractBox()->hasFocus()) << "nothing moves on";

  fake_.Script({{0, "A|||Y|"}});
  // Choosing from the drop-down uses the one scripted registration reply and moves the focus on,
  // as a typed code does.
  ASSERT_TRUE(PickFromDropDown(view.contractBox(), "m2709"));
  EXPECT_EQ(view.panel().contract(), "m2709");
  EXPECT_TRUE(view.buySellBox()->hasFocus());

  // A held Ctrl+Enter: one order, and none while it waits for its reply.
  shell::AppSettings().WTXDUseCtrl = 1;
  view.panel().SetLots("1");
  view.panel().SetPrice("3150");
  view.Refresh();
  view.lotsEdit()->setFocus();
  fake_.Script({{0, "A|||Y|0000123|"}});
  QTest::keyPress(view.lotsEdit(), Qt::Key_Return, Qt::ControlModifier);
  for (int i = 0; i < 3; ++i) {
    // Three auto-repeat presses, set by the last constructor argument, arrive while the first send
    // is outstanding.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier, QString(), true);
    QApplication::sendEvent(view.lotsEdit(), &repeat);
  }
  QTest::keyRelease(view.lotsEdit(), Qt::Key_Return, Qt::ControlModifier);
  WaitForTheReply(view);
  // The repeats placed nothing: one order in all, and sending is enabled again after its reply.
  EXPECT_EQ(PlacedOrders(fake_).size(), 1u);
  EXPECT_TRUE(view.sendButton()->isEnabled());
}

TEST_F(QuotesUiTest, PanelAReplyLeavesTheFocusWhereTheMousePutIt) {
  QuoteTable quotes;
  QuickOrderPanelView view(quotes, {});
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  shell::AppSettings().WTHint = 1;
  fake_.Script({{0, "A|||Y|"}});
  // Opening the contract directly uses the one scripted registration reply.
  view.panel().OpenContract("au2706");
  view.panel().SetLots("1");
  view.panel().SetPrice("480");
  view.Refresh();
  view.sendButton()->setFocus();
  // The send goes out; before its reply the trader clicks into the price box.
  fake_.Script({{0, "A|||Y|0000123|"}});
  // Return on the focused send button sends, and sending stays disabled until the reply arrives.
  QTest::keyClick(view.sendButton(), Qt::Key_Return);
  EXPECT_FALSE(view.sendButton()->isEnabled());
  // The click moves the focus while the reply is still outstanding.
  QTest::mouseClick(view.priceEdit(), Qt::LeftButton);
  ASSERT_TRUE(view.priceEdit()->hasFocus());
  WaitForTheReply(view);
  EXPECT_TRUE(view.sendButton()->isEnabled());
  EXPECT_TRUE(view.priceEdit()->hasFocus()) << "the reply left the focus where the mouse put it";
}

TEST_F(QuotesUiTest, PanelFitsTheUpperAreaAtTheDefaultWindowSize) {
  // The trading view fills the main window inside its 4-pixel margins; the
  // panel gets the upper area beside the toggle buttons.
  const shell::Settings defaults;
  TradingView trading(FeatureSet{}, shell::AppSettings());
  // The window's default size less 8 pixels on each axis, one 4-pixel margin on either side.
  const views::Rect upper = trading.LayOut(defaults.WindowWidth - 8, defaults.WindowHeight - 8).upper;
  QuoteTable quotes;
  fake_.Script({{0, "A|||Y|"}});
  quotes.RegisterOrderQuote("SHFE", "au2706");
  // Long texts as they come: a name, prices with decimals, volumes.
  quotes.OnQuotePush(QuotePushRecord("SHFE", "au2706", "480.52", "480.50", "480.54", "123456"));
  // Both JGFirst values, 0 and 1, give a different field order, and each must fit.
  for (int jg : {0, 1}) {
    shell::AppSettings().JGFirst = jg;
    QuickOrderPanelView view(quotes, {});
    view.panel().OpenClose("au2706", "0", "0", "0", "100", "480.54", {"TC2", "S1", "SHFE", false});
    view.Refresh();
    view.RefreshQuote();
    // The panel's minimum size must already fit the area before it is resized to it.
    EXPECT_LE(view.minimumSizeHint().width(), upper.width) << jg;
    EXPECT_LE(view.minimumSizeHint().height(), upper.height) << jg;
    view.resize(upper.width, upper.height);
    view.show();
    QApplication::processEvents();
    // Every control lies inside the area, none squeezed below its own minimum.
    for (QWidget* w : view.findChildren<QWidget*>()) {
      // Hidden widgets and separate windows such as popups are skipped, so only the controls laid
      // out on the panel are checked.
      if (!w->isVisibleTo(&view) || w->isWindow()) continue;
      const QRect r(w->mapTo(&view, QPoint(0, 0)), w->size());
      EXPECT_TRUE(view.rect().contains(r)) << jg << " " << w->metaObject()->className();
      EXPECT_GE(w->width(), w->minimumSizeHint().width()) << jg << " " << w->metaObject()->className();
    }
  }
}

TEST_F(QuotesUiTest, BoardMenuOffersOnlyWhatIsBound) {
  QuotesBoard board;
  QuotesBoardView bare(board, {});
  // With no callbacks bound, only the first entry remains, both on a row and on empty space.
  EXPECT_EQ(bare.MenuEntriesShown(true), std::vector<std::string>{GBK("下单")});
  EXPECT_EQ(bare.MenuEntriesShown(false), std::vector<std::string>{GBK("下单")});
  QuotesBoardView::Callbacks bound;
  std::vector<std::string> removed;
  bound.settings = [](const std::string&) {};
  bound.remove = [&](const std::string& contract) { removed.push_back(contract); };
  QuotesBoardView full(board, bound);
  full.model()->Rebuild({"au2706", "cu2702"});
  EXPECT_EQ(full.MenuEntriesShown(true), (std::vector<std::string>{GBK("下单"), GBK("设置"), GBK("删除")}));
  EXPECT_EQ(full.MenuEntriesShown(false), (std::vector<std::string>{GBK("下单"), GBK("增加")}));
  // Row 1 of the rebuilt board is cu2702, the contract the remove callback receives.
  full.ChooseMenu(1, GBK("删除"));
  EXPECT_EQ(removed, std::vector<std::string>{"cu2702"}) << "the chosen row's contract";
}

}  // namespace
}  // namespace vk
