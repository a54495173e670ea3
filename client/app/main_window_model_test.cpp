// Rules of the main window, the help pages and the two note windows.
#include "client/app/main_window_model.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/app/help_pages.h"
#include "client/app/note_windows.h"
#include "client/link/fake_middleware.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/orders/quote_table.h"
#include "client/shell/local_files.h"
#include "client/requests/trading_records.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Session with the given page list, a fixed customer name and installed version 6.1 with issue
// "20040709". The issue is copied as eight raw bytes with no terminator.
SessionValues SessionWithPages(std::vector<int> pages) {
  SessionValues s;
  s.customerName = GBK("张三");
  s.features.pageList = std::move(pages);
  std::memcpy(s.installedVersion.issueText, "20040709", 8);
  s.installedVersion.majorVersion = 6;
  s.installedVersion.minorVersion = 1;
  return s;
}

// Keys follow the page list in order; page p has key F(p+2), except page 7, which has F1. Pages 2
// and 5 are absent, so F4 and F7 give no key.
TEST(MainWindowModelTest, FunctionKeysFollowThePageList) {
  shell::Settings settings;
  SessionValues session = SessionWithPages({0, 1, 3, 4, 6, 7});
  MainWindowModel model(settings, session, "80001234");

  std::vector<std::string> labels;
  for (const auto& k : model.Keys()) labels.push_back(k.label);
  EXPECT_EQ(labels, (std::vector<std::string>{GBK("F2:委托"), GBK("F3:预埋单"), GBK("F5:结算单"),
                                              GBK("F6:银期转帐"), GBK("F8:设置"), GBK("F1:帮助")}));
  // Key -> page: F2..F8 are pages 0..6, F1 is page 7; absent pages give -1.
  const int want[9] = {-1, 7, 0, 1, -1, 3, 4, -1, 6};
  // Key 5 maps to page 3 because F2 is page 0, and key 1 maps to 7. F0, F4 and F7 give -1, and so
  // does F9, which lies beyond F8.
  for (int key = 0; key <= 8; ++key) EXPECT_EQ(model.PageForKey(key), want[key]) << "F" << key;
  EXPECT_EQ(model.PageForKey(9), -1);

  // ShowPage on an absent page returns false and leaves currentPage at -1, so no label turns blue.
  EXPECT_EQ(model.currentPage(), -1);
  EXPECT_FALSE(model.ShowPage(kPageConditional)) << "F4 is not in this page list";
  EXPECT_EQ(model.currentPage(), -1);
  ASSERT_TRUE(model.ShowPage(kPageOrders));
  EXPECT_TRUE(model.IsLabelBlue(kPageOrders));
  // IsLabelBlue compares with the single current page, so showing the help page takes the blue
  // away from the orders label.
  ASSERT_TRUE(model.ShowPage(kPageHelp));
  EXPECT_TRUE(model.IsLabelBlue(kPageHelp));
  EXPECT_FALSE(model.IsLabelBlue(kPageOrders));
}

TEST(MainWindowModelTest, TitleAndBrokerLabel) {
  shell::Settings settings;
  settings.ViewCustNo = 1;
  settings.NetName = GBK("模拟期货");
  SessionValues session = SessionWithPages({0, 3, 6, 7});
  MainWindowModel model(settings, session, "80001234");
  // The title is the fixed text, then Ver major.minor, then the issue in brackets, then
  // name-number in brackets, because ViewCustNo is on.
  EXPECT_EQ(model.Title(), GBK("模拟测试系统Ver6.1[20040709][张三-80001234]"));
  EXPECT_EQ(model.BrokerName(), GBK("模拟期货"));
  EXPECT_EQ(MainWindowModel::HintPlaceholder(), GBK("提示信息"));
}

