/*
 * Drives AlertCenter with injected services: a fake sound player that records file names and
 * beeps, a fixed clock of 09:05:07, a link state read from the fixture, and a log path inside a
 * per-process temporary data root. The tests count Tick() calls to check the pacing of the hint
 * line and feed hand-built 15006 and 15007 records. They also run the manual re-login against a
 * scripted FakeMiddleware with the request worker started, and check the log's path rules and file
 * modes.
 */
#include "client/shell/alerts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/link/fake_middleware.h"
#include "client/link/message_record.h"
#include "client/link/request_worker.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace vk::shell {
namespace {

namespace fs = std::filesystem;

class FakeSound : public SoundPlayer {
 public:
  // Keeps only the file name, so the expectations do not depend on the data root.
  void PlayFile(const std::string& hostPath) override { played.push_back(fs::path(hostPath).filename().string()); }
  void Beep(int hz, int ms) override { played.push_back("beep " + std::to_string(hz) + " " + std::to_string(ms)); }
  std::vector<std::string> played;
};

// A 15006 record: fields 9 kind, 11 customer, 17 text, 20 sub-kind.
std::string Notice(const std::string& kind, const std::string& customer, const std::string& text,
                   const std::string& subKind) {
  // Index 0 stays unused because fields are numbered from 1; the record is fields 1-20, each
  // followed by '|'.
  std::vector<std::string> f(21);
  f[1] = "A";
  f[4] = "15006";
  f[9] = kind;
  f[11] = customer;
  f[17] = text;
  f[20] = subKind;
  std::string r;
  for (size_t i = 1; i < f.size(); ++i) r += f[i] + "|";
  return r;
}

class AlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A per-process folder, emptied first, with res created because the sound and log paths
    // resolve under it.
    root_ = fs::temp_directory_path() / ("vk_alerts_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "res");
    SetDataRoot(root_.string());
    SetPrompts(&prompts_);
    // The fourth value is the customer number that HandleBrokerNotice compares against.
    SetLoginValues({"mac", "cid", "svelkora", "80001234", "pw"});
    log_ = (root_ / "notify.txt").string();
  }
  void TearDown() override {
    SetPrompts(nullptr);
    fs::remove_all(root_);
  }
  AlertCenter Make() {
    AlertCenter::Services s;
    s.linkState = [this] { return linkState_; };
    s.sound = &sound_;
    s.notificationPath = [this] { return log_; };
    // The fixed time makes every log stamp 09:05:07-.
    s.clock = [](int& h, int& m, int& sec) { h = 9, m = 5, sec = 7; };
    return AlertCenter(settings_, s);
  }
  std::string LogFile() {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path root_;
  std::string log_;
  Settings settings_;
  FakeSound sound_;
  RecordingPrompts prompts_;
  int linkState_ = 1;
};

TEST_F(AlertsTest, FiveAlertsOnePerTwoHundredMillisecondsThenCleared) {
  AlertCenter alerts = Make();
  // Kind 42 has no sound file, so its entry is shown but plays nothing.
  const int kinds[5] = {kAlertAccepted, kAlertFill, kAlertCancel, kAlertOrderError, 42};
  for (int i = 0; i < 5; ++i) alerts.RaiseAlert("alert " + std::to_string(i), kinds[i]);
  // All five lines are logged at once, before any tick.
  EXPECT_EQ(LogFile(), "09:05:07-alert 0\n09:05:07-alert 1\n09:05:07-alert 2\n09:05:07-alert 3\n09:05:07-alert 4\n");
  std::vector<std::pair<int, std::string>> shown;  // tick -> text
  for (int tick = 1; tick <= 10; ++tick) {
    std::string before = alerts.hintText();
    alerts.Tick();
    if (alerts.hintText() != before) shown.emplace_back(tick, alerts.hintText());
  }
  // With the default settings each entry waits two ticks, so the hint changes on ticks 2, 4, 6, 8
  // and 10; the default also plays files.
  EXPECT_EQ(shown, (std::vector<std::pair<int, std::string>>{
                       {2, "alert 0"}, {4, "alert 1"}, {6, "alert 2"}, {8, "alert 3"}, {10, "alert 4"}}));
  EXPECT_EQ(sound_.played, (std::vector<std::string>{UTF8_TEXT("报入成功.wav"), UTF8_TEXT("成交通知.wav"),
                                                     UTF8_TEXT("撤单.wav"), UTF8_TEXT("指令单错误.wav")}))
      << "kind 42 has no sound";
  // ticks_ restarts at 0 when the last entry is shown on tick 10. 299 more ticks leave it at 299,
  // and the next tick reaches 300, the clearing point under the default settings.
  for (int tick = 1; tick < 300; ++tick) alerts.Tick();
  EXPECT_EQ(alerts.hintText(), "alert 4") << "still shown just before 30 s";
  alerts.Tick();
  EXPECT_EQ(alerts.hintText(), "") << "cleared 30 s after the last";
}

TEST_F(AlertsTest, SoundSettingOneBeepsAndOtherValuesAreSilent) {
  // Setting 1 beeps for both entries even though Fill and Information have different files;
  // settings 0 and 3 are silent.
  for (int setting : {1, 0, 3}) {
    settings_.Sound = setting;
    sound_.played.clear();
    AlertCenter alerts = Make();
    alerts.RaiseAlert("a", kAlertFill);
    alerts.RaiseAlert("b", kAlertInformation);
    // Four ticks show both entries, at two ticks each.
    for (int i = 0; i < 4; ++i) alerts.Tick();
    if (setting == 1) {
      EXPECT_EQ(sound_.played, (std::vector<std::string>{"beep 1000 200", "beep 1000 200"}));
    } else {
      EXPECT_TRUE(sound_.played.empty()) << setting;
    }
  }
}

TEST_F(AlertsTest, BrokerNoticesAndReminders) {
  AlertCenter alerts = Make();
  // The second opening notice is a repeat and queues as information. The four queued entries are
  // the opening, its repeat, the closing and the broadcast.
  alerts.HandleBrokerNotice(Notice("2", "", GBK("开盘了"), "2"));
  alerts.HandleBrokerNotice(Notice("2", "", GBK("开盘了"), "2"));
  alerts.HandleBrokerNotice(Notice("2", "", GBK("收盘了"), "5"));
  alerts.HandleBrokerNotice(Notice("0", "80001234", GBK("请补足保证金"), ""));  // for this customer: a box
  alerts.HandleBrokerNotice(Notice("0", "99999999", GBK("别人的"), ""));        // another customer: ignored
  alerts.HandleBrokerNotice(Notice("0", "", GBK("全体通知"), ""));              // broadcast: queued
  EXPECT_EQ(alerts.queued(), 4u);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("请补足保证金"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
  for (int i = 0; i < 8; ++i) alerts.Tick();
  // The sounds follow queue order, and closing shares the opening file.
  EXPECT_EQ(sound_.played, (std::vector<std::string>{UTF8_TEXT("开收盘提示.wav"), UTF8_TEXT("信息到达.wav"),
                                                     UTF8_TEXT("开收盘提示.wav"), UTF8_TEXT("信息到达.wav")}));
  // The message for another customer never reached the log.
  EXPECT_EQ(LogFile().find(GBK("别人的")), std::string::npos);
  EXPECT_NE(LogFile().find("09:05:07-" + GBK("请补足保证金")), std::string::npos);

  // Field 9 of a 15007 record is shown in a box and logged, but never queued.
  alerts.ShowBrokerMessage("A|||15007|||||" + GBK("系统维护") + "|");  // field 9
  EXPECT_EQ(prompts_.shown.back().text, GBK("系统维护"));
  EXPECT_EQ(alerts.queued(), 0u) << "a broker message is not queued";
}

TEST_F(AlertsTest, LinkButtonPicturesAndManualRelogin) {
  AlertCenter alerts = Make();
  alerts.Tick();
  EXPECT_EQ(alerts.linkPicture(), LinkPicture::kConnected);
  linkState_ = 2;
  alerts.Tick();
  // The test checks only that the reconnecting pictures alternate, not which one comes first.
  LinkPicture first = alerts.linkPicture();
  alerts.Tick();
  EXPECT_NE(alerts.linkPicture(), first) << "the reconnecting pictures alternate";
  linkState_ = 0;
  alerts.Tick();
  EXPECT_EQ(alerts.linkPicture(), LinkPicture::kNotConnected);

  FakeMiddleware fake;
  // ManualRelogin sends through the request worker, so the worker must be running.
  StartRequestWorkerThread();
  linkState_ = 1;
  alerts.ManualRelogin();
  linkState_ = 2;
  alerts.ManualRelogin();
  EXPECT_EQ(prompts_.Texts(), (std::vector<std::string>{GBK("现在未断线！"), GBK("正在重连！")}));
  // States 1 and 2 only show a box.
  EXPECT_TRUE(fake.Calls().empty()) << "nothing is sent while connected or reconnecting";

  linkState_ = 0;
  // A scripted failing login reply. Its text is shown together with the step name, and the
  // connection is then closed.
  fake.Script({{0, "A|||N|1|" + GBK("密码错误") + "|"}});
  alerts.ManualRelogin();
  EXPECT_EQ(prompts_.Texts().back(), GBK("客户登录时，出错：密码错误"));
  EXPECT_EQ(fake.lifecycle, std::vector<std::string>{"close"}) << "a failed re-login closes the connection";
  StopRequestWorker();
}

TEST_F(AlertsTest, NotificationLogPathStaysInTheCustomersFolder) {
  // The client path .\RES\... resolves under the data root as res/<customer>/Notify<date>.txt.
  EXPECT_EQ(NotificationLogPath("80001234", "20261213"), (root_ / "res" / "80001234" / "Notify20261213.txt").string());
  EXPECT_EQ(NotificationLogPath("..", "20261213"), "");
  EXPECT_EQ(NotificationLogPath("a/b", "20261213"), "");
  // Only an eight-digit date is accepted; seven or nine digits, a letter, a slash or an empty text
  // give an empty path.
  for (const char* date : {"../../x", "2026121", "202612130", "2026121a", "", "20261213/"})
    EXPECT_EQ(NotificationLogPath("80001234", date), "") << date;
}

// The notification log and the customer's folder are the owner's alone.
TEST_F(AlertsTest, NotificationLogIsTheOwnersAlone) {
  log_ = NotificationLogPath("80001234", "20261213");
  AlertCenter center = Make();
  // Two separate appends to the same file keep their order, and each gets its own stamp.
  center.AppendNotification(GBK("委托已报入"));
  center.AppendNotification(GBK("委托已成交"));
  EXPECT_EQ(LogFile(), "09:05:07-" + GBK("委托已报入") + "\n09:05:07-" + GBK("委托已成交") + "\n");
  struct stat st;
  ASSERT_EQ(stat(log_.c_str(), &st), 0);
  // The log is created with mode 0600 and the customer's folder with 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((root_ / "res" / "80001234").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace vk::shell
