// The box thread and "_SetHintText" with a stand-in window, so the thread
// protocol runs without a display (and under ThreadSanitizer).

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "holdview/holdview_module.h"
#include "platform/gbk.h"

namespace holdview {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the stand-in windows saw, shared by every window one module makes.
struct Screen {
  // Guards the fields below, which both the box thread and the test thread touch.
  std::mutex mutex;
  int createCalls = 0;
  int destroyCalls = 0;
  std::vector<std::string> shown;
  std::set<std::thread::id> threads;
  bool failCreate = false;
  bool throwOnShow = false;
  std::chrono::milliseconds createDelay{0};
  // Writing to this eventfd makes Pump return false; reading it clears that state again.
  int loseFd = eventfd(0, EFD_CLOEXEC);  // readable: the display is lost
  ~Screen() { close(loseFd); }

  // Records each calling thread so the test can prove the host's thread never used the window.
  void Note() {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
  int Creates() { std::lock_guard l(mutex); return createCalls; }
  int Destroys() { std::lock_guard l(mutex); return destroyCalls; }
  std::vector<std::string> Shown() { std::lock_guard l(mutex); return shown; }
  void LoseDisplay() { uint64_t one = 1; ASSERT_EQ(write(loseFd, &one, 8), 8); }
};

class FakeWindow : public BoxWindow {
 public:
  explicit FakeWindow(Screen& s) : s_(s) {}
  bool Create() override {
    s_.Note();
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(s_.mutex);
      ++s_.createCalls;
      delay = s_.createDelay;
      // The attempt is counted even when Create fails, so retries can be seen.
      if (s_.failCreate) return false;
    }
    // Sleeping outside the lock keeps a slow Create from blocking the test's reads.
    std::this_thread::sleep_for(delay);
    return true;
  }
  void Show(const std::string& hint) override {
    s_.Note();
    std::lock_guard lock(s_.mutex);
    // The throw leaves RunBox. Run catches it, destroys the window, ends the thread and sets
    // done_.
    if (s_.throwOnShow) throw std::runtime_error("drawing failed");
    s_.shown.push_back(hint);
  }
  bool Pump(int wakeFd) override {
    s_.Note();
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {s_.loseFd, POLLIN, 0}};
    // Retries after an interrupted poll. The wait has no timeout.
    while (poll(fds, 2, -1) < 0) {
    }
    // Returns false whenever loseFd is readable, even if the wake descriptor is readable too.
    return !(fds[1].revents & POLLIN);
  }
  void Destroy() override {
    s_.Note();
    std::lock_guard lock(s_.mutex);
    ++s_.destroyCalls;
  }

 private:
  Screen& s_;
};

class HoldviewThreadTest : public ::testing::Test {
 protected:
  Screen screen;
  // Every box the module opens gets a new FakeWindow on the same Screen, so counts add up across
  // boxes.
  HoldviewModule module{[this] { return std::make_unique<FakeWindow>(screen); }};
};

TEST_F(HoldviewThreadTest, OneBoxWhoseHintIsReplacedUntilAnEmptyHintClosesIt) {
  EXPECT_EQ(module.SetHintText("first"), 1);
  // The call returns only once the box has taken the hint.
  EXPECT_EQ(screen.Shown(), std::vector<std::string>{"first"});
  EXPECT_TRUE(module.BoxShown());

  EXPECT_EQ(module.SetHintText(GBK("正在验证证书，请稍候")), 1);
  EXPECT_EQ(screen.Creates(), 1);
  EXPECT_EQ(screen.Shown(), (std::vector<std::string>{"first", GBK("正在验证证书，请稍候")}));
  EXPECT_EQ(screen.Destroys(), 0);

  auto t0 = Clock::now();
  EXPECT_EQ(module.SetHintText(""), 1);
  // Closing pauses at least 100 ms after the thread has been joined.
  EXPECT_GE(Clock::now() - t0, 100ms);  // the pause after closing
  EXPECT_EQ(screen.Destroys(), 1);
  EXPECT_FALSE(module.BoxShown());

  // A later hint opens a new box.
  EXPECT_EQ(module.SetHintText("again"), 1);
  // A second Create shows that the closed box was not reused.
  EXPECT_EQ(screen.Creates(), 2);
  EXPECT_EQ(module.SetHintText(""), 1);
  EXPECT_EQ(screen.Destroys(), 2);

  // The window was used only on box threads, never on the host's thread.
  EXPECT_EQ(screen.threads.count(std::this_thread::get_id()), 0u);
  EXPECT_FALSE(screen.threads.empty());
}

TEST_F(HoldviewThreadTest, HintPostedBeforeTheBoxExistsIsShownOnceItDoes) {
  screen.createDelay = 150ms;
  auto t0 = Clock::now();
  EXPECT_EQ(module.SetHintText("slow"), 1);
  // The hint waits in the queue through the 150 ms Create, and SetHintText returns only after it
  // is shown.
  EXPECT_GE(Clock::now() - t0, 150ms);
  EXPECT_EQ(screen.Shown(), std::vector<std::string>{"slow"});
}

TEST_F(HoldviewThreadTest, EmptyHintWithoutABoxDoesNothing) {
  auto t0 = Clock::now();
  EXPECT_EQ(module.SetHintText(""), 1);
  // With no thread, an empty hint neither starts one nor sleeps.
  EXPECT_LT(Clock::now() - t0, 100ms);
  EXPECT_EQ(screen.Creates(), 0);
  EXPECT_EQ(screen.Destroys(), 0);
}

