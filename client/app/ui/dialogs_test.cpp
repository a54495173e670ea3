// The start-up's windows on the offscreen platform: QtPrompts, ProgressNote,
// the statement confirmation, the login information, the upgrade
// confirmation with its keys, and the waiting dialog of the busy wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <functional>

#include "client/app/note_windows.h"
#include "client/app/ui/progress_note.h"
#include "client/app/ui/qt_prompts.h"
#include "client/app/ui/startup_dialogs.h"
#include "client/app/ui/upgrade_dialogs.h"
#include "client/app/ui/wait_dialog.h"
#include "client/link/request_worker.h"
#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {
namespace {

// One QApplication serves the whole suite. Each test installs the fixture's RecordingPrompts, so a
// prompt a dialog raises is recorded in `shown` and answered from `answers` instead of opening a
// box.
class DialogsTest : public ::testing::Test {
 protected:
  // Qt permits one QApplication per process, so it is made once per suite. argc and argv are
  // static because QApplication keeps references to them for its whole life.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "app_dialogs_ui_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  // Prompts are installed per test and removed afterwards, so no later code keeps a pointer to
  // this fixture's prompts_.
  void SetUp() override { SetPrompts(&prompts_); }
  void TearDown() override { SetPrompts(nullptr); }

  // Runs `start` (which opens a modal window) and drives the first modal
  // window that appears with `drive`. A window still open after 20 s is
  // closed so a fault cannot hang the run.
  static void DriveModal(const std::function<void()>& start, const std::function<void(QWidget*)>& drive) {
    // Set once the first modal window has been handed to `drive`. The final check uses it to show
    // that `start` really opened one.
    bool driven = false;
    // start() blocks in the modal window's own event loop, and this 10 ms timer fires inside that
    // loop. Both timers are locals and only act while start() runs.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (driven || !w) return;
      // Set before driving and checked at the top, so a tick that arrives before stop() cannot
      // drive the window a second time.
      driven = true;
      poll.stop();
      // The window is activated and awaited so that key clicks sent by `drive` reach a window that
      // has focus.
      w->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(w));
      drive(w);
    });
    poll.start();
    QTimer guard;
    guard.setSingleShot(true);
    // Closing the active modal window ends start()'s event loop, so a test whose drive never
    // finishes the window still returns.
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    guard.start(20000);
    start();
    EXPECT_TRUE(driven);
  }

  // A key as the customer presses it: to the widget with the focus.
  static void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Keys go to the focused widget when it lies inside `window`, as a real key would (for example
    // to a focused button), and otherwise to the window itself.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == window ? focus : window, key, mods);
  }

  // The dialogs take the GBK(...) texts and show QStrings, so expected texts are built from this
  // source's UTF-8 literals.
  static QString Utf8(const char* text) { return QString::fromUtf8(text); }

  // An inline static member needs no definition outside the class, and the static suite functions
  // can own it.
  static inline QApplication* app_ = nullptr;
  RecordingPrompts prompts_;
};

