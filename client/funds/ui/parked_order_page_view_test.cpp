// The parked-order page's widgets: columns and their layout memory, the row
// check boxes, the price/quantity rows by JGFirst, the keyboard of the left
// group, and a double click and a send reaching the plain page and coming
// back (the rules themselves are tested on the plain class).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "client/funds/ui/parked_order_page_view.h"
#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/link/ui/qt_text.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "protocol/layouts.h"

namespace vk {
namespace {

using P = ParkedOrderInfo;

// Only the order number and the sent flag vary between rows. With SetUp's flags, order 12 is sent,
// so after Refresh the visible rows are 11 and 13 until the show-sent box is ticked.
ParkedOrderInfo Parked(const std::string& no, const std::string& sent) {
  ParkedOrderInfo p;
  p.f[P::kParkedOrderNo] = no;
  p.f[P::kSeat] = "0168";
  p.f[P::kTradeCode] = "81010001";
  p.f[P::kContract] = "cu2702";
  p.f[P::kBuySellText] = GBK("买");
  p.f[P::kOpenCloseText] = GBK("开仓");
  p.f[P::kHedgeText] = GBK("投机");
  p.f[P::kQuantity] = "2";
  p.f[P::kPrice] = "70500";
  p.f[P::kSentFlag] = sent;
  return p;
}

class ParkedOrderViewTest : public ::testing::Test {
 protected:
  // QApplication keeps references to argc and argv, so they are static. The request worker thread
  // runs the sends and is stopped before the application is deleted.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "parked_order_page_ui_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    StartRequestWorkerThread();
  }
  static void TearDownTestSuite() {
    StopRequestWorker();
    delete app_;
    app_ = nullptr;
  }
  static inline QApplication* app_ = nullptr;
  // Login values, prompts, settings and the parked list are all reset for each test, so a JGFirst
  // set in one test cannot leak into the next.
  void SetUp() override {
    SetLoginValues({"mac", "cid", "svelkora", "800", "pw"});
    SetPrompts(&prompts_);
    shell::AppSettings() = shell::Settings{};
    ParkedOrderList() = {Parked("11", "0"), Parked("12", "1"), Parked("13", "0")};
  }
  void TearDown() override { SetPrompts(nullptr); }
  // This polls up to 400 times at 5 ms until the batch is released and at least one send is
  // recorded. A last wait and processEvents then let the reply's message reach the view.
  void Settle() {
    for (int i = 0; i < 400; ++i) {
      QApplication::processEvents();
      if (!IsBatchHeld() && fake_.SendCount() > 0) break;
      QTest::qWait(5);
    }
    QTest::qWait(20);
    QApplication::processEvents();
  }
  // Column 0 by default, which is the only checkable column.
  QModelIndex Cell(ParkedOrderPageView& v, int row, int column = 0) { return v.model()->index(row, column); }

