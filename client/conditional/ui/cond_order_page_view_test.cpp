// The conditional-order page on Qt's offscreen platform: its list with the
// layout memory, the page chain through the page hooks, and the ticket
// bound to the rules from the keyboard (Enter moves on, Escape swallowed,
// Up/Down step, the contract box loads the contract).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

#include "client/conditional/ui/cond_order_page_view.h"
#include "client/link/request_worker.h"
#include "client/link/ui/qt_text.h"
#include "client/orders/ui/keyboard_test_support.h"
#include "client/requests/session.h"
#include "client/shell/settings.h"
#include "client/views/page_hooks.h"
#include "platform/gbk.h"

namespace vk {
namespace {

using C = CondOrderInfo;

CondOrderInfo Cond(const char* no, const char* state) {
  CondOrderInfo c;
  c.f[C::kCondOrderNo] = no;
  c.f[C::kCondState] = state;
  c.f[C::kContract] = "m2705";
  c.f[C::kExchange] = "DCE";
  c.f[C::kSeat] = "S2";
  c.f[C::kTradeCode] = "TD1";
  c.f[C::kBuySell] = "1";
  c.f[C::kOpenClose] = "0";
  c.f[C::kHedgeFlag] = "0";
  c.f[C::kPrice] = "3150";
  c.f[C::kQuantity] = "2";
  c.f[C::kTriggerBelow] = "3100";
  return c;
}

class CondOrderPageUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    views::PageHooks() = {};
    ContractInfo meal;
    meal.f[ContractInfo::kExchange] = "DCE";
    meal.f[ContractInfo::kContract] = "m2705";
    meal.f[ContractInfo::kContractName] = GBK("豆粕2705");
    meal.f[ContractInfo::kSeat] = "S2";
    meal.f[ContractInfo::kPriceTick] = "1";
    ContractTable() = {meal};
    TradeCodeTable() = {{"TD1", "S2", "DCE", true}};
    shell::CustomContractList().clear();
    shell::AppSettings().SDCKKKP = 1;  // no quantity query: nothing goes to the link
    std::lock_guard lock(CondOrderListMutex());
    CondOrderList() = {Cond("1", "1"), Cond("2", "d"), Cond("3", "0")};
  }
  void TearDown() override { views::PageHooks() = {}; }
  shell::QueryLayout memory_ = shell::DefaultQueryLayout();
};

TEST_F(CondOrderPageUiTest, ListLayoutAndThePageChain) {
  const auto section = shell::kQueryLayoutSections[shell::kCondOrdersList];
  memory_[static_cast<size_t>(section.widthsAt)] = 90;       // column 0
  memory_[static_cast<size_t>(section.widthsAt + 18)] = 70;  // a hidden column never takes its width
  int stopChains = 0;
  views::PageHooks().loadStopOrdersOnce = [&] { ++stopChains; };
  {
    CondOrderPageView view(nullptr, true, nullptr, &memory_);
    view.resize(1000, 460);
    QTreeView* list = view.listView()->list();
    ASSERT_EQ(list->model()->columnCount(), 20);
    EXPECT_EQ(list->header()->sectionSize(0), 90);
    EXPECT_EQ(list->header()->sectionSize(18), 0);
    EXPECT_EQ(view.listView()->helpButton()->text(), QString::fromUtf8("说明"));

    // The list query completes: the stop page is asked, and its refresh
    // request (through the page hooks) fills the list.
    RequestSlot done{};
    done.callerTag = kCondQuery;
    view.window()->Send(kWmRequestDone, 0, reinterpret_cast<intptr_t>(&done));
    EXPECT_EQ(stopChains, 1);
    EXPECT_EQ(list->model()->rowCount(), 0);
    ASSERT_TRUE(views::PageHooks().refreshCondOrders);
    views::PageHooks().refreshCondOrders();
    QApplication::processEvents();
    EXPECT_EQ(list->model()->rowCount(), 2) << "the deleted order is hidden";
    view.deletedBox()->click();
    EXPECT_EQ(list->model()->rowCount(), 3);
    list->header()->resizeSection(4, 120);
  }
  EXPECT_FALSE(views::PageHooks().refreshCondOrders) << "the page takes its hook away";
  EXPECT_EQ(memory_[static_cast<size_t>(section.widthsAt + 4)], 120) << "widths written back";
}

