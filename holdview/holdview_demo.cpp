// Shows the waiting box as the login module would: loads libHoldview.so from
// beside this program, shows each hint for a while, then closes the box.
//
//   holdview_demo [seconds] [hint ...]     (hints in UTF-8)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "holdview/dll_interface.h"
#include "platform/gbk.h"
#include "platform/shared_library.h"

// Fontconfig loses a few hundred bytes once while parsing its configuration;
// keep LeakSanitizer (sanitized builds) quiet about that source only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::string ProgramDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  std::vector<std::string> hints;
  for (int i = 2; i < argc; ++i) hints.push_back(vk::Utf8ToGbk(argv[i]));
  if (hints.empty()) hints = {GBK("正在登录，请稍候……"), GBK("正在验证证书，请稍候……")};

  std::string path = ProgramDir() + "/libHoldview.so";
  // Kept mapped after dlclose, as the font libraries never free their
  // configuration and the leak check at exit must still see it.
  vk::SharedLibrary lib;
  std::string error;
  if (!lib.Open(path, error, /*keepMapped=*/true)) {
    std::fprintf(stderr, "holdview_demo: %s\n", error.c_str());
    return 1;
  }
  using CreateFunc = int (*)(DllDispatchFunc, DllDispatchFunc*, const char*, void*, void*);
  auto create = lib.Function<CreateFunc>("CreateDllInterface", error);
  DllDispatchFunc dispatch = nullptr;
  if (!create || create(nullptr, &dispatch, "Holdview", nullptr, nullptr) != 1 || !dispatch) {
    std::fprintf(stderr, "holdview_demo: no CreateDllInterface\n");
    return 1;
  }
  char result[256] = "";
  auto setHint = [&](const std::string& text) {
    holdview::ParamBlockBuilder params;
    params.AddText(text);
    return dispatch("Holdview", "_SetHintText", params.List(), result, sizeof result);
  };
  for (const auto& h : hints) {
    setHint(h);
    // The box keeps painting while this thread sleeps.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  setHint("");
  lib.Close();
  return 0;
}
