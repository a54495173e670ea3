// The login module as the start-up calls it: ".\Dlls\Login.Dll" (the shared
// object the build makes, libLogin.so) is loaded from the data root for each
// attempt, its entry DoLogin is called once with the ten arguments, and the
// library is unloaded again.
#pragma once

#include <string>

#include "client/app/startup.h"

namespace vk {

class DllLoginModule : public LoginModule {
 public:
  // `clientPath` is resolved with the path function at every attempt.
  explicit DllLoginModule(std::string clientPath = ".\\Dlls\\Login.Dll");

  // 1 with the three texts and `link` filled when the customer wants to log
  // in. 0 when the customer gave up, or after showing
  //   "装入登录模块失败[%d]！"          the library cannot be loaded; the code is
  //                                    the errno of the failing step (stat of
  //                                    the file, else ENOEXEC when the loader
  //                                    refuses an existing file)
  //   "取得登录模块接口函数指针失败！"  the library has no DoLogin
  int DoLogin(const LoginModuleCall& call, std::string& customerNo, std::string& password, std::string& systemCode,
              LinkRecord& link) override;

 private:
  std::string clientPath_;
};

}  // namespace vk
