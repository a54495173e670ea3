// Alerts end to end: a notice pushed by the simulated broker reaches the
// hint line and the day's notification file through the real middleware,
// the pushed-record queue and the main window's dispatch; a dropped session
// shows the reconnecting pictures and comes back to connected.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/app/main_window_model.h"
#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/trace_log.h"
#include "client/shell/alerts.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "simbroker/notices.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "testing/broker_link.h"
#include "testing/temp_dir.h"
#include "protocol/functions.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SilentSound : public SoundPlayer {
 public:
  void PlayFile(const std::string& path) override { played.push_back(fs::path(path).filename().string()); }
  void Beep(int, int) override {}
  std::vector<std::string> played;
};

TEST(AlertsEndToEnd, NoticeReachesTheHintLineAndReconnectShowsItsPictures) {
  testing::TempDir root("vk_alerts_e2e");
  fs::create_directories(root / "res");
  SetDataRoot(root.string());

  std::string password = sim::test::RandomPassword();
  testing::BrokerLink fixture("[account 10001]\npassword = " + password + "\n");
  sim::SimBroker& broker = fixture.broker();
  std::string error;
  ASSERT_TRUE(fixture.Start("10001", password, error)) << error;
  char reply[2048];
  ASSERT_TRUE(
      OpenWithLogin((BuildRequestHeader(std::to_string(kFnLogin)) + GetLoginValues().clientIdText + "|1|1|").c_str(), reply, sizeof reply))
      << reply;

  // The main window's part: its alert center and its push dispatch.
  shell::Settings settings;
  SilentSound sound;
  shell::AlertCenter::Services services;
  services.sound = &sound;
  services.notificationPath = [] { return shell::NotificationLogPath("10001", "20261214"); };
  shell::AlertCenter alerts(settings, services);
  shell::SetAlertCenter(&alerts);
  QueueMessageTarget window([](unsigned message, uintptr_t, intptr_t) -> intptr_t {
    if (message == kWmPushedRecords) TakeAndDispatchPushedRecords();
    return 0;
  });
  RegisterPushWindow(&window, kWmPushedRecords);

  ASSERT_EQ(sim::SendBrokerNotice(broker, "", UTF8_TEXT("今晚二十点系统维护")), 1u);
  ASSERT_TRUE(window.PumpUntil([&] { return alerts.queued() == 1; }, 5s));
  alerts.Tick();
  alerts.Tick();
  EXPECT_EQ(alerts.hintText(), GBK("今晚二十点系统维护"));
  EXPECT_EQ(sound.played, std::vector<std::string>{UTF8_TEXT("信息到达.wav")});
  std::ifstream log(shell::NotificationLogPath("10001", "20261214"));
  std::string lines((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(lines.find("-" + GBK("今晚二十点系统维护") + "\n"), std::string::npos) << lines;

  // A dropped session: the re-login is held back so the pictures can be seen.
  sim::Fault slowLogin;
  slowLogin.delayMs = 1500;
  slowLogin.times = 1;
  broker.SetFault(5001, slowLogin);
  alerts.Tick();
  EXPECT_EQ(alerts.linkPicture(), shell::LinkPicture::kConnected);
  ASSERT_GE(broker.DropSessions("10001"), 1u);
  ASSERT_TRUE(window.PumpUntil([] { return GetLinkState() == 2; }, 5s));
  alerts.Tick();
  shell::LinkPicture first = alerts.linkPicture();
  alerts.Tick();
  shell::LinkPicture second = alerts.linkPicture();
  EXPECT_TRUE(first == shell::LinkPicture::kReconnectingA || first == shell::LinkPicture::kReconnectingB);
  EXPECT_TRUE(second == shell::LinkPicture::kReconnectingA || second == shell::LinkPicture::kReconnectingB);
  EXPECT_NE(first, second) << "the two reconnecting pictures alternate";
  ASSERT_TRUE(window.PumpUntil([] { return GetLinkState() == 1; }, 10s));
  alerts.Tick();
  EXPECT_EQ(alerts.linkPicture(), shell::LinkPicture::kConnected);

  RegisterPushWindow(nullptr, 0);
  shell::SetAlertCenter(nullptr);
  fixture.Stop();
  SetLogSink(nullptr);
}

}  // namespace
}  // namespace vk