// Width 300 is raised to the minimum 496, height 500 stays above 364, and the unknown state 7
// counts as normal.
TEST(MainWindowModelTest, PlacementFromAndBackToTheSettings) {
  shell::Settings settings;
  settings.WindowPx = 10;
  settings.WindowPy = 20;
  settings.WindowWidth = 300;  // below the minimum
  settings.WindowHeight = 500;
  settings.WindowState = 7;  // unknown: normal
  SessionValues session = SessionWithPages({0, 7});
  MainWindowModel model(settings, session, "1");
  EXPECT_EQ(model.InitialPlacement(), (WindowPlacement{10, 20, 496, 500, kShowNormal}));
  // InitialPlacement reads the settings on each call, so a change after construction is seen.
  settings.WindowState = kShowMaximised;
  EXPECT_EQ(model.InitialPlacement().state, kShowMaximised);

  // Nothing is recorded before the window has opened.
  model.RecordPlacement(kShowNormal, 1, 2, 600, 400);
  // Before MarkOpened, RecordPlacement writes nothing, so WindowPx keeps 10.
  EXPECT_EQ(settings.WindowPx, 10);

  model.MarkOpened();
  model.RecordPlacement(kShowNormal, 1, 2, 600, 400);
  EXPECT_EQ((WindowPlacement{settings.WindowPx, settings.WindowPy, settings.WindowWidth, settings.WindowHeight,
                             settings.WindowState}),
            (WindowPlacement{1, 2, 600, 400, kShowNormal}));
  // Maximised and minimised keep the normal rectangle.
  model.RecordPlacement(kShowMaximised, 0, 0, 1280, 1024);
  // A maximised record writes only the state; the 600-wide rectangle from the normal record stays.
  EXPECT_EQ(settings.WindowState, kShowMaximised);
  EXPECT_EQ(settings.WindowWidth, 600);
  model.RecordPlacement(kShowMinimised, -32000, -32000, 160, 28);
  EXPECT_EQ(settings.WindowState, kShowMinimised);
  // The minimised position -32000 is not stored; WindowPx stays 1.
  EXPECT_EQ(settings.WindowPx, 1);
  model.RecordPlacement(kShowNormal, 5, 6, 100, 100);
  EXPECT_EQ(settings.WindowState, kShowNormal);
  // A normal 100 x 100 record is stored as 496 x 364 at position 5, 6.
  EXPECT_EQ(settings.WindowWidth, 496) << "never below the minimum size";
  EXPECT_EQ(settings.WindowHeight, 364);
}

// The exit question and the pushed records need the request worker.
class MainWindowLinkTest : public ::testing::Test {
 protected:
  // One request worker per suite; the exit question's 5450 call and the quote registration pass
  // through it.
  static void SetUpTestSuite() { StartRequestWorkerThread(); }
  static void TearDownTestSuite() { StopRequestWorker(); }
  // Prompts are recorded. With no answer queued, the question is not answered Yes, which is the No
  // case below.
  void SetUp() override { SetPrompts(&prompts_); }
  void TearDown() override { SetPrompts(nullptr); }
  // Push queues middleware replies; Calls and SendCount show the requests that reached it.
  FakeMiddleware fake_;
  RecordingPrompts prompts_;
};

TEST_F(MainWindowLinkTest, ExitQuestion) {
  shell::Settings settings;
  SessionValues session = SessionWithPages({0, 7});
  MainWindowModel model(settings, session, "1");

  // No: nothing is sent, the window stays.
  EXPECT_FALSE(model.ConfirmExit());
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("真要退出网上交易系统？"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("退出确认"));
  EXPECT_EQ(prompts_.shown[0].buttons, PromptButtons::YesNo);
  EXPECT_EQ(prompts_.shown[0].icon, PromptIcon::Question);
  EXPECT_EQ(fake_.SendCount(), 0);

  // Yes: the empty registration list, then the window closes.
  fake_.Push({0, "A|||Y|"});
  prompts_.answers = {kAnswerYes};
  EXPECT_TRUE(model.ConfirmExit());
  auto calls = fake_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].functionNo, 5450);
  // Field 9 carries the registration list, empty here, so every order quote is unregistered; field
  // 10 carries "-1".
  EXPECT_EQ(GetField(calls[0].request, 9), "");
  EXPECT_EQ(GetField(calls[0].request, 10), "-1");
  // Two prompts: the first and the second question. A successful unregistration adds no box.
  EXPECT_EQ(prompts_.shown.size(), 2u) << "no box after a successful unregistration";

  // Yes with a refused registration: its text in a box, and still closes.
  fake_.Push({0, "A|||N|7|" + GBK("行情服务未启动") + "|"});
  prompts_.answers = {kAnswerYes};
  EXPECT_TRUE(model.ConfirmExit());
  // Four prompts: the two earlier questions, this question and the error box. The box puts
  // "注册委托行情(多条)时，出错：" before the reply's text.
  ASSERT_EQ(prompts_.shown.size(), 4u);
  EXPECT_EQ(prompts_.shown[3].text, GBK("注册委托行情(多条)时，出错：行情服务未启动"));
  EXPECT_EQ(prompts_.shown[3].caption, GBK("系统信息"));
}