// QtPrompts maps PromptButtons and PromptIcon onto a QMessageBox and its answer onto the kAnswer
// values. Three cases are covered: a Yes click, Return on an Ok box, and Escape on an OkCancel
// box.
TEST_F(DialogsTest, QtPromptsShowsTheBoxAsAsked) {
  QtPrompts prompts;
  int answer = 0;
  DriveModal([&] { answer = prompts.Show(GBK("真要退出网上交易系统？"), GBK("退出确认"), PromptButtons::YesNo,
                                         PromptIcon::Question); },
             [](QWidget* w) {
               auto* box = qobject_cast<QMessageBox*>(w);
               ASSERT_NE(box, nullptr);
               EXPECT_EQ(box->windowTitle(), Utf8("退出确认"));
               EXPECT_EQ(box->text(), Utf8("真要退出网上交易系统？"));
               EXPECT_EQ(box->icon(), QMessageBox::Question);
               EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
               // Yes is the default button, so Return on this box would answer Yes.
               EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
               EXPECT_EQ(box->button(QMessageBox::Yes)->text(), Utf8("是(&Y)"));
               EXPECT_EQ(box->button(QMessageBox::No)->text(), Utf8("否(&N)"));
               box->button(QMessageBox::Yes)->click();
             });
  EXPECT_EQ(answer, kAnswerYes);

  DriveModal([&] { answer = prompts.Show(GBK("查询结算单时，没有数据！"), GBK("系统信息"), PromptButtons::Ok,
                                         PromptIcon::Error); },
             [](QWidget* w) {
               auto* box = qobject_cast<QMessageBox*>(w);
               ASSERT_NE(box, nullptr);
               // PromptIcon::Error appears as the Critical icon.
               EXPECT_EQ(box->icon(), QMessageBox::Critical);
               EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
               // Return presses the default button, which is the only button, Ok.
               QTest::keyClick(box, Qt::Key_Return);
             });
  EXPECT_EQ(answer, kAnswerOk);

  DriveModal([&] { answer = prompts.Show("?", "t", PromptButtons::OkCancel, PromptIcon::Warning); },
             [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(answer, kAnswerCancel);
}

TEST_F(DialogsTest, ProgressNote) {
  ProgressNote note;
  // SetText on a note that was never opened changes only the text; it must not show the note.
  note.SetText(GBK("查询合约......"));
  EXPECT_FALSE(note.isVisible()) << "a closed note stays closed";

  // Open takes the text and a width. The 300 here gives the 300x52 size checked next.
  note.Open(GBK("正在登录......"), 300);
  EXPECT_TRUE(note.isVisible());
  EXPECT_EQ(note.size(), QSize(300, 52));
  EXPECT_TRUE(note.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(note.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(note.pictureButton()->geometry(), QRect(10, 10, 31, 31));
  EXPECT_EQ(note.pictureButton()->iconSize(), QSize(32, 32));
  EXPECT_EQ(note.textLabel()->pos(), QPoint(52, 20));
  EXPECT_EQ(note.textLabel()->width(), 228);
  EXPECT_EQ(note.textLabel()->font().pixelSize(), 12);
  EXPECT_EQ(note.textLabel()->text(), Utf8("正在登录......"));
  const QPoint place = note.pos();

  note.SetText(GBK("查询预约出金银行帐号......"));
  EXPECT_EQ(note.textLabel()->text(), Utf8("查询预约出金银行帐号......"));
  EXPECT_GE(note.textLabel()->width(), note.textLabel()->fontMetrics().horizontalAdvance(note.textLabel()->text()))
      << "the longest start-up text fits";
  {
    // HiddenWhile hides the note for its scope and shows it again when destroyed.
    ProgressNote::HiddenWhile hidden(note);
    EXPECT_FALSE(note.isVisible());
  }
  EXPECT_TRUE(note.isVisible());
  note.Close();
  EXPECT_FALSE(note.isVisible());

  // A width of 0 leaves the width to ProgressNoteLayout::Width, computed from the text.
  note.Open(GBK("保存配置参数......"), 0);
  EXPECT_EQ(note.width(), ProgressNoteLayout::Width(GBK("保存配置参数......"), 0));
  // Reopening reuses the position saved from the first Open.
  EXPECT_EQ(note.pos(), place) << "the note keeps its place";
  note.Close();
}

TEST_F(DialogsTest, StatementConfirmation) {
  const std::vector<std::string> lines = {GBK("           结算单"), "  CU2701   3   72000"};
  {
    StatementConfirmDialog dialog(lines);
    EXPECT_EQ(dialog.windowTitle(), Utf8("确认结算单"));
    EXPECT_EQ(dialog.list()->headerItem()->text(0), Utf8("结算单"));
    // The single column is 1024 pixels wide, wider than the normal dialog, so long statement rows
    // are not cut at the dialog width.
    EXPECT_EQ(dialog.list()->columnWidth(0), 1024);
    ASSERT_EQ(dialog.list()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.list()->topLevelItem(0)->text(0), Utf8("           结算单")) << "leading blanks kept";
    EXPECT_EQ(dialog.confirmButton()->text(), Utf8("确认"));
    EXPECT_EQ(dialog.cancelButton()->text(), Utf8("取消"));
    EXPECT_TRUE(dialog.confirmButton()->isDefault());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_TRUE(dialog.windowState() & Qt::WindowMaximized) << "opens maximised";
    // Even while maximised, the normal geometry keeps the dialog's restore size.
    EXPECT_EQ(dialog.normalGeometry().size(), QSize(488, 352));
    const QRect list = dialog.list()->geometry();
    EXPECT_EQ(list.topLeft(), QPoint(4, 48));
    // QRect::right() is x + width − 1, so right() equal to width − 5 leaves 4 pixel columns on the
    // right; bottom() works the same way.
    EXPECT_EQ(list.right(), dialog.width() - 5);
    EXPECT_EQ(list.bottom(), dialog.height() - 5);
    Press(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "Enter confirms";
  }
  {
    StatementConfirmDialog dialog(lines);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Escape rejects the dialog and hides it. This second dialog is fresh because the first has
    // already finished.
    Press(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
}

TEST_F(DialogsTest, LoginInformation) {
  LoginInformation info;
  info.customerNo = "80001234";
  info.customerName = GBK("张三");
  info.riskDegree = "0.12";
  info.stateLabel = GBK("客户状态");
  info.stateText = GBK("正常");
  info.lastLoginIp = "10.1.1.9";
  info.lastLoginDate = "20261211";
  info.lastLoginTime = "15:01:02";
  info.lastLoginChannel = GBK("网上交易");
  info.noticeRows = {GBK("通知一"), "", GBK("通知二")};
  LoginInfoDialog dialog(info);
  EXPECT_EQ(dialog.windowTitle(), Utf8("登录信息"));
  const std::pair<const char*, const char*> want[] = {
      {"客户姓名", "张三"},          {"客 户 号", "80001234"},       {"客户状态", "正常"},
      {"风险度", "0.12"},            {"上次登录IP", "10.1.1.9"},     {"上次登录日期", "20261211"},
      {"上次登录时间", "15:01:02"},  {"上次登录方式", "网上交易"},
  };
  // ValueOf finds a row by its label text and returns its value. A null QString means no row has
  // that label.
  for (auto [label, value] : want) EXPECT_EQ(dialog.ValueOf(Utf8(label)), Utf8(value)) << label;
  EXPECT_TRUE(dialog.ValueOf(Utf8("风险级别")).isNull()) << "the state label replaces 风险级别";
  EXPECT_EQ(dialog.noticeList()->headerItem()->text(0), Utf8("重要通知"));
  ASSERT_EQ(dialog.noticeList()->topLevelItemCount(), 3);
  // The empty notice text stays as an empty row, so all three rows remain.
  EXPECT_EQ(dialog.noticeList()->topLevelItem(1)->text(0), QString());
  EXPECT_EQ(dialog.confirmButton()->text(), Utf8("确认"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The confirm button holds focus on opening, so the Return sent through Press goes to it.
  EXPECT_EQ(QApplication::focusWidget(), dialog.confirmButton());
  Press(&dialog, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  LoginInformation plain;
  // A default LoginInformation has an empty state label, so the original label row is kept.
  LoginInfoDialog withoutLabel(plain);
  EXPECT_FALSE(withoutLabel.ValueOf(Utf8("风险级别")).isNull()) << "no state label: 风险级别 stays";
}

// Builds a VersionEntry. The version texts checked below read major.minor.issue, so 6, 1 and
// "20040701" give "6.1.20040701".
VersionEntry Entry(const char* issue, int major, int minor) {
  // Zero-initialised, so the terminator after the memcpy'd characters comes from this zeroing. The
  // issue text must be shorter than issueText.
  VersionEntry e{};
  std::memcpy(e.issueText, issue, std::strlen(issue));
  e.majorVersion = static_cast<unsigned char>(major);
  e.minorVersion = static_cast<unsigned char>(minor);
  return e;
}

TEST_F(DialogsTest, UpgradeConfirmationKeys) {
  const VersionEntry installed = Entry("20040701", 6, 1), latest = Entry("20040709", 6, 1);
  // Escape: "立刻升级".
  {
    // The notes text holds one line break and becomes two list rows, as checked below.
    shell::UpgradeConfirmation model(false, installed, latest, GBK("内容：\n1、自动升级；"));
    UpgradeConfirmDialog dialog(model);
    EXPECT_EQ(dialog.windowTitle(), Utf8("客户端应用程序自动升级确认"));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint) << "no close box";
    EXPECT_EQ(dialog.notes()->headerItem()->text(0), Utf8("本次升级说明"));
    // The notes column is 384 pixels wide.
    EXPECT_EQ(dialog.notes()->columnWidth(0), 384);
    EXPECT_EQ(dialog.notes()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.installedLabel()->text(), Utf8("当前版本：6.1.20040701"));
    EXPECT_EQ(dialog.latestLabel()->text(), Utf8("最新版本：6.1.20040709"));
    EXPECT_EQ(dialog.remindBox()->text(), Utf8("不升级，今日不再提醒"));
    EXPECT_FALSE(dialog.remindBox()->isChecked());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    Press(&dialog, Qt::Key_Return);
    Press(&dialog, Qt::Key_Enter);
    // Neither Return nor keypad Enter picks a button: no button acts as the default.
    EXPECT_TRUE(dialog.isVisible()) << "Enter does nothing";
    dialog.close();
    // close() is refused, so only a button or Escape ends the dialog.
    EXPECT_TRUE(dialog.isVisible()) << "a close request is not a choice";
    Press(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(model.choice(), shell::UpgradeChoice::kUpgradeNow);
  }
  // The check box disables "立刻升级"; "暂不升级" then means "not today".
  {
    shell::UpgradeConfirmation model(false, installed, latest, "");
    UpgradeConfirmDialog dialog(model);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Each click toggles the box, and "立刻升级" is enabled only while the box is clear. The third
    // click leaves it checked before "暂不升级" is pressed.
    dialog.remindBox()->click();
    EXPECT_FALSE(dialog.upgradeNowButton()->isEnabled());
    dialog.remindBox()->click();
    EXPECT_TRUE(dialog.upgradeNowButton()->isEnabled());
    dialog.remindBox()->click();
    dialog.notNowButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(model.choice(), shell::UpgradeChoice::kNotToday);
    EXPECT_TRUE(prompts_.shown.empty()) << "an offered upgrade asks nothing";
  }
  // Required: "暂不升级" asks first and stays unless Yes.
  {
    // The first argument marks the upgrade as required. "暂不升级" then asks a Yes/No question first.
    shell::UpgradeConfirmation model(true, installed, latest, "");
    UpgradeConfirmDialog dialog(model);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.notNowButton()->click();
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].text, GBK("当前版本已经不可使用，不升级将退出应用程序！"));
    EXPECT_EQ(prompts_.shown[0].caption, GBK("警告"));
    EXPECT_EQ(prompts_.shown[0].buttons, PromptButtons::YesNo);
    // With no queued answers, the recording prompts do not answer Yes, so the dialog stays open.
    EXPECT_TRUE(dialog.isVisible()) << "No: the dialog stays";
    prompts_.answers = {kAnswerYes};
    dialog.notNowButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(model.choice(), shell::UpgradeChoice::kNotNow);
  }
}

// Texts from the login reply and the version file show as plain text, also
// when they look like markup.
TEST_F(DialogsTest, RecordTextsShowAsPlainText) {
  // Markup-like values are used for every text the two dialogs take from records. Every QLabel
  // must use PlainText so none of it is read as rich text.
  LoginInformation info;
  info.stateLabel = "<b>x</b>";
  info.stateText = "<img src=x>";
  LoginInfoDialog login(info);
  const VersionEntry installed = Entry("<i>ab</i", 6, 1), latest = Entry("<b>a</b>", 6, 1);
  shell::UpgradeConfirmation model(false, installed, latest, "");
  UpgradeConfirmDialog upgrade(model);
  for (QDialog* dialog : {static_cast<QDialog*>(&login), static_cast<QDialog*>(&upgrade)}) {
    const auto labels = dialog->findChildren<QLabel*>();
    EXPECT_FALSE(labels.isEmpty());
    for (QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  // The markup shows verbatim inside the formatted version text.
  EXPECT_EQ(upgrade.latestLabel()->text(), Utf8("最新版本：6.1.<b>a</b>"));
}

TEST_F(DialogsTest, VersionPromptUiRunsTheDialogModally) {
  ProgressNote note;
  note.Open(GBK("查询版本信息......"), 300);
  // The UI is given the note so that it can move the note out of the way while its dialog runs.
  QtVersionPromptUi ui(&note);
  shell::UpgradeConfirmation model(false, Entry("20040701", 6, 1), Entry("20040709", 6, 1), "");
  shell::UpgradeChoice choice = shell::UpgradeChoice::kUpgradeNow;
  // Confirm runs the dialog modally and returns the choice its button gives.
  DriveModal([&] { choice = ui.Confirm(model); },
             [&](QWidget* w) {
               EXPECT_NE(dynamic_cast<UpgradeConfirmDialog*>(w), nullptr);
               EXPECT_FALSE(note.isVisible()) << "the note steps aside while the dialog is up";
               dynamic_cast<UpgradeConfirmDialog*>(w)->notNowButton()->click();
             });
  EXPECT_EQ(choice, shell::UpgradeChoice::kNotNow);
  // The note is back once the dialog has closed.
  EXPECT_TRUE(note.isVisible());
  // ShowMessage goes through the installed prompts, so it is recorded rather than shown.
  ui.ShowMessage(GBK("当前版本已经过期，必须下载安装新程序！"));
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
  note.Close();
}

TEST_F(DialogsTest, WaitDialogFollowsTheLink) {
  // Holding a request batch marks the link busy. It stays held through the first block and is
  // released only by the timer below.
  ASSERT_NE(AcquireRequestBatch(GBK("查询持仓"), 1), nullptr);
  {
    WaitDialog dialog(GBK("通讯忙：正在查询持仓"));
    WaitDialogModel model(GBK("通讯忙：正在查询持仓"));
    // The dialog appends "，稍等......" to the given text.
    EXPECT_EQ(dialog.textLabel()->text(), Utf8("通讯忙：正在查询持仓，稍等......"));
    EXPECT_EQ(dialog.size(), QSize(model.width(), 92));
    EXPECT_EQ(dialog.cancelButton()->text(), Utf8("取消"));
    // The cancel button is centred: for a 300-pixel model width, x is (300 − 79) / 2 = 110.
    EXPECT_EQ(dialog.cancelButton()->geometry(), QRect((model.width() - 79) / 2, 50, 79, 23));
    EXPECT_EQ(dialog.timer()->interval(), 500);
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    dialog.show();
    // Tick checks the link. While the batch is held, it leaves the dialog open.
    dialog.Tick();
    EXPECT_TRUE(dialog.isVisible()) << "still busy";
    dialog.cancelButton()->click();
    // Cancel ends the dialog with 2; a free link ends it with 1.
    EXPECT_EQ(dialog.result(), 2);
  }
  // The link becomes free while the dialog is up: it closes with 1 on the
  // next tick.
  QtBusyWaitUi ui;
  // With a 500 ms tick, the first tick after the 700 ms release sees a free link and ends the
  // dialog.
  QTimer::singleShot(700, [] { ReleaseRequestBatch(); });
  EXPECT_EQ(ui.ShowWaitDialog(GBK("通讯忙：正在查询持仓")), 1);
}

TEST_F(DialogsTest, BusyWaitPumpsOnlyTheClientsMessages) {
  QtBusyWaitUi ui;
  int handled = 0;
  // The handler counts calls and returns the new count.
  QtMessageTarget target([&](unsigned, uintptr_t, intptr_t) -> intptr_t { return ++handled; });
  struct Counter : QObject {
    int events = 0;
    bool event(QEvent* e) override {
      if (e->type() == QEvent::User) ++events;
      return QObject::event(e);
    }
  } other;
  // An ordinary posted event aimed at another object. It must survive the pump untouched.
  QCoreApplication::postEvent(&other, new QEvent(QEvent::User));
  target.Post(kWmUser + 4, 0, 0);
  // The pump delivers only messages posted through QtMessageTarget and leaves other posted events
  // queued.
  ui.PumpClientMessages();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(other.events, 0) << "other events stay queued";
  // The User event is still delivered later by the normal event flush.
  QCoreApplication::sendPostedEvents(&other);
  EXPECT_EQ(other.events, 1);
  // The wait cursor is an application override cursor, and removing it leaves no override.
  ui.SetWaitCursor(true);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  ui.SetWaitCursor(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // A free link: no wait at all.
  std::string text;
  // A free link returns 1 at once, without pumping or a dialog.
  EXPECT_EQ(WaitWhileLinkBusy(text, ui), 1);
  // A batch released while the wait pumps: 1 without the dialog.
  ASSERT_NE(AcquireRequestBatch(GBK("查询持仓"), 1), nullptr);
  QtMessageTarget releaser([](unsigned, uintptr_t, intptr_t) -> intptr_t {
    ReleaseRequestBatch();
    return 0;
  });
  // The posted message runs while the wait pumps client messages and releases the batch. The wait
  // then ends with 1 before any wait dialog opens.
  releaser.Post(kWmUser + 3, 0, 0);
  EXPECT_EQ(WaitWhileLinkBusy(text, ui), 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace vk
