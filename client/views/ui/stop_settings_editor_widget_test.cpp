// The custom contract editor with stop settings on Qt's offscreen platform:
// what the controls show for the selected entry, what typing, the spins,
// the radio buttons and "确认" write into the custom contract list, and
// which edits tell the trading view.
#include "client/views/ui/stop_settings_editor_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "client/requests/trading_records.h"
#include "client/shell/local_files.h"
#include "client/views/page_hooks.h"
#include "platform/prompts.h"

namespace vk {
namespace {

using Entry = shell::CustomContractInfo;

class StopSettingsEditorWidgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "stop_settings_editor_ui_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override {
    SetPrompts(&prompts_);
    ContractTable().clear();
    for (auto [code, tick] : {std::pair{"cu2702", "10"}, {"m2705", "1"}, {"au2706", "0.02"}}) {
      ContractInfo c;
      c.f[ContractInfo::kContract] = code;
      c.f[ContractInfo::kPriceTick] = tick;
      ContractTable().push_back(c);
    }
    // cu2702 closes at a limit 3 ticks beyond the trigger; m2705 has no stop settings.
    shell::CustomContractList() = {Entry{"cu2702", "2", "1", "3", "20", "50"}, Entry{"m2705", "", "D", "", "", ""}};
    views::PageHooks().customContractsChanged = [this] { ++notices_; };
  }
  void TearDown() override {
    views::PageHooks().customContractsChanged = nullptr;
    SetPrompts(nullptr);
    shell::CustomContractList().clear();
    ContractTable().clear();
  }
  static void ClickRow(StopSettingsEditorWidget& w, int row) {
    QTreeView* list = w.list();
    QRect r = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }
  // The spin button beside a spread edit.
  static QToolButton* Spin(QLineEdit* edit, Qt::ArrowType arrow) {
    for (QToolButton* b : edit->parentWidget()->findChildren<QToolButton*>())
      if (b->arrowType() == arrow) return b;
    return nullptr;
  }
  // A check box or radio button pressed from the keyboard.
  static void Press(QAbstractButton* b) {
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
  }
  static void Retype(QLineEdit* edit, const char* text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  static inline QApplication* app_ = nullptr;
  RecordingPrompts prompts_;
  int notices_ = 0;
};

TEST_F(StopSettingsEditorWidgetTest, TheControlsShowTheEntryAndWhatIsTypedReachesTheList) {
  StopSettingsEditorWidget w;
  w.resize(760, 320);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.Sync();  // the focus rule now that the window is active
  // The first entry: stops on, limit with its ticks and their money.
  EXPECT_EQ(w.codeLabel()->text(), "cu2702");
  EXPECT_TRUE(w.enabledBox()->isChecked());
  EXPECT_TRUE(w.limitButton()->isChecked());
  EXPECT_EQ(w.ticksEdit()->text(), "3");
  EXPECT_TRUE(w.ticksEdit()->isEnabled());
  EXPECT_EQ(w.moneyLabel()->text(), QString::fromUtf8("（30元）"));
  EXPECT_TRUE(w.stopLossSpreadEdit()->hasFocus());

  // An entry without stop settings: everything stop-related off, focus to the lots.
  ClickRow(w, 1);
  EXPECT_EQ(w.codeLabel()->text(), "m2705");
  EXPECT_FALSE(w.enabledBox()->isChecked());
  EXPECT_FALSE(w.stopLossSpreadEdit()->isEnabled());
  EXPECT_TRUE(w.marketButton()->isChecked());
  EXPECT_FALSE(w.ticksEdit()->isEnabled());
  EXPECT_TRUE(w.lotsEdit()->hasFocus());

  // Turned on and filled in; a spin steps from what was typed, not from
  // what was shown before.
  Press(w.enabledBox());
  ASSERT_TRUE(w.stopLossSpreadEdit()->isEnabled());
  Retype(w.lotsEdit(), "5");
  Retype(w.stopLossSpreadEdit(), "3");
  QTest::mouseClick(Spin(w.stopLossSpreadEdit(), Qt::UpArrow), Qt::LeftButton);
  EXPECT_EQ(w.stopLossSpreadEdit()->text(), "4");
  EXPECT_EQ(w.lotsEdit()->text(), "5") << "a spin keeps the other typed values";
  Press(w.limitButton());
  ASSERT_TRUE(w.ticksEdit()->isEnabled());
  EXPECT_TRUE(w.ticksEdit()->hasFocus());
  QTest::keyClicks(w.ticksEdit(), "12");
  EXPECT_EQ(w.moneyLabel()->text(), QString::fromUtf8("（12元）"));
  QTest::mouseClick(w.confirmButton(), Qt::LeftButton);
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(shell::CustomContractList()[1], (Entry{"m2705", "5", "1", "12", "4", ""}));
  EXPECT_EQ(w.editor().rows().cell(1, 1), "5") << "the row is written again";
  EXPECT_EQ(notices_, 0) << "a confirmed entry does not rebuild the board";

  // Turned off again: "确认" clears the stop settings.
  Press(w.enabledBox());
  QTest::mouseClick(w.confirmButton(), Qt::LeftButton);
  EXPECT_EQ(shell::CustomContractList()[1], (Entry{"m2705", "5", "D", "", "", ""}));
}

TEST_F(StopSettingsEditorWidgetTest, AddingAndMovingTellTheTradingView) {
  StopSettingsEditorWidget w;
  w.resize(760, 320);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_EQ(w.listBox()->count(), 1);
  QListWidgetItem* gold = w.listBox()->item(0);
  ASSERT_EQ(gold->text(), "au2706");
  QRect r = w.listBox()->visualItemRect(gold);
  QTest::mouseClick(w.listBox()->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(w.listBox()->viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_EQ(shell::CustomContractList().size(), 3u);
  EXPECT_EQ(shell::CustomContractList()[2].contract, "au2706");
  EXPECT_EQ(w.listBox()->count(), 0);
  EXPECT_EQ(w.codeLabel()->text(), "au2706") << "the new entry is shown";
  EXPECT_EQ(notices_, 1);

  QTest::mouseClick(w.upButton(), Qt::LeftButton);
  EXPECT_EQ(shell::CustomContractList()[1].contract, "au2706");
  EXPECT_EQ(w.list()->currentIndex().row(), 1) << "the moved entry stays selected";
  EXPECT_EQ(notices_, 2);
  QTest::mouseClick(w.downButton(), Qt::LeftButton);
  QTest::mouseClick(w.downButton(), Qt::LeftButton);  // already last: nothing
  EXPECT_EQ(shell::CustomContractList()[2].contract, "au2706");
  EXPECT_EQ(notices_, 3);
}

}  // namespace
}  // namespace vk