TEST_F(MainWindowLinkTest, PushedRecordsAreTakenFromTheQueue) {
  // This window callback does nothing, so the records wait in the queue until the explicit take
  // below.
  QueueMessageTarget window([](unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; });
  RegisterPushWindow(&window, kWmPushedRecords);
  // Two records, each ending in a NUL. sizeof - 1 drops the literal's own final NUL, so the block
  // ends at the second record's terminator.
  const char block[] = "A|||15001|x|\0A|||15005|y|\0";
  DeliverPushedBlock(block, sizeof block - 1);
  // The first take returns both records, the second returns 0, and TakePushedRecord then confirms
  // the queue is empty.
  EXPECT_EQ(TakeAndDispatchPushedRecords(), 2);
  EXPECT_EQ(TakeAndDispatchPushedRecords(), 0);
  std::string left;
  EXPECT_FALSE(TakePushedRecord(left));
  RegisterPushWindow(nullptr, 0);
}

// A burst of quotes from the middleware's thread, handed over in blocks of
// every size (one text to a full 8 KiB block, more than the queue's limit in
// all, so the callback also waits for room), reaches the quote table whole
// and in order through the main window's batched take and dispatch, while
// the window thread is now and then slow.
TEST_F(MainWindowLinkTest, EveryQuoteOfABurstReachesTheTableInOrder) {
  // Three custom contracts and an empty contract table, so RegisterBoard registers them with an
  // empty exchange and Find("", code) works later.
  shell::CustomContractList().clear();
  for (const char* code : {"au2706", "cu2702", "m2705"}) {
    shell::CustomContractInfo e;
    e.contract = code;
    shell::CustomContractList().push_back(e);
  }
  ContractTable().clear();
  QuoteTable table;
  // The accepting reply the board registration consumes.
  fake_.Push({0, "A|||Y|"});
  table.RegisterBoard();  // board contracts without an exchange in the contract table: ""
  ASSERT_FALSE(table.rebuildPending());
  std::vector<std::string> landed;  // contract and volume of every tick the table took, in order
  table.onBoardQuote = [&](const QuoteInfo& q) { landed.push_back(q.contract() + "/" + q.f[QuoteInfo::kVolume]); };
  // The handler captures the table by reference and is cleared before the table goes out of scope.
  SetTradingViewPushHandler([&](std::string_view record) { table.OnQuotePush(record); });

  // 20,000 ticks, about 5 MiB: past the queue's limit.
  const char* codes[] = {"au2706", "cu2702", "m2705"};
  // Text i carries volume i, so expected lists "code/volume" in send order and any loss, repeat or
  // swap shows.
  std::vector<std::string> texts, expected;
  for (int i = 0; i < 20000; ++i) {
    std::string code = codes[i % 3];
    std::string volume = std::to_string(i);
    // A 15001 record: exchange (field 9) empty, contract 11, name 12, last
    // 17, volume 18, change 20, bid 21, ask 22, volumes 23, 24, limits 25,
    // 26, open interest 31; padded to a real quote's length.
    std::vector<std::string> f(32);
    // f[0] is never written out; fields 1..31 are joined, each followed by '|', as in
    // "A|||15001|".
    f[1] = "A";
    f[4] = "15001";
    f[11] = code;
    f[12] = code + "name";
    f[17] = "68010";
    f[18] = volume;
    f[20] = "-1.5";
    f[21] = "68000";
    f[22] = "68020";
    f[23] = "3";
    f[24] = "4";
    f[25] = "69000";
    f[26] = "67000";
    f[31] = "500";
    // Field 30 is padding only, 200 spaces, bringing each text to about a real quote's length.
    f[30] = std::string(200, ' ');
    std::string text;
    for (size_t k = 1; k < f.size(); ++k) text += f[k] + "|";
    texts.push_back(text);
    expected.push_back(code + "/" + volume);
  }
  // Each wake takes the whole batch queued so far; every seventh wake first sleeps 5 ms, letting
  // the middleware thread fill the queue.
  int wakes = 0;
  QueueMessageTarget window([&](unsigned msg, uintptr_t, intptr_t) -> intptr_t {
    EXPECT_EQ(msg, kWmPushedRecords);
    ++wakes;
    if (wakes % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a slow turn
    TakeAndDispatchPushedRecords();
    return 0;
  });
  RegisterPushWindow(&window, kWmPushedRecords);
  std::atomic<bool> done{false};
  std::thread middleware([&] {
    std::string block;
    // size runs 1, 2 ... 50 and then back to 1, so every block count in that range recurs.
    size_t i = 0, size = 1;
    while (i < texts.size()) {
      block.clear();
      // Blocks of 1, 2, 3 ... texts up to what 8 KiB holds, then again.
      for (size_t n = 0; n < size && i < texts.size(); ++n, ++i) block += texts[i] + '\0';
      size = size % 50 + 1;
      // Called on the middleware thread; when the queue is past its limit the call waits for room.
      DeliverPushedBlock(block.data(), block.size());
    }
    // Atomic because the pump predicate reads it on the test's thread.
    done = true;
  });
  // The test's thread pumps window messages until the last block is delivered and every tick has
  // landed, for at most 120 seconds.
  EXPECT_TRUE(window.PumpUntil([&] { return done && landed.size() == expected.size(); }, std::chrono::seconds(120)));
  middleware.join();
  // Runs wakes still queued after the predicate held, before the window is unregistered.
  window.ProcessPending();
  RegisterPushWindow(nullptr, 0);
  SetTradingViewPushHandler(nullptr);
  ASSERT_EQ(landed.size(), expected.size());
  EXPECT_TRUE(landed == expected) << "a tick was lost, doubled or moved";
  // 20,000 texts but fewer than 2,000 wakes: one wake serves a whole batch.
  EXPECT_LT(wakes, static_cast<int>(texts.size() / 10)) << "the window is woken per batch, not per text";
  // The last m2705 tick is i = 19997, the largest i below 20000 with i % 3 == 2.
  EXPECT_EQ(table.Find("", "m2705")->f[QuoteInfo::kVolume], "19997");
}

// A record whose handler runs a modal loop (a broker message box) brings
// the next WM_USER+4 in while its own batch is half done: what that batch
// still holds goes first, so the order of the pushes holds.
TEST_F(MainWindowLinkTest, PushesKeepTheirOrderWhenAHandlerRunsAModalLoop) {
  std::vector<std::string> order;
  QueueMessageTarget window([](unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; });
  RegisterPushWindow(&window, kWmPushedRecords);
  // The handler for record "2" delivers "5" and takes again, as a modal loop would. The expected
  // order shows the nested take dispatches the outer batch's "3" and "4" before "5".
  SetTradingViewPushHandler([&](std::string_view record) {
    order.emplace_back(GetField(record, 5));
    if (GetField(record, 5) == "2") {
      const char later[] = "A|||15002|5|\0";
      DeliverPushedBlock(later, sizeof later - 1);
      TakeAndDispatchPushedRecords();  // the modal loop's turn
    }
  });
  const char block[] = "A|||15002|1|\0A|||15002|2|\0A|||15002|3|\0A|||15002|4|\0";
  DeliverPushedBlock(block, sizeof block - 1);
  TakeAndDispatchPushedRecords();
  EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  RegisterPushWindow(nullptr, 0);
  SetTradingViewPushHandler(nullptr);
}

// ---- help pages -----------------------------------------------------------

class HelpPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place and gives a fresh folder; SetDataRoot makes res paths
    // resolve under it. TearDown removes it.
    char tmpl[] = "/tmp/vk_help_pages_XXXXXX";
    root_ = mkdtemp(tmpl);
    SetDataRoot(root_.string());
    SetPrompts(&prompts_);
  }
  void TearDown() override {
    SetPrompts(nullptr);
    fs::remove_all(root_);
  }
  fs::path root_;
  RecordingPrompts prompts_;
};