TEST_F(HoldviewThreadTest, BoxThatCannotBeCreatedNeitherBlocksNorSticks) {
  screen.failCreate = true;
  EXPECT_EQ(module.SetHintText("one"), 1);
  EXPECT_FALSE(module.BoxShown());
  // The dead thread is not waited on again: the next hint tries anew.
  EXPECT_EQ(module.SetHintText("two"), 1);
  // The ended thread was joined and dropped after "one", so "two" started a new one.
  EXPECT_EQ(screen.Creates(), 2);
  EXPECT_TRUE(screen.Shown().empty());
  // No box is open, so this returns at once.
  EXPECT_EQ(module.SetHintText(""), 1);

  {
    std::lock_guard lock(screen.mutex);
    screen.failCreate = false;
  }
  EXPECT_EQ(module.SetHintText("three"), 1);
  EXPECT_EQ(screen.Shown(), std::vector<std::string>{"three"});
}

TEST_F(HoldviewThreadTest, FailureInsideTheBoxEndsItWithoutBlockingTheHost) {
  screen.throwOnShow = true;
  EXPECT_EQ(module.SetHintText("one"), 1);
  EXPECT_FALSE(module.BoxShown());
  // Run still destroys the window after Show throws, and its final Set wakes the host.
  EXPECT_EQ(screen.Destroys(), 1);
  {
    std::lock_guard lock(screen.mutex);
    screen.throwOnShow = false;
  }
  EXPECT_EQ(module.SetHintText("two"), 1);
  EXPECT_EQ(screen.Shown(), std::vector<std::string>{"two"});
}

TEST_F(HoldviewThreadTest, LostDisplayEndsTheBoxAndTheNextHintOpensANewOne) {
  EXPECT_EQ(module.SetHintText("shown"), 1);
  screen.LoseDisplay();
  auto deadline = Clock::now() + 5s;
  while (screen.Destroys() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(screen.Destroys(), 1);
  uint64_t n;
  // Draining loseFd lets the next box's Pump wait normally.
  ASSERT_EQ(read(screen.loseFd, &n, 8), 8);  // the display is back

  // The ended thread is noticed on this hint, joined and replaced.
  EXPECT_EQ(module.SetHintText("after"), 1);
  EXPECT_EQ(screen.Creates(), 2);
  EXPECT_EQ(screen.Shown(), (std::vector<std::string>{"shown", "after"}));

  // Losing it again and then closing: the empty hint does not wait forever.
  screen.LoseDisplay();
  deadline = Clock::now() + 5s;
  while (screen.Destroys() == 1 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Post fails on the ended thread, so SetHintText skips the wait and only joins it.
  EXPECT_EQ(module.SetHintText(""), 1);
  EXPECT_FALSE(module.BoxShown());
}

TEST_F(HoldviewThreadTest, LongHintsAreCutWithoutSplittingACharacter) {
  EXPECT_EQ(module.SetHintText(std::string(1100, 'a')), 1);
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += GBK("中");
  EXPECT_EQ(module.SetHintText(wide), 1);
  auto shown = screen.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], std::string(1035, 'a'));
  // Each character is two bytes; keeping 1035 would split the 518th, so 1034 bytes remain.
  EXPECT_EQ(shown[1], wide.substr(0, 1034));
  EXPECT_EQ(module.CurrentHint(), wide.substr(0, 1034));
}

TEST_F(HoldviewThreadTest, HostsOnSeveralThreadsShareOneBox) {
  std::vector<std::thread> hosts;
  for (int h = 0; h < 4; ++h) {
    hosts.emplace_back([this, h] {
      for (int i = 0; i < 25; ++i) module.SetHintText("host " + std::to_string(h));
    });
  }
  for (auto& t : hosts) t.join();
  // boxMutex_ lets only one of the 100 calls run at a time: they share one box, and every hint is
  // shown once.
  EXPECT_EQ(screen.Creates(), 1);
  EXPECT_EQ(screen.Shown().size(), 100u);
  EXPECT_EQ(module.SetHintText(""), 1);
  EXPECT_EQ(screen.Destroys(), 1);
}

TEST(HoldviewThread, ModuleGoingAwayClosesTheBoxItShows) {
  Screen screen;
  {
    HoldviewModule module([&screen] { return std::make_unique<FakeWindow>(screen); });
    module.SetHintText("left open");
  }
  // The module's destructor resets the thread, whose own destructor posts the close message and
  // joins. Destroy has therefore run when the scope ends.
  EXPECT_EQ(screen.Destroys(), 1);
}

TEST_F(HoldviewThreadTest, SetHintTextTakesParameterZeroOfTheList) {
  module.CreateInterface(nullptr, "Holdview");
  ParamBlockBuilder params;
  // Only parameter 0 is read; the second text has no effect.
  params.AddText(GBK("正在登录……")).AddText("ignored");
  char result[64] = "untouched";
  EXPECT_EQ(module.Dispatch("Holdview", "_SetHintText", params.List(), result, sizeof result), 1);
  EXPECT_EQ(screen.Shown(), std::vector<std::string>{GBK("正在登录……")});

  // A list without a block carries no text: the box closes.
  DllParamList empty{nullptr, nullptr, 0};
  EXPECT_EQ(module.Dispatch("Holdview", "_SetHintText", &empty, result, sizeof result), 1);
  EXPECT_EQ(screen.Destroys(), 1);
  // _SetHintText never writes the result buffer.
  EXPECT_STREQ(result, "untouched");
}

}  // namespace
}  // namespace holdview