  // Both views in a test share memory_, so a second view reads the column layout the first one
  // stored.
  std::function<void(const std::string&, int)> alert_ = [](const std::string&, int) {};
  shell::QueryLayout memory_ = shell::DefaultQueryLayout();
  FakeMiddleware fake_;
  RecordingPrompts prompts_;
};

TEST_F(ParkedOrderViewTest, ColumnsChecksAndTheShowSentBox) {
  {
    ParkedOrderPageView view(nullptr, alert_, &memory_);
    view.resize(900, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QHeaderView* header = view.list()->header();
    // There are 15 columns, and 12 to 14 start hidden.
    ASSERT_EQ(view.model()->columnCount(), 15);
    EXPECT_EQ(view.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("预埋单号"));
    EXPECT_EQ(view.model()->headerData(11, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("发出状态"));
    EXPECT_EQ(header->sectionSize(1), 80);
    for (int c = 12; c < 15; ++c) EXPECT_TRUE(header->isSectionHidden(c)) << c;
    EXPECT_TRUE(header->sectionsMovable());
    EXPECT_FALSE(view.showSentBox()->isChecked());
    EXPECT_FALSE(view.helpButton()->isVisible());
    EXPECT_GT(view.list()->geometry().left(), view.group()->geometry().right()) << "the list right of the group";

    view.Refresh();
    // Order 12 carries sent flag "1" and is hidden until the show-sent box is ticked.
    ASSERT_EQ(view.model()->rowCount(), 2) << "the sent one hidden";
    view.showSentBox()->click();
    ASSERT_EQ(view.model()->rowCount(), 3);
    // Once the sent row is shown, row 1 is order 12 and its status column reads 已发.
    EXPECT_EQ(view.model()->data(Cell(view, 1, 11), Qt::DisplayRole).toString(), QString::fromUtf8("已发"));

    // A row's check box is the page's; "全选" ticks every row.
    EXPECT_TRUE(view.model()->flags(Cell(view, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(view.model()->flags(Cell(view, 0, 1)) & Qt::ItemIsUserCheckable);
    // A check written through the model must land in the page.
    ASSERT_TRUE(view.model()->setData(Cell(view, 2), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(view.page().Checked(2));
    EXPECT_FALSE(view.page().Checked(0));
    view.rightButton("全选")->click();
    EXPECT_EQ(view.model()->data(Cell(view, 0), Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    view.rightButton("全清")->click();
    EXPECT_FALSE(view.page().Checked(2));

    // A dragged column and a wider one are kept when the page goes.
    header->moveSection(header->visualIndex(1), 0);
    header->resizeSection(4, 90);
  }
  // The inner block ended, so the first view is gone. This one must read from memory_ that logical
  // column 1 is first and that section 4 is 90 px wide.
  ParkedOrderPageView again(nullptr, alert_, &memory_);
  EXPECT_EQ(again.list()->header()->logicalIndex(0), 1);
  EXPECT_EQ(again.list()->header()->sectionSize(4), 90);
}

TEST_F(ParkedOrderViewTest, PriceRowFollowsJGFirstAndTheKeysWalkTheGroup) {
  // With JGFirst 1 the price box is above the quantity box; with 0 it is below.
  for (int priceFirst : {1, 0}) {
    shell::AppSettings().JGFirst = priceFirst;
    ParkedOrderPageView view(nullptr, alert_, &memory_);
    view.resize(900, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.priceBox()->y() < view.quantityBox()->y(), priceFirst == 1);
  }
  ParkedOrderPageView view(nullptr, alert_, &memory_);
  view.resize(900, 400);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.Refresh();
  // A double click on the second row fills the group and focuses the price.
  QRect r = view.list()->visualRect(Cell(view, 1, 1));
  QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(view.list()->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(view.numberBox()->text(), QString("13"));
  EXPECT_EQ(view.openCloseBox()->text(), QString::fromUtf8("开仓"));
  EXPECT_EQ(view.openCloseBox()->palette().color(QPalette::Text), QColor(255, 0, 128));
  EXPECT_EQ(view.quantityBox()->text(), QString("2"));
  EXPECT_TRUE(view.priceBox()->hasFocus());

  // The walk goes price, then quantity on Return, then send on Down, and back up on Up.
  QTest::keyClick(view.priceBox(), Qt::Key_Return);
  EXPECT_TRUE(view.quantityBox()->hasFocus());
  QTest::keyClick(view.quantityBox(), Qt::Key_Down);
  EXPECT_TRUE(view.sendOneButton()->hasFocus());
  QTest::keyClick(view.sendOneButton(), Qt::Key_Up);
  EXPECT_TRUE(view.quantityBox()->hasFocus());
  QTest::keyClick(view.quantityBox(), Qt::Key_Up);
  EXPECT_TRUE(view.priceBox()->hasFocus());
  QTest::keyClick(view.priceBox(), Qt::Key_Tab);
  EXPECT_TRUE(view.priceBox()->hasFocus()) << "Tab is swallowed";

  // Enter on "发送" sends what the boxes hold.
  view.priceBox()->setText("70600");
  view.quantityBox()->setText("3");
  // A single scripted answer, which the test treats as a refusal, so Settle stops after exactly
  // one send.
  fake_.Script({{0, "A|||N|2001|" + GBK("可用资金不足") + "|"}});
  view.sendOneButton()->setFocus();
  QTest::keyClick(view.sendOneButton(), Qt::Key_Return);
  Settle();
  auto calls = fake_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // The request carries the edited box values, which shows that Enter on send runs Pull before
  // SendOne.
  EXPECT_EQ(GetField(calls[0].request, SendParkedOrderRequest::kPrice), "70600");
  EXPECT_EQ(GetField(calls[0].request, SendParkedOrderRequest::kQuantity), "3");
  EXPECT_EQ(view.priceBox()->text(), QString("70600")) << "a refusal keeps the boxes";
}

}  // namespace
}  // namespace vk
