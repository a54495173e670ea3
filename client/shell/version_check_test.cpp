/*
 * Exercises the version logic against a fixed announced reply whose latest version is
 * 6.1.20040709. It covers states and upgrade kinds, the sixteen upgrade arguments, a failed
 * Verlift start, the reminder date and flag, the dialog and page texts, and note splitting.
 * ScriptedUi plays the customer: it answers each showing of the dialog from a queue and records
 * every message, warning and start. Each prompt case therefore checks both the result of
 * RunVersionPrompt and what the customer would have seen, and that every scripted answer was used.
 */
#include "client/shell/version_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>

#include "client/shell/settings.h"
#include "platform/gbk.h"

namespace vk::shell {
namespace {

VersionEntry Entry(const char* issue, unsigned char major = 6, unsigned char minor = 1) {
  VersionEntry e{};
  // The entry is zeroed first and at most size minus one bytes are copied, so the issue text here
  // always ends in a NUL.
  std::strncpy(e.issueText, issue, sizeof e.issueText - 1);
  e.majorVersion = major;
  e.minorVersion = minor;
  return e;
}

// The announced versions of the built-in version reply.
AnnouncedVersions BuiltInReply() {
  AnnouncedVersions a;
  a.systemName = "svelkora";
  // versions[0] is the latest version: it feeds the dialog's second label and the third upgrade
  // argument.
  a.versions[0] = Entry("20040709");
  a.versions[1] = Entry("20040101");
  a.versions[2] = Entry("20040709");
  a.versions[3] = Entry("2004");
  a.serverAddress = "10.0.0.8";
  a.serverPort = 9999;
  a.flags[0] = "1";
  a.flags[1] = "1";
  a.upgradeNotes = GBK("内容：\n1、自动升级；\n2、增强委托。");
  return a;
}

TEST(VersionState, FromTheInstalledVersion) {
  const AnnouncedVersions a = BuiltInReply();
  EXPECT_EQ(CompareWithAnnounced(Entry("20040709"), a), kVersionLatest);
  // An issue older than the latest compares as a kind-2 offer.
  EXPECT_EQ(CompareWithAnnounced(Entry("20040701"), a), kUpgradeOfferedKind2);
  EXPECT_EQ(UpgradeKind(CompareWithAnnounced(Entry("20040701"), a)), "2") << "the kind boundary is the latest";
  struct {
    VersionState state;
    const char* kind;
  } kinds[] = {{kUpgradeOfferedKind1, "1"}, {kUpgradeRequiredKind1, "1"}, {kUpgradeOfferedKind2, "2"},
               {kUpgradeRequiredKind2, "2"}, {kTooOldStillUsable, "2"},  {kTooOldNotUsable, "2"},
               {kVersionLatest, "2"},        {kVersionQueryFailed, "2"}};
  for (const auto& k : kinds) EXPECT_EQ(UpgradeKind(k.state), k.kind) << k.state;
  EXPECT_EQ(FormatVersion(Entry("20040709")), "6.1.20040709");
  VersionEntry full{};
  std::memset(full.issueText, '9', sizeof full.issueText);  // no NUL: never read past the field
  full.majorVersion = 255;
  // The minor version stays 0 from the zeroed entry; a major of 255 checks that the byte is
  // printed as a number, not a character.
  EXPECT_EQ(FormatVersion(full), "255.0.999999999");
}

TEST(VersionState, UpgradeArguments) {
  AnnouncedVersions a = BuiltInReply();
  a.serverPort = 0x12345;  // only the low 16 bits count
  const auto args = UpgradeArguments(Entry("20040701"), a, kUpgradeOfferedKind2, "/opt/velkora60");
  // The sixth text is the port 0x12345 cut to 0x2345 = 9029.
  const std::array<std::string, 16> want = {"svelkora",
                                            "6.1.20040701",
                                            "6.1.20040709",
                                            "2",
                                            "10.0.0.8",
                                            "9029",
                                            "1",
                                            "1",
                                            "",
                                            "",
                                            "/opt/velkora60",
                                            "Velkora60.exe",
                                            "/opt/velkora60",
                                            "Refitter.exe",
                                            GBK("Tessaron期货网上交易系统"),
                                            GBK("Tessaron期货网上交易客户端升级程序")};
  EXPECT_EQ(args, want);
  // -1 keeps only its low 16 bits, all ones: 65535.
  a.serverPort = -1;
  EXPECT_EQ(UpgradeArguments(Entry("20040701"), a, kUpgradeOfferedKind1, "")[5], "65535");
  EXPECT_EQ(UpgradeArguments(Entry("20040701"), a, kUpgradeOfferedKind1, "")[3], "1");
}

TEST(VersionState, StartWithoutTheUpgradeProgramGivesVerliftsText) {
  // The pid keeps parallel runs apart, and the fresh directory is empty, so the upgrade program
  // named in the arguments is absent.
  auto dir = std::filesystem::temp_directory_path() / ("vk_shell_upgrade_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  char old[PATH_MAX];
  ASSERT_TRUE(getcwd(old, sizeof old));
  // StartUpgrade reads the working directory through getcwd, so changing it here sets the
  // directory handed to Verlift.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::string error;
  EXPECT_FALSE(StartUpgrade(Entry("20040701"), BuiltInReply(), kUpgradeOfferedKind2, error));
  EXPECT_EQ(error, GBK("启动客户端自动升级程序时出错！"));
  // The old directory is restored before removal, so later tests keep their working directory.
  ASSERT_EQ(chdir(old), 0);
  std::filesystem::remove_all(dir);
}

TEST(Reminders, TradingDateAndFlag) {
  Settings s;
  s.RemindFlag = 1;
  s.RemindDate = "20040709";
  ApplyLoginTradingDate(s, "20040709");
  EXPECT_EQ(s.RemindFlag, 1) << "same trading day: no prompt";
  EXPECT_FALSE(ShouldRunVersionPrompt(true, s));
  // A different date replaces RemindDate and clears the flag.
  ApplyLoginTradingDate(s, "20040712");
  EXPECT_EQ(s.RemindFlag, 0) << "next trading day: prompt again";
  EXPECT_EQ(s.RemindDate, "20040712");
  EXPECT_TRUE(ShouldRunVersionPrompt(true, s));
  EXPECT_FALSE(ShouldRunVersionPrompt(false, s)) << "a second instance never prompts";
}

// A scripted user: answers the dialog in order, counts what was shown.
class ScriptedUi : public VersionPromptUi {
 public:
  // One scripted reaction per showing of the dialog: the box state to set, the button or key to
  // press, and the answer to the required-upgrade warning.
  struct Answer {
    bool checkRemind = false;
    enum { kUpgradeButton, kNotNowButton, kEscape } action = kUpgradeButton;
    bool yesToWarning = false;
  };
  std::deque<Answer> answers;
  std::deque<bool> startResults;
  std::vector<std::string> messages;
  std::vector<std::string> warnings;
  int dialogs = 0, starts = 0;
  bool lastRequired = false;

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  UpgradeChoice Confirm(UpgradeConfirmation& dialog) override {
    ++dialogs;
    lastRequired = dialog.required();
    // Keeps answering until the dialog closes, since a refused button or a "no" to the warning
    // leaves it open and consumes one more answer.
    for (;;) {
      if (answers.empty()) ADD_FAILURE() << "dialog shown more often than scripted";
      // Once the script is used up, the failure is recorded and a default answer (upgrade button,
      // box unchecked) closes the dialog, so the loop cannot spin forever.
      Answer a = answers.empty() ? Answer{} : answers.front();
      if (!answers.empty()) answers.pop_front();
      dialog.SetRemindChecked(a.checkRemind);
      bool closed = false;
      switch (a.action) {
        case Answer::kUpgradeButton: closed = dialog.OnUpgradeNow(); break;
        case Answer::kEscape: closed = dialog.OnEscape(); break;
        case Answer::kNotNowButton:
          // Records each warning as "title|text" and answers it from the script.
          closed = dialog.OnNotNow([&](const std::string& text, const std::string& title) {
            warnings.push_back(title + "|" + text);
            return a.yesToWarning;
          });
          break;
      }
      if (closed) return dialog.choice();
    }
  }
  bool StartUpgrade(std::string& error) override {
    ++starts;
    // Starts that are not scripted succeed; a scripted false sets the same text Verlift gives for
    // a failed start.
    bool ok = startResults.empty() ? true : startResults.front();
    if (!startResults.empty()) startResults.pop_front();
    if (!ok) error = GBK("启动客户端自动升级程序时出错！");
    return ok;
  }
};

using Answer = ScriptedUi::Answer;

TEST(VersionPrompt, NoticesByState) {
  struct Case {
    VersionState state;
    int result;
    std::vector<std::string> messages;
  } cases[] = {
      {kVersionLatest, 1, {}},
      {kTooOldNotUsable, 0, {GBK("当前版本已经过期，必须下载安装新程序！")}},
      {kTooOldStillUsable, 1, {GBK("当前版本已经过期，但还可继续使用。之后应下载安装新程序！")}},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    Settings s;
    // The notice states never show the dialog and never touch RemindFlag.
    EXPECT_EQ(RunVersionPrompt(Entry("20040701"), BuiltInReply(), c.state, s, ui), c.result) << c.state;
    EXPECT_EQ(ui.messages, c.messages) << c.state;
    EXPECT_EQ(ui.dialogs, 0);
    EXPECT_EQ(s.RemindFlag, 0);
  }
}

TEST(VersionPrompt, DialogChoices) {
  const std::string warning = GBK("警告") + "|" + GBK("当前版本已经不可使用，不升级将退出应用程序！");
  // Each case gives the answers and start results and expects the return value, RemindFlag, and
  // the counts of starts, warnings and messages. "Checked box disables upgrade now" needs two
  // answers because the first click is refused. "Required, warned, stays, then yes" shows two
  // warnings and returns 0 although declined. "Failed start" shows the dialog twice, with one
  // error message between.
  struct Case {
    const char* what;
    VersionState state;
    std::vector<Answer> answers;
    std::vector<bool> startResults;
    int result;
    int remindFlag;
    int starts;
    size_t warnings;
    size_t messages;
  } cases[] = {
      {"offered, upgrade now", kUpgradeOfferedKind1, {{}}, {true}, 0, 0, 1, 0, 0},
      {"offered, not now", kUpgradeOfferedKind2, {{false, Answer::kNotNowButton}}, {}, 1, 0, 0, 0, 0},
      {"offered, not today", kUpgradeOfferedKind2, {{true, Answer::kNotNowButton}}, {}, 1, 1, 0, 0, 0},
      {"offered, escape starts the upgrade", kUpgradeOfferedKind2, {{false, Answer::kEscape}}, {true}, 0, 0, 1, 0, 0},
      {"escape with the box checked still upgrades", kUpgradeOfferedKind1, {{true, Answer::kEscape}}, {true}, 0, 0, 1,
       0, 0},
      {"checked box disables upgrade now", kUpgradeOfferedKind1,
       {{true, Answer::kUpgradeButton}, {true, Answer::kNotNowButton}}, {}, 1, 1, 0, 0, 0},
      {"required, warned, stays, then yes", kUpgradeRequiredKind1,
       {{false, Answer::kNotNowButton, false}, {false, Answer::kNotNowButton, true}}, {}, 0, 0, 0, 2, 0},
      {"required, not today", kUpgradeRequiredKind2, {{true, Answer::kNotNowButton, true}}, {}, 0, 1, 0, 1, 0},
      {"failed start shows the text and asks again", kUpgradeRequiredKind2, {{}, {}}, {false, true}, 0, 0, 2, 0, 1},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    ui.answers.assign(c.answers.begin(), c.answers.end());
    ui.startResults.assign(c.startResults.begin(), c.startResults.end());
    Settings s;
    EXPECT_EQ(RunVersionPrompt(Entry("20040701"), BuiltInReply(), c.state, s, ui), c.result) << c.what;
    EXPECT_EQ(s.RemindFlag, c.remindFlag) << c.what;
    EXPECT_EQ(ui.starts, c.starts) << c.what;
    EXPECT_EQ(ui.warnings.size(), c.warnings) << c.what;
    for (const auto& w : ui.warnings) EXPECT_EQ(w, warning);
    EXPECT_EQ(ui.messages.size(), c.messages) << c.what;
    for (const auto& m : ui.messages) EXPECT_EQ(m, GBK("启动客户端自动升级程序时出错！"));
    // Every scripted answer must be used, so a dialog shown fewer times than planned fails too.
    EXPECT_TRUE(ui.answers.empty()) << c.what;
    // The dialog's required flag follows the state: only the two required states set it.
    EXPECT_EQ(ui.lastRequired, c.state == kUpgradeRequiredKind1 || c.state == kUpgradeRequiredKind2) << c.what;
  }
}

TEST(VersionPrompt, DialogTexts) {
  // Built directly, without RunVersionPrompt, to check the labels, the split notes and the initial
  // state: box unchecked, upgrade enabled, choice kUpgradeNow.
  UpgradeConfirmation d(false, Entry("20040701"), Entry("20040709"), GBK("内容：\n1、自动升级；\n2、增强委托。"));
  EXPECT_EQ(UpgradeConfirmation::Caption(), GBK("客户端应用程序自动升级确认"));
  EXPECT_EQ(UpgradeConfirmation::ColumnTitle(), GBK("本次升级说明"));
  EXPECT_EQ(UpgradeConfirmation::RemindText(), GBK("不升级，今日不再提醒"));
  EXPECT_EQ(d.installedLabel(), GBK("当前版本：6.1.20040701"));
  EXPECT_EQ(d.latestLabel(), GBK("最新版本：6.1.20040709"));
  EXPECT_EQ(d.noteLines(),
            (std::vector<std::string>{GBK("内容："), GBK("1、自动升级；"), GBK("2、增强委托。")}));
  EXPECT_FALSE(d.remindChecked());
  EXPECT_TRUE(d.UpgradeNowEnabled());
  EXPECT_EQ(d.choice(), UpgradeChoice::kUpgradeNow);
  // Enter never closes the dialog.
  EXPECT_FALSE(d.OnEnter());
}

TEST(VersionPage, NotesAndButtonByState) {
  const std::string notes = GBK("内容：\n1、自动升级；");
  struct {
    VersionState state;
    std::string text;
    bool canUpgrade;
  } cases[] = {
      {kVersionQueryFailed, GBK("    登录时查询版本信息失败，在此不能升级。\n下次登录时在试。"), false},
      {kVersionLatest, GBK("    当前版本是最新版。因此，不用升级。"), false},
      {kTooOldStillUsable, GBK("    当前版本太旧，不支持自动升级，需要完全安装。"), false},
      {kUpgradeOfferedKind1, notes, true},
      {kUpgradeRequiredKind2, notes, true},
      {kTooOldNotUsable, notes, true},
  };
  for (const auto& c : cases) {
    // Only the query-failed, latest and too-old-still-usable states have texts of their own and no
    // upgrade; every other state lists the announced notes and may upgrade.
    EXPECT_EQ(VersionPageNotes(c.state, notes), c.text) << c.state;
    EXPECT_EQ(VersionPageCanUpgrade(c.state), c.canUpgrade) << c.state;
  }
}

TEST(NoteLines, Splitting) {
  // The cases below rely on this character taking two bytes in GBK.
  const std::string zhong = GBK("中");
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty text", "", {""}},
      {"one line", "abc", {"abc"}},
      {"line break closes a line", "a\nb", {"a", "b"}},
      {"trailing and double breaks add empty lines", "a\n\nb\n", {"a", "", "b", ""}},
      {"60 bytes close a line", std::string(61, 'x'), {std::string(60, 'x'), "x"}},
      {"exactly 60 bytes, then the end", std::string(60, 'x'), {std::string(60, 'x'), ""}},
      {"a character is never split", std::string(59, 'x') + zhong + "y",
       {std::string(59, 'x') + zhong, "y"}},
  };
  // For 61 'x' the lines are 60 and 1 bytes; for exactly 60 a trailing empty line follows; 59 'x'
  // plus the character close together as 61 bytes, then "y".
  for (const auto& c : cases) EXPECT_EQ(SplitNoteLines(c.text), c.lines) << c.what;

  // 30 characters make one 60-byte line.
  std::string chinese;
  // 31 characters make 62 bytes: the first 30 fill one line of exactly 60 bytes, and the 31st
  // begins the next.
  for (int i = 0; i < 31; ++i) chinese += zhong;
  auto lines = SplitNoteLines(chinese);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 60u);
  EXPECT_EQ(lines[1], zhong);
}

TEST(NoteLines, AtMost4096BytesWalked) {
  // Only 4096 of the 5000 bytes are walked: 68 lines of 60 bytes and one of 16, 4096 bytes in all.
  std::string text(5000, 'a');
  size_t total = 0;
  for (const auto& l : SplitNoteLines(text)) {
    // 61 allows for the byte a two-byte character can push past 60, though this text is
    // single-byte.
    EXPECT_LE(l.size(), 61u);
    total += l.size();
  }
  EXPECT_EQ(total, 4096u);

  // A character across the limit is left out whole.
  std::string across = std::string(4095, 'a') + GBK("中") + "tail";
  total = 0;
  for (const auto& l : SplitNoteLines(across)) {
    total += l.size();
    // Only 'a' may appear: no byte of the cut character slips into a line.
    for (char c : l) EXPECT_EQ(c, 'a');
  }
  EXPECT_EQ(total, 4095u);
}

}  // namespace
}  // namespace vk::shell
