/*
 * Tests the local-socket transport end to end. It covers a later instance handing its record to
 * the first, and the user-id check on both kinds of listener. It also covers the frame bytes and
 * their delivery to a controller socket, the bounded queue that keeps the sender from waiting,
 * reading a password from a terminal or a descriptor, and the checks on the private folder. Each
 * test gets a fresh temporary folder from SetUp, which TearDown removes. Listener callbacks run on
 * the listener's thread, so their results are gathered in an Inbox and waited for with a time
 * limit.
 */
#include "client/app/command_channel.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vk::cmdline {
namespace {

class CommandChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters and creates the folder. Because each test has its own
    // folder, socket files from one test never meet those of another.
    char tmpl[] = "/tmp/vkcmdXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Collects what a listener thread delivers. Add appends under the lock and wakes waiters.
  // WaitFor returns false once 5 seconds pass with fewer than n items, so a lost delivery fails
  // the test instead of hanging it.
  template <class T>
  struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::vector<T> items;
    void Add(const T& t) {
      std::lock_guard lock(m);
      items.push_back(t);
      cv.notify_all();
    }
    bool WaitFor(size_t n) {
      std::unique_lock lock(m);
      // The predicate form re-checks the count after every wake, so a spurious wake-up cannot end
      // the wait early.
      return cv.wait_for(lock, std::chrono::seconds(5), [&] { return items.size() >= n; });
    }
  };
  std::string folder;
};

TEST_F(CommandChannelTest, LaterInstanceHandsTheRecordOver) {
  // No socket file exists yet, so connecting fails and the hand-over reports false.
  EXPECT_FALSE(SendCommandToFirstInstance(folder, {}));  // nobody listens yet

  Inbox<CommandRecord> inbox;
  Listener listener;
  ASSERT_TRUE(ListenForCommands(listener, folder, [&](const CommandRecord& r) { inbox.Add(r); }, geteuid()));
  struct stat st;
  ASSERT_EQ(stat(InstanceSocketPath(folder).c_str(), &st), 0);
  // Only the permission bits are compared: the socket file itself is readable and writable by its
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second listener on the same folder is refused while the first answers.
  Listener second;
  // Open leaves a socket that still answers alone, so the second listener fails while the first is
  // open.
  EXPECT_FALSE(ListenForCommands(second, folder, [](const CommandRecord&) {}, geteuid()));

  // The text starts at its first '|', as ProcessCommandLine passes it. Here the function is 1001,
  // fields 5 to 11 carry the order, confirm is 1 and the window is 77.
  CommandRecord sent = EncodeCommandRecord(ParseCommandText("|1001|||IF2612|T1|0|0|1|3999.8|2|1|77|"));
  EXPECT_TRUE(SendCommandToFirstInstance(folder, sent));
  ASSERT_TRUE(inbox.WaitFor(1));
  // The comparison covers all 796 bytes of the record, not only the decoded fields.
  EXPECT_EQ(inbox.items[0], sent);
  EXPECT_EQ(listener.refused(), 0);

  // A socket file left by an instance that died is taken over.
  listener.Close();
  // This makes a stale socket file: it is bound but never listens, and is then closed. The file
  // stays, but connecting to it is refused, which is the case Open replaces.
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = InstanceSocketPath(folder);
  // No terminator is copied; the zeroed sun_path supplies it. The path must fit within sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  // bind succeeds only on a free path, so this also requires the closed listener's socket file to
  // be gone.
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(stale);
  Listener again;
  EXPECT_TRUE(ListenForCommands(again, folder, [](const CommandRecord&) {}, geteuid()));
}