TEST_F(HelpPagesTest, FileRowsAsRead) {
  const std::string log = (root_ / "res" / "80001234" / "Notify20261214.txt").string();
  // A missing file and an empty path both give no rows, not an error.
  EXPECT_TRUE(ReadFileRows(log).empty()) << "missing file: no rows";
  EXPECT_TRUE(ReadFileRows("").empty());

  fs::create_directories(root_ / "res" / "80001234");
  std::string longLine(700, 'a');
  {
    std::ofstream out(root_ / "res" / "80001234" / "Notify20261214.txt", std::ios::binary);
    // Contents: a line with its newline, an empty line, 700 'a' bytes with a newline, then "last"
    // without one.
    out << "09:30:01-" << GBK("委托成功") << "\n\n" << longLine << "\nlast";
  }
  auto rows = ReadFileRows(log);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "09:30:01-" + GBK("委托成功") + "\n") << "the line end stays part of the row";
  EXPECT_EQ(rows[1], "\n");
  // Reads take at most 511 bytes, so the 700-byte line splits into 511 and 189 plus its newline.
  EXPECT_EQ(rows[2], std::string(511, 'a')) << "at most 511 bytes per read";
  EXPECT_EQ(rows[3], std::string(189, 'a') + "\n");
  EXPECT_EQ(rows[4], "last");

  // Written as lowercase help.txt; the resolved help path still finds it.
  std::ofstream(root_ / "res" / "help.txt") << "line1\nline2\n";
  EXPECT_EQ(ReadFileRows(ResolvePath(HelpTextPath())), (std::vector<std::string>{"line1\n", "line2\n"}))
      << "found without regard to case";
}

