// The TLS layer under Netmid's frames: its settings file and a session's
// writes to a peer that has gone.
#include "standins/netmid/tls_link.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.h"
#include "testing/tls_certs.h"

namespace vk::tlslink {
namespace {

TEST(TlsLinkTest, SettingsFileThatCannotBeReadIsNeverTakenForAMissingOne) {
  vk::testing::TempDir dir("vk_tls_settings");
  const std::string pin = "pin-sha256:" + std::string(43, 'A') + "=";
  const std::string good = (dir / "good.ini").string();
  vk::testing::WriteLinkSettings(good, "PinSha256=" + pin + "\r\n");
  const std::string folder = (dir / "folder.ini").string();
  std::filesystem::create_directory(folder);
  const std::string locked = (dir / "locked.ini").string();
  vk::testing::WriteLinkSettings(locked, "PinSha256=" + pin + "\r\n");
  chmod(locked.c_str(), 0);
  const bool lockedBites = geteuid() != 0;  // root reads a file without permission

  struct Case {
    std::string path;
    SettingsRead expected;
    size_t pins;
  } cases[] = {
      {good, SettingsRead::Ok, 1},
      {(dir / "missing.ini").string(), SettingsRead::Ok, 0},  // no file: the defaults
      {folder, SettingsRead::Unreadable, 0},
      {locked, lockedBites ? SettingsRead::Unreadable : SettingsRead::Ok, lockedBites ? 0u : 1u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    LinkSecurity security;
    security.allowPlain = true;
    std::string error;
    EXPECT_EQ(ReadLinkSecurity(c.path, security, error), c.expected);
    EXPECT_EQ(security.pins.size(), c.pins);
    EXPECT_FALSE(security.allowPlain);
    EXPECT_EQ(error.empty(), c.expected == SettingsRead::Ok) << error;
  }
}

// Drives both ends of a handshake over a socket pair in one thread.
bool Handshake(Session& client, Session& server) {
  bool clientDone = false, serverDone = false;
  for (int i = 0; i < 10000 && !(clientDone && serverDone); ++i) {
    if (!clientDone) {
      auto s = client.Handshake();
      if (s == Session::Step::Failed) return false;
      clientDone = s == Session::Step::Done;
    }
    if (!serverDone) {
      auto s = server.Handshake();
      if (s == Session::Step::Failed) return false;
      serverDone = s == Session::Step::Done;
    }
  }
  return clientDone && serverDone;
}

// A write to a peer that closed its end must fail, not raise SIGPIPE: the
// test program keeps the signal's default action, which would end it.
TEST(TlsLinkTest, WritesToAClosedPeerFailWithoutEndingTheProcess) {
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  ASSERT_EQ(current.sa_handler, SIG_DFL) << "the test needs SIGPIPE's default action";
  vk::testing::TempDir dir("vk_tls_pipe");
  vk::testing::TlsFiles files = vk::testing::MakeServerCertificate(dir.string(), "broker");
  std::string error;
  Credentials trust, identity;
  ASSERT_TRUE(trust.LoadTrust(files.caFile, error)) << error;
  ASSERT_TRUE(identity.LoadIdentity(files.certFile, files.keyFile, error)) << error;

  for (int round = 0; round < 2; ++round) {  // the peer gone before and after its own close_notify
    SCOPED_TRACE(round);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    auto client = std::make_unique<Session>();
    auto server = std::make_unique<Session>();
    ASSERT_TRUE(client->InitClient(trust, fds[0], "", error)) << error;
    ASSERT_TRUE(server->InitServer(identity, nullptr, fds[1], error)) << error;
    ASSERT_TRUE(Handshake(*client, *server));
    if (round == 1) {
      char ping[] = "ping";
      ASSERT_EQ(server->Send(ping, sizeof ping), static_cast<ssize_t>(sizeof ping));
    }
    server.reset();
    close(fds[1]);
    // 200 writes without anyone reading, as a hostile peer would leave them.
    std::string frame(512, 'p');
    ssize_t last = 0;
    for (int i = 0; i < 200 && last != -2; ++i) last = client->Send(frame.data(), frame.size());
    EXPECT_EQ(last, -2);
    EXPECT_FALSE(client->LastError().empty());
    client.reset();
    close(fds[0]);
  }
}

}  // namespace
}  // namespace vk::tlslink