TEST_F(CommandChannelTest, PeerOfAnotherUserIsRefused) {
  // The listener expects a user this process is not: the peer fails the
  // SO_PEERCRED check, never gets its command through and hears no answer.
  int delivered = 0;
  Listener listener;
  // The allowed uid is one more than ours, so every peer this process makes fails the SO_PEERCRED
  // check.
  ASSERT_TRUE(ListenForCommands(listener, folder, [&](const CommandRecord&) { ++delivered; }, geteuid() + 1));
  // The refused peer never receives the one-byte answer, so the hand-over reports false.
  EXPECT_FALSE(SendCommandToFirstInstance(folder, EncodeCommandRecord(ParseCommandText("|1002|"))));
  EXPECT_EQ(listener.refused(), 1);

  Listener ctl;
  ASSERT_TRUE(ListenAsController(ctl, folder, 77, [&](const Frame&) { ++delivered; }, geteuid() + 1));
  SocketController controller(folder);
  controller.SendMessage(77, 1026, 0, 0);  // the write may land before the refusal
  // Polls up to 500 times at 10 ms (about 5 s), because the refusal happens later on the
  // listener's thread.
  for (int i = 0; i < 500 && ctl.refused() == 0; ++i) usleep(10000);
  listener.Close();
  ctl.Close();
  EXPECT_EQ(ctl.refused(), 1);
  EXPECT_EQ(delivered, 0);
}

TEST_F(CommandChannelTest, ControllerReceivesFrames) {
  Frame f;
  f.kind = kFrameCopyData;
  f.number = 0x0401;
  f.first = -2;
  f.second = 0x0102030405060708;
  f.data = {0xAA, 0xBB};
  // Expected bytes, all little-endian. Kind 2 is the first 4 bytes. 0x0401 becomes 01 04 00 00. -2
  // becomes FE followed by seven FF. 0x0102030405060708 becomes 08 down to 01. Length 2 follows,
  // then the data. The header is 4+4+8+8+4 = 28 bytes, kFrameHeaderSize.
  std::vector<uint8_t> want = {2, 0, 0, 0, 0x01, 0x04, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               8, 7, 6, 5, 4, 3, 2, 1, 2, 0, 0, 0, 0xAA, 0xBB};
  EXPECT_EQ(EncodeFrame(f), want);

  Inbox<Frame> inbox;
  Listener ctl;
  ASSERT_TRUE(ListenAsController(ctl, folder, 77, [&](const Frame& fr) { inbox.Add(fr); }, geteuid()));
  SocketController controller(folder);
  // One code encodes to 4 + 12 = 16 bytes.
  std::vector<uint8_t> codes = EncodeTradeCodeList({{"T0001", "S1", "SHFE", true}});
  EXPECT_TRUE(controller.SendCopyData(77, 4242, 1025, codes));
  EXPECT_TRUE(controller.SendMessage(77, 1027, 1, 0));
  // SendMessage only queues, so it returns true even though nothing listens on window 78. The
  // delivery fails later and is counted as dropped.
  EXPECT_TRUE(controller.SendMessage(78, 1027, 1, 0));  // queued: nobody listens there
  // Two frames arrive in the order they were queued: the copy-data first, then the message.
  ASSERT_TRUE(inbox.WaitFor(2));
  // Flush returns only after the message to window 78 has been given up, so the dropped count
  // below is final.
  EXPECT_TRUE(controller.Flush(5000));
  EXPECT_EQ(controller.dropped(), 1) << "given up";
  EXPECT_EQ(inbox.items[0].kind, kFrameCopyData);
  EXPECT_EQ(inbox.items[0].number, 1025);
  EXPECT_EQ(inbox.items[0].first, 4242);
  EXPECT_EQ(inbox.items[0].data, codes);
  EXPECT_EQ(inbox.items[1].kind, kFrameMessage);
  EXPECT_EQ(inbox.items[1].number, 1027);
  EXPECT_EQ(inbox.items[1].first, 1);
  EXPECT_TRUE(inbox.items[1].data.empty());
}

