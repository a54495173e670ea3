/*
 * Exercises DllLoginModule against a fresh temporary data root. Prompts are recorded in
 * RecordingPrompts, and a stub library is copied in as Dlls/libLogin.so. Each test then checks the
 * return value, the texts written back, the link record and the boxes shown. Install holds its own
 * dlopen handle, so the stub stays loaded after DoLogin closes its handle, and LastArguments can
 * still call StubLastArguments.
 */
#include "client/app/login_module_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "client/link/middleware.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

class LoginModuleLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vk_login_loader_XXXXXX";
    root_ = mkdtemp(tmpl);
    // The data root must be set before any DoLogin, since the module resolves its path on every
    // attempt.
    SetDataRoot(root_.string());
    // TearDown resets this to nullptr before prompts_ is destroyed.
    SetPrompts(&prompts_);
    call_.picturePath = ".\\res\\Login.bmp";
    call_.iconPath = ".\\res\\LCDPRES.ICO";
    call_.title = GBK("Tessaron期货网上模拟交易系统-客户登录");
  }
  void TearDown() override {
    // The extra handle is dropped before the files are deleted.
    if (held_) dlclose(held_);
    SetPrompts(nullptr);
    fs::remove_all(root_);
  }
  // Installs a stub as the data root's Dlls\Login.Dll and keeps it loaded,
  // so the test can read what the stub was called with.
  void Install(const char* stub) {
    fs::create_directories(root_ / "Dlls");
    fs::copy_file(stub, root_ / "Dlls" / "libLogin.so", fs::copy_options::overwrite_existing);
    // dlopen on the same path returns the already loaded object and raises its reference count.
    // That is why this handle keeps the stub's state alive between calls.
    held_ = dlopen((root_ / "Dlls" / "libLogin.so").c_str(), RTLD_NOW);
    ASSERT_NE(held_, nullptr) << dlerror();
  }
  std::string LastArguments() {
    auto fn = reinterpret_cast<const char* (*)()>(dlsym(held_, "StubLastArguments"));
    // "<no stub>" makes a missing symbol show up plainly in the failure message.
    return fn ? fn() : "<no stub>";
  }
  int Run(std::string& customer, std::string& password, std::string& system) {
    return module_.DoLogin(call_, customer, password, system, link_);
  }

  fs::path root_;
  RecordingPrompts prompts_;
  DllLoginModule module_;
  LoginModuleCall call_;
  // Value-initialised, so any field a call does not write compares against zero.
  LinkRecord link_{};
  void* held_ = nullptr;
};

// The three failure stages in order: no file, then a file the loader refuses, then a library
// without DoLogin. On Linux ENOENT is 2 and ENOEXEC is 8.
TEST_F(LoginModuleLoaderTest, LoadFailuresShowTheirTextsAndEndTheLogin) {
  std::string customer = "c", password = "p", system = "svelkora";
  EXPECT_EQ(Run(customer, password, system), 0) << "no Dlls folder at all";
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("装入登录模块失败[2]！")) << "ENOENT for a missing file";
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));

  fs::create_directories(root_ / "Dlls");
  {
    // The plain text file passes stat but is refused by dlopen.
    std::FILE* f = std::fopen((root_ / "Dlls" / "libLogin.so").c_str(), "w");
    std::fputs("not a shared object", f);
    std::fclose(f);
  }
  EXPECT_EQ(Run(customer, password, system), 0);
  EXPECT_EQ(prompts_.shown.back().text, GBK("装入登录模块失败[8]！")) << "ENOEXEC for a file the loader refuses";

  Install(STUB_NOENTRY);
  EXPECT_EQ(Run(customer, password, system), 0);
  EXPECT_EQ(prompts_.shown.back().text, GBK("取得登录模块接口函数指针失败！"));
  // One box per failure, three in all.
  EXPECT_EQ(prompts_.shown.size(), 3u);
  // The texts stay untouched on every failure path.
  EXPECT_EQ(customer, "c");
  EXPECT_EQ(password, "p");
}

TEST_F(LoginModuleLoaderTest, OneCallWithTheTenArgumentsFillsTextsAndLinkRecord) {
  Install(STUB_OK);
  std::string customer = "80000001", password = "typed", system = "svelkora";
  ASSERT_EQ(Run(customer, password, system), 1) << "any non-zero answer is a login";
  // The stub joins what it received with '|': picture, icon, title, the constant 1, the three
  // prefilled buffers, then the two trailing zeros.
  EXPECT_EQ(LastArguments(), ".\\res\\Login.bmp|.\\res\\LCDPRES.ICO|" +
                                 GBK("Tessaron期货网上模拟交易系统-客户登录") + "|1|80000001|typed|svelkora|0|0");
  // After a non-zero return, the values the stub wrote replace the caller's inputs.
  EXPECT_EQ(customer, "80001234");
  EXPECT_EQ(password, "secret");
  EXPECT_EQ(system, "svelkora2");
  EXPECT_EQ(link_.proxySwitch, 1);
  EXPECT_STREQ(link_.proxyAddress, "10.0.0.8");
  EXPECT_EQ(link_.proxyPort, 3128);
  EXPECT_EQ(link_.servers[0].inUse, 1);
  EXPECT_STREQ(link_.servers[0].address, "127.0.0.1");
  EXPECT_EQ(link_.servers[0].port, 17990);
  EXPECT_EQ(link_.servers[1].inUse, 0);
  EXPECT_EQ(link_.servers[2].port, 65535);
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(LoginModuleLoaderTest, GivingUpLeavesEverythingAsItWas) {
  Install(STUB_OK);
  std::string customer = "GIVEUP", password = "typed", system = "svelkora";
  // This marker proves the link record is not overwritten when the answer is 0.
  link_.servers[1].inUse = 9;
  // The test expects the customer "GIVEUP" to make the stub answer 0. Write-back happens only on a
  // non-zero answer.
  EXPECT_EQ(Run(customer, password, system), 0);
  EXPECT_EQ(customer, "GIVEUP");
  EXPECT_EQ(password, "typed");
  EXPECT_EQ(link_.servers[1].inUse, 9);
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(LoginModuleLoaderTest, BuffersAreBoundedBothWays) {
  Install(STUB_OK);
  // A prefill longer than the module's buffer is cut to 79 bytes on a
  // character boundary: 39 two-byte characters, not 39.5.
  std::string longName;
  // 50 two-byte characters make 100 bytes. The buffer allows 79, and GbkSafePrefix stops at 78 so
  // it does not split a character.
  for (int i = 0; i < 50; ++i) longName += GBK("张");
  std::string customer = "FULL", password = longName, system = "svelkora";
  ASSERT_EQ(Run(customer, password, system), 1);
  std::string args = LastArguments();
  EXPECT_NE(args.find("|FULL|" + longName.substr(0, 78) + "|svelkora|"), std::string::npos);
  // The expectation shows the stub filling all 80 bytes of the customer buffer with 'x' and no
  // NUL. TakeText's strnlen stops at 80.
  EXPECT_EQ(customer, std::string(80, 'x')) << "an unterminated buffer is read within its 80 bytes";
}

}  // namespace
}  // namespace vk