// Zero-initialised entry; the issue is copied without a terminator and the version numbers are
// narrowed to unsigned char.
VersionEntry Entry(const char* issue, int major, int minor) {
  VersionEntry e{};
  std::memcpy(e.issueText, issue, std::strlen(issue));
  e.majorVersion = static_cast<unsigned char>(major);
  e.minorVersion = static_cast<unsigned char>(minor);
  return e;
}

TEST_F(HelpPagesTest, VersionPageByState) {
  shell::AnnouncedVersions announced;
  announced.versions[0] = Entry("20041001", 6, 2);
  announced.upgradeNotes = GBK("内容：\n1、自动升级；");
  const VersionEntry installed = Entry("20040709", 6, 1);

  struct Case {
    shell::VersionState state;
    std::vector<std::string> lines;
    bool canUpgrade;
  } cases[] = {
      {shell::kVersionQueryFailed, {GBK("    登录时查询版本信息失败，在此不能升级。"), GBK("下次登录时在试。")}, false},
      {shell::kVersionLatest, {GBK("    当前版本是最新版。因此，不用升级。")}, false},
      {shell::kTooOldStillUsable, {GBK("    当前版本太旧，不支持自动升级，需要完全安装。")}, false},
      {shell::kUpgradeOfferedKind2, {GBK("内容："), GBK("1、自动升级；")}, true},
  };
  // The installed and latest labels read major.minor.issue in every state. Only the offered state
  // shows the notes, one row per line, and enables upgrading.
  for (const auto& c : cases) {
    VersionPage page(installed, announced, c.state);
    EXPECT_EQ(page.installedLabel(), GBK("当前版本：6.1.20040709"));
    EXPECT_EQ(page.latestLabel(), GBK("最新版本：6.2.20041001"));
    EXPECT_EQ(page.noteLines(), c.lines) << c.state;
    EXPECT_EQ(page.CanUpgrade(), c.canUpgrade) << c.state;
  }
  VersionPage disabled(installed, announced, shell::kVersionLatest);
  // On a page that cannot upgrade, UpgradeNow returns false and shows no prompt.
  EXPECT_FALSE(disabled.UpgradeNow());
  EXPECT_TRUE(prompts_.shown.empty()) << "nothing happens while the button is disabled";
}