// The request worker reports order outcomes: a controlling program that
// stops taking them (its socket never accepts) must not hold it.
TEST_F(CommandChannelTest, AStuckControllerNeverHoldsTheSender) {
  // Stands in for a stuck controlling program on window 79: its socket listens with backlog 0 and
  // never accepts.
  int stuck = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(stuck, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = ControllerSocketPath(folder, 79);
  std::memcpy(addr.sun_path, path.data(), path.size());
  ASSERT_EQ(bind(stuck, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(stuck, 0), 0);
  Inbox<Frame> inbox;
  Listener ctl;
  ASSERT_TRUE(ListenAsController(ctl, folder, 77, [&](const Frame& fr) { inbox.Add(fr); }, geteuid()));
  {
    SocketController controller(folder);
    auto start = std::chrono::steady_clock::now();
    // 21 calls that only queue. The 500 ms bound shows that none of them waits for the stuck peer.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(controller.SendMessage(79, 1027, 1, 0));
    EXPECT_TRUE(controller.SendMessage(77, 1028, 0, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // The queue is bounded: beyond it messages are dropped, not held.
    for (size_t i = 0; i < SocketController::kMaxQueued + 5; ++i) controller.SendMessage(79, 1027, 1, 0);
    EXPECT_GE(controller.dropped(), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  }  // gives up after its flush time and the peer time-out, never more
  // The stuck socket is closed only after the controller's destructor has run, so that destructor
  // has to give up on it by itself.
  close(stuck);
}

// "@stdin" from a terminal asks for the password and does not echo it.
TEST_F(CommandChannelTest, PasswordFromATerminalIsAskedForAndNotEchoed) {
  int master = -1, slave = -1;
  // The slave end is the terminal ReadSecretLine sees. The master end plays the user: it reads the
  // prompt and types the line.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string line;
  bool ok = false;
  // Runs in its own thread because ReadSecretLine blocks until a whole line arrives.
  std::thread reader([&] { ok = ReadSecretLine(slave, line); });
  auto readMaster = [&](int waitMs) {
    std::string got;
    char buf[256];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, waitMs) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      if (got.find("Password: ") != std::string::npos && waitMs > 100) break;
    }
    return got;
  };
  EXPECT_NE(readMaster(5000).find("Password: "), std::string::npos);
  // Echo is off once the prompt is out.
  for (int i = 0; i < 500; ++i) {
    termios t{};
    tcgetattr(slave, &t);
    if (!(t.c_lflag & ECHO)) break;
    usleep(2000);
  }
  ASSERT_EQ(write(master, "s3cret\n", 7), 7);
  reader.join();
  EXPECT_TRUE(ok);
  // The line comes back without its newline.
  EXPECT_EQ(line, "s3cret");
  EXPECT_EQ(readMaster(100).find("s3cret"), std::string::npos) << "not echoed";
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_TRUE(after.c_lflag & ECHO) << "the terminal is set back";
  close(master);
  close(slave);
}

TEST_F(CommandChannelTest, ChannelFolderIsPrivate) {
  const char* saved = getenv("XDG_RUNTIME_DIR");
  std::string keep = saved ? saved : "";
  chmod(folder.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  std::string made = ChannelFolder();
  // With a usable runtime folder, the channel folder is "velkora60" inside it.
  EXPECT_EQ(made, folder + "/velkora60");
  struct stat st;
  // lstat describes a link itself rather than its target, so the mode checked is that of the
  // folder.
  ASSERT_EQ(lstat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder others can enter is not used.
  chmod(made.c_str(), 0755);
  // Mode 0755 lets others enter the folder, so ChannelFolder refuses it and returns an empty
  // string.
  EXPECT_EQ(ChannelFolder(), "");
  // Nor a symbolic link in its place.
  rmdir(made.c_str());
  std::filesystem::create_directory(folder + "/elsewhere");
  chmod((folder + "/elsewhere").c_str(), 0700);
  // The link points at a folder that has mode 0700 itself; it is refused only because a link
  // stands in its place.
  symlink((folder + "/elsewhere").c_str(), made.c_str());
  EXPECT_EQ(ChannelFolder(), "");
  if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(CommandChannelTest, PasswordFromSaferSource) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "s3cret\n", 7), 7);
  // Closing the write end makes the reader see end-of-input after the one line.
  close(p[1]);
  std::string pw;
  EXPECT_TRUE(ResolvePassword("@fd:" + std::to_string(p[0]), pw));
  EXPECT_EQ(pw, "s3cret");
  // F_GETFD fails on a descriptor that is not open, which shows that ResolvePassword closed it.
  EXPECT_EQ(fcntl(p[0], F_GETFD), -1);  // closed after use
  // A source whose text after "@fd:" is not a number cannot be read.
  EXPECT_FALSE(ResolvePassword("@fd:x", pw));
  EXPECT_FALSE(ResolvePassword("@fd:999", pw));
  // Any text without one of the two prefixes is taken as the password unchanged.
  EXPECT_TRUE(ResolvePassword("plain", pw));
  EXPECT_EQ(pw, "plain");
}

}  // namespace
}  // namespace vk::cmdline
