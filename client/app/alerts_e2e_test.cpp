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
  fs::path root = fs::temp_directory_path() / ("vk_alerts_e2e_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "res");
  SetDataRoot(root.string());

  std::string password = sim::test::RandomPassword();
  sim::BrokerOptions options;
  options.passwordRounds = sim::test::kTestPasswordRounds;
  options.seedPath = sim::test::WriteSeed("[account 10001]\npassword = " + password + "\n");
  sim::SimBroker broker(options);
  std::string error;
  ASSERT_TRUE(broker.Start(error)) << error;

  LinkRecord& link = GetLinkRecord();
  link = LinkRecord{};
  link.servers[0].inUse = 1;
  std::snprintf(link.servers[0].address, sizeof link.servers[0].address, "127.0.0.1");
  link.servers[0].port = broker.Port();
  ASSERT_EQ(StartRequestWorker(), 1);
  char text[256] = {0};
  ASSERT_EQ(ReadClientMac(text), 1);
  LoginValues v;
  v.clientMac = text;
  ASSERT_EQ(CheckClientId(text), 1);
  v.clientIdText = text;
  v.systemCode = "svelkora";
  v.customerNo = "10001";
  v.loginPassword = password;
  SetLoginValues(v);
  char reply[2048];
  ASSERT_TRUE(OpenWithLogin((BuildRequestHeader("5001") + v.clientIdText + "|1|1|").c_str(), reply, sizeof reply))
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
  StopLink();
  SetLogSink(nullptr);
  fs::remove_all(root);
}

}  // namespace
}  // namespace vk