TEST_F(HelpPagesTest, UpgradeNowStartsTheUpgradeProgramOrShowsWhyNot) {
  shell::AnnouncedVersions announced;
  announced.versions[0] = Entry("20041001", 6, 2);
  VersionPage page(Entry("20040709", 6, 1), announced, shell::kUpgradeOfferedKind2);
  // The working directory is the client's folder; no upgrade program there.
  fs::path oldCwd = fs::current_path();
  // The working directory becomes the empty temp folder, so no upgrade program is found. The
  // warning is shown first, then the failure.
  fs::current_path(root_);
  EXPECT_FALSE(page.UpgradeNow());
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("升级前请关闭其他应用程序！"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
  EXPECT_EQ(prompts_.shown[1].text, GBK("启动客户端自动升级程序时出错！"));
  EXPECT_EQ(prompts_.shown[1].caption, GBK("系统信息"));

  // With an upgrade program in place it starts, and the client is to end.
  {
    std::ofstream out(root_ / "Refitter");
    out << "#!/bin/sh\necho \"$@\" > started.txt\n";
  }
  // owner_all makes the script executable. UpgradeNow returns true, with only the warning shown.
  fs::permissions(root_ / "Refitter", fs::perms::owner_all);
  prompts_.shown.clear();
  EXPECT_TRUE(page.UpgradeNow());
  EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{GBK("升级前请关闭其他应用程序！")});
  // The old working directory is restored before TearDown removes root_.
  fs::current_path(oldCwd);
}

// ---- note windows ---------------------------------------------------------

TEST(NoteWindowsTest, ProgressNoteGeometry) {
  EXPECT_EQ(ProgressNoteLayout::Width(GBK("正在登录......"), 300), 300);
  // "正在登录......" is four GBK characters of two bytes each plus six dots: 14 bytes, so 14 * 6 + 72
  // = 156.
  EXPECT_EQ(ProgressNoteLayout::Width(GBK("正在登录......"), 0), 14 * 6 + 72) << "6 pixels per byte plus 72";
  EXPECT_EQ(ProgressNoteLayout::Picture(), (NoteRect{10, 10, 31, 31}));
  // Text(300) is 300 - 72 = 228 wide and kHeight - 40 = 12 high.
  EXPECT_EQ(ProgressNoteLayout::Text(300), (NoteRect{52, 20, 228, 12}));
}

TEST(NoteWindowsTest, WaitDialogFollowsTheLink) {
  WaitDialogModel model(GBK("通讯忙：正在查询持仓"));
  // The constructor appends "，稍等......" to the given text; the width counts bytes of the whole
  // result.
  EXPECT_EQ(model.text(), GBK("通讯忙：正在查询持仓，稍等......"));
  EXPECT_EQ(model.width(), static_cast<int>(model.text().size()) * 6 + 72);
  EXPECT_EQ(model.CancelButton(), (NoteRect{(model.width() - 79) / 2, 50, 79, 23}));
  EXPECT_EQ(WaitDialogModel::CancelText(), GBK("取消"));

  // Holding a request batch makes the link busy, so Tick returns false. After release it returns
  // true.
  ASSERT_NE(AcquireRequestBatch(GBK("查询持仓"), 1), nullptr);
  EXPECT_FALSE(model.Tick()) << "busy: the dialog stays";
  ReleaseRequestBatch();
  EXPECT_TRUE(model.Tick()) << "free: the dialog closes with 1";
}

}  // namespace
}  // namespace vk
