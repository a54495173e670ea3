#include "platform/named_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vk {
namespace {

TEST(NamedLock, CreateHoldRelease) {
  const std::string name = "Velkora60 test lock " + std::to_string(getpid());
  EXPECT_FALSE(NamedLock::Exists(name));
  auto held = NamedLock::Create(name);
  ASSERT_TRUE(held);
  EXPECT_TRUE(NamedLock::Exists(name));
  EXPECT_FALSE(NamedLock::Create(name)) << "a second holder must be refused";
  held.reset();
  EXPECT_FALSE(NamedLock::Exists(name));
  EXPECT_TRUE(NamedLock::Create(name));
}

TEST(NamedLock, AnotherProcessSeesTheLockAndItDiesWithItsHolder) {
  const std::string name = "Velkora60_child_" + std::to_string(getpid());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    auto lock = NamedLock::Create(name);
    char c = lock ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    pause();  // killed below: the kernel drops the lock
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  EXPECT_TRUE(NamedLock::Exists(name));
  EXPECT_FALSE(NamedLock::Create(name));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(NamedLock::Exists(name));
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace vk
