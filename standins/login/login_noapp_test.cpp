// DoLogin in a process without a Qt application (a host that cannot show
// a dialog): it must return 0 at once, touch nothing and not crash.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "standins/login/login_module.h"

namespace vk::login {
namespace {

TEST(LoginModuleWithoutApplication, ReturnsZeroAndLeavesTheBuffers) {
  const std::string path = std::string(VK_BINARY_DIR) + "/bin/libLogin.so";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto doLogin = reinterpret_cast<DoLoginFunction>(dlsym(module, kDoLoginEntry));
  ASSERT_NE(doLogin, nullptr);
  // Only DoLogin is exported: the module's own classes stay inside.
  EXPECT_EQ(dlsym(module, "_ZNK2vk5login9LoginForm8ValidateEv"), nullptr);  // LoginForm::Validate() const
  EXPECT_EQ(dlsym(module, "_ZN2vk10GbkToUtf8B5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);

  char customerNo[kLoginTextSize] = "8000";
  char password[kLoginTextSize] = "pw";
  char systemCode[kLoginTextSize] = "svelkora";
  LinkRecord link;
  std::memset(&link, 0xCC, sizeof link);
  EXPECT_EQ(doLogin(".\\res\\Login.bmp", ".\\res\\LCDPRES.ICO", "t", 1, customerNo, password, systemCode, &link,
                    0, 0),
            0);
  EXPECT_STREQ(customerNo, "8000");
  EXPECT_STREQ(password, "pw");
  EXPECT_STREQ(systemCode, "svelkora");
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&link)[0], 0xCC);
  EXPECT_EQ(dlclose(module), 0);
}

}  // namespace
}  // namespace vk::login