TEST_F(CondOrderPageUiTest, TheTicketFromTheKeyboard) {
  CondOrderPageView view(nullptr, false, nullptr, &memory_);
  view.resize(1000, 460);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

  // Side radios and the comparison label.
  EXPECT_EQ(view.comparisonLabel()->text(), QString::fromUtf8("大于等于"));
  view.sideButton(CondOrderPage::kSell)->click();
  EXPECT_EQ(view.comparisonLabel()->text(), QString::fromUtf8("小于等于"));
  EXPECT_TRUE(view.sideButton(CondOrderPage::kBuy)->styleSheet().contains(QStringLiteral("red")));

  // Typing a contract in the other case: the code, the trading code, the
  // name, and the focus in the quantity box.
  view.contractBox()->setFocus();
  QTest::keyClicks(view.contractBox()->lineEdit(), QStringLiteral("M2705"));
  EXPECT_EQ(view.contractBox()->currentText(), QStringLiteral("m2705"));
  EXPECT_TRUE(view.quantityBox()->hasFocus());
  EXPECT_EQ(view.codeBox()->currentText(), QStringLiteral("S2  |TD1     |DCE|"));
  EXPECT_EQ(view.nameLabel()->text(), QString::fromUtf8("豆粕2705"));

  // Up/Down step, Enter moves on, Escape is swallowed.
  QTest::keyClick(view.quantityBox(), Qt::Key_Up);
  QTest::keyClick(view.quantityBox(), Qt::Key_Up);
  QTest::keyClick(view.quantityBox(), Qt::Key_Down);
  EXPECT_EQ(view.quantityBox()->text(), QStringLiteral("1"));
  QTest::keyClick(view.quantityBox(), Qt::Key_Return);
  EXPECT_TRUE(view.priceBox()->hasFocus());
  QTest::keyClicks(view.priceBox(), QStringLiteral("3150"));
  QTest::keyClick(view.priceBox(), Qt::Key_Down);
  EXPECT_EQ(view.priceBox()->text(), QStringLiteral("3149"));
  EXPECT_EQ(view.page().price(), "3149");
  QTest::keyClick(view.priceBox(), Qt::Key_Escape);
  EXPECT_TRUE(view.isVisible());
  EXPECT_TRUE(view.priceBox()->hasFocus());

  // Enter on "清空" clears and goes back to the contract box.
  view.clearButton()->setFocus();
  QTest::keyClick(view.clearButton(), Qt::Key_Return);
  EXPECT_EQ(view.priceBox()->text(), QString());
  EXPECT_TRUE(view.contractBox()->hasFocus() || view.contractBox()->lineEdit()->hasFocus());

  // A double-click loads an order and locks side, contract and code.
  view.page().Fill();
  view.page().DoubleClick(0);
  view.Show();
  EXPECT_EQ(view.numberLabel()->text(), QStringLiteral("1"));
  EXPECT_FALSE(view.contractBox()->isEnabled());
  EXPECT_FALSE(view.codeBox()->isEnabled());
  EXPECT_FALSE(view.sideButton(CondOrderPage::kBuy)->isEnabled());
  EXPECT_EQ(view.triggerBox()->text(), QStringLiteral("3100"));
  EXPECT_EQ(view.comparisonLabel()->text(), QString::fromUtf8("小于等于"));
}

// Order numbers and contract names come from the broker: a text that looks
// like markup is shown as it is, on every label of the page.
TEST_F(CondOrderPageUiTest, BrokerTextsShowAsPlainText) {
  ContractTable()[0].f[ContractInfo::kContractName] = GBK("<b>豆粕</b><img src=x>");
  {
    std::lock_guard lock(CondOrderListMutex());
    CondOrderList()[0].f[C::kCondOrderNo] = "<i>1</i>";
  }
  CondOrderPageView view(nullptr, false, nullptr, &memory_);
  view.show();
  view.contractBox()->setFocus();
  QTest::keyClicks(view.contractBox()->lineEdit(), QStringLiteral("m2705"));
  EXPECT_EQ(view.nameLabel()->text(), QString::fromUtf8("<b>豆粕</b><img src=x>"));
  view.page().Fill();
  view.page().DoubleClick(0);
  view.Show();
  EXPECT_EQ(view.numberLabel()->text(), QStringLiteral("<i>1</i>"));
  const auto labels = view.findChildren<QLabel*>();
  ASSERT_GE(labels.size(), 3);
  for (QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST_F(CondOrderPageUiTest, TypedCodesGiveExactlyThatContract) {
  using testing_support::PickFromDropDown;
  using testing_support::PressKey;
  using testing_support::TypeKeys;
  // Codes sharing their first letters; a shortcut key for a whole contract.
  ContractInfo c;
  c.f[ContractInfo::kExchange] = "DCE";
  c.f[ContractInfo::kSeat] = "S2";
  c.f[ContractInfo::kPriceTick] = "1";
  std::vector<ContractInfo> table;
  for (const char* code : {"m2701", "m2709", "m2711"}) {
    c.f[ContractInfo::kContract] = code;
    table.push_back(c);
  }
  ContractTable() = table;
  shell::ShortcutKeyStore() = shell::DefaultShortcutKeys();
  shell::ShortcutKeyStore()[3].shortcut = "m2711";
  CondOrderPageView view(nullptr, false, nullptr, &memory_);
  view.resize(1000, 460);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  struct Case {
    const char* keys;
    const char* contract;
  } cases[] = {{"m2709", "m2709"}, {"M2701", "m2701"}, {"3", "m2711"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keys);
    view.clearButton()->setFocus();
    PressKey(Qt::Key_Return);  // "清空": back to an empty contract box
    ASSERT_TRUE(view.contractBox()->hasFocus());
    TypeKeys(QString::fromLatin1(k.keys));
    EXPECT_EQ(view.contractBox()->currentText(), QString::fromLatin1(k.contract));
    ASSERT_TRUE(view.quantityBox()->hasFocus()) << "a whole code moves on";
    TypeKeys("2");
    PressKey(Qt::Key_Return);
    TypeKeys("3150");
    EXPECT_EQ(view.page().contractText(), k.contract);
    EXPECT_EQ(view.page().quantity(), "2");
    EXPECT_EQ(view.page().price(), "3150");
    EXPECT_EQ(view.codeBox()->currentText(), QStringLiteral("S2  |TD1     |DCE|"));
  }
  // Not a contract: it stays, and so does the focus.
  view.clearButton()->setFocus();
  PressKey(Qt::Key_Return);
  TypeKeys("m2799");
  EXPECT_EQ(view.contractBox()->currentText(), "m2799");
  EXPECT_TRUE(view.contractBox()->hasFocus());
  // Chosen from the list.
  ASSERT_TRUE(PickFromDropDown(view.contractBox(), "m2709"));
  EXPECT_EQ(view.page().contractText(), "m2709");
  EXPECT_TRUE(view.quantityBox()->hasFocus()) << "the Enter that took the entry moved nothing on";
  EXPECT_EQ(view.codeBox()->count(), 1);
}

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
