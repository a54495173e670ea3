// libHoldview.so loaded as the login module loads it, through its one exported
// C function. Runs without a display: the box cannot open, the operations
// still answer.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "holdview/dll_interface.h"
#include "platform/gbk.h"

namespace holdview {
namespace {

using CreateFunc = int (*)(DllDispatchFunc, DllDispatchFunc*, const char*, void*, void*);

// The host's dispatch function: records the call and answers as told.
struct HostCall {
  // Counts HostDispatch runs. Tests zero it before each check.
  int calls = 0;
  const char* module = nullptr;
  const char* code = nullptr;
  DllParamList* params = nullptr;
  char* result = nullptr;
  int resultSize = 0;
  // Returned by HostDispatch, so a test can check that the host's answer comes back through
  // Holdview unchanged.
  int answer = 1;
} host;

int HostDispatch(const char* module, const char* code, DllParamList* params, char* result,
                 int resultSize) {
  ++host.calls;
  host.module = module;
  host.code = code;
  host.params = params;
  host.result = result;
  host.resultSize = resultSize;
  // The marker shows that the host, not Holdview, filled the buffer.
  if (result && resultSize > 0) std::snprintf(result, static_cast<size_t>(resultSize), "host");
  return host.answer;
}

class HoldviewLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No screen for this process: the box thread finds no display.
    unsetenv("DISPLAY");
    // The library is loaded once for the whole suite and reached only through CreateDllInterface.
    // Its module object is therefore shared by every test.
    lib = dlopen(VK_BINARY_DIR "/bin/libHoldview.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    create = reinterpret_cast<CreateFunc>(dlsym(lib, "CreateDllInterface"));
    ASSERT_NE(create, nullptr) << dlerror();
  }
  static void TearDownTestSuite() {
    if (lib) dlclose(lib);
    lib = nullptr;
  }
  void SetUp() override {
    // host is global, so each test starts from a fresh record.
    host = HostCall{};
    ASSERT_NE(create, nullptr);
  }
  // Makes the interface with `hostFunc` and returns Holdview's dispatch.
  DllDispatchFunc Connect(DllDispatchFunc hostFunc, const char* name = "Holdview") {
    DllDispatchFunc own = nullptr;
    // Each call replaces the shared module's host and name, so the latest Connect decides how
    // later calls are routed.
    EXPECT_EQ(create(hostFunc, &own, name, nullptr, nullptr), 1);
    EXPECT_NE(own, nullptr);
    return own;
  }

  static inline void* lib = nullptr;
  static inline CreateFunc create = nullptr;
};

TEST_F(HoldviewLibrary, CallsForOtherModulesGoToTheHostUnchanged) {
  DllDispatchFunc own = Connect(&HostDispatch);
  ParamBlockBuilder params;
  params.AddText("1234");
  char result[32] = "";
  for (int answer : {1, 0}) {
    host.answer = answer;
    // A different case, a trailing space and the empty name all fail the exact comparison, so each
    // goes to the host.
    for (const char* module : {"Certplug", "holdview", "Holdview ", ""}) {
      host.calls = 0;
      EXPECT_EQ(own(module, "_Verify", params.List(), result, sizeof result), answer) << module;
      EXPECT_EQ(host.calls, 1) << module;
      EXPECT_EQ(host.module, module);
      EXPECT_STREQ(host.code, "_Verify");
      EXPECT_EQ(host.params, params.List());
      EXPECT_EQ(host.result, result);
      EXPECT_EQ(host.resultSize, static_cast<int>(sizeof result));
      EXPECT_STREQ(result, "host");
    }
  }
  // Calls for Holdview itself stay here.
  host.calls = 0;
  // The host is not consulted for Holdview's own operations.
  EXPECT_EQ(own("Holdview", "_Initialize", params.List(), result, sizeof result), 1);
  EXPECT_EQ(host.calls, 0);
}

TEST_F(HoldviewLibrary, WithoutAHostOtherModulesGetTheMissingInterfaceText) {
  DllDispatchFunc own = Connect(nullptr);
  const std::string& text = GBK("访问外部模块时还没有建立Dll接口！");
  struct Case {
    int size;
    std::string expected;
  };
  // Traces WriteResult. Size 64 holds the whole text, and text size + 1 fits it exactly with its
  // terminator. Text size drops the last byte, size 5 keeps 4 bytes, and size 1 leaves only the
  // terminator.
  const Case cases[] = {
      {64, text},
      {static_cast<int>(text.size()) + 1, text},
      {static_cast<int>(text.size()), text.substr(0, text.size() - 1)},
      {5, text.substr(0, 4)},
      {1, ""},
  };
  for (const auto& c : cases) {
    char result[80];
    std::memset(result, 'x', sizeof result);
    EXPECT_EQ(own("Keyseal", "_Init", nullptr, result, c.size), 0) << c.size;
    EXPECT_EQ(std::string(result), c.expected) << c.size;
    // The byte at index size must still be 'x', which proves nothing was written past the given
    // size.
    EXPECT_EQ(result[c.size], 'x') << "wrote past the buffer, size " << c.size;
  }
  char untouched[4] = "abc";
  // A zero size or a null buffer leaves memory alone. A null module name counts as another module.
  EXPECT_EQ(own("Keyseal", "_Init", nullptr, untouched, 0), 0);
  EXPECT_STREQ(untouched, "abc");
  EXPECT_EQ(own("Keyseal", "_Init", nullptr, nullptr, 100), 0);
  EXPECT_EQ(own(nullptr, "_Init", nullptr, untouched, sizeof untouched), 0);
}

TEST_F(HoldviewLibrary, UnknownOperationCodeIsNamedInTheMessage) {
  DllDispatchFunc own = Connect(&HostDispatch);
  char result[128];
  EXPECT_EQ(own("Holdview", "_ShowBox", nullptr, result, sizeof result), 0);
  EXPECT_EQ(std::string(result), GBK("操作码：_ShowBox没有定义！"));
  // A code is text, never a format.
  EXPECT_EQ(own("Holdview", "%s%n%x", nullptr, result, sizeof result), 0);
  EXPECT_EQ(std::string(result), GBK("操作码：%s%n%x没有定义！"));
  // Cut to the buffer.
  EXPECT_EQ(own("Holdview", "_ShowBox", nullptr, result, 8), 0);
  // Size 8 keeps the first 7 bytes of the formatted message, as snprintf truncates.
  EXPECT_EQ(std::string(result), GBK("操作码：_ShowBox没有定义！").substr(0, 7));
  EXPECT_EQ(own("Holdview", nullptr, nullptr, result, sizeof result), 0);
  // A null code is taken as empty text, so the message has nothing between its two parts.
  EXPECT_EQ(std::string(result), GBK("操作码：没有定义！"));
  // Codes are compared exactly.
  EXPECT_EQ(own("Holdview", "_initialize", nullptr, result, sizeof result), 0);
  // The unknown-code path never calls the host, even though one is set.
  EXPECT_EQ(host.calls, 0);
}

TEST_F(HoldviewLibrary, InitializeAndTerminateAnswerOneWhateverTheParameters) {
  DllDispatchFunc own = Connect(&HostDispatch);
  ParamBlockBuilder good;
  good.AddText(std::string(400, 'p'));
  ParamBlockBuilder spoiled;
  spoiled.AddText("x");
  // Whatever the reader makes of this block, _Initialize and _Terminate still answer 1 and leave
  // the result untouched.
  spoiled.List()->blockSize = 0x30;  // the entry lies outside
  DllParamList noBlock{nullptr, nullptr, 0};
  for (const char* code : {"_Initialize", "_Terminate"}) {
    for (DllParamList* list : {good.List(), spoiled.List(), &noBlock,
                               static_cast<DllParamList*>(nullptr)}) {
      char result[16] = "keep";
      EXPECT_EQ(own("Holdview", code, list, result, sizeof result), 1) << code;
      EXPECT_STREQ(result, "keep");
    }
  }
}

TEST_F(HoldviewLibrary, SetHintTextWithoutADisplayAnswersAtOnceAndQuietly) {
  DllDispatchFunc own = Connect(&HostDispatch);
  ParamBlockBuilder hint;
  hint.AddText(GBK("正在登录，请稍候……"));
  ParamBlockBuilder empty;
  empty.AddText("");
  char result[16] = "keep";
  // Stderr is captured so the test can require that a box that fails to open prints nothing.
  testing::internal::CaptureStderr();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(own("Holdview", "_SetHintText", hint.List(), result, sizeof result), 1);
  }
  EXPECT_EQ(own("Holdview", "_SetHintText", empty.List(), result, sizeof result), 1);
  EXPECT_EQ(own("Holdview", "_SetHintText", nullptr, result, sizeof result), 1);
  auto elapsed = std::chrono::steady_clock::now() - t0;
  std::string err = testing::internal::GetCapturedStderr();
  // Without a display the box thread ends at once, so no call waits for a hint to be taken.
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  EXPECT_EQ(err, "");
  EXPECT_STREQ(result, "keep");
}

TEST_F(HoldviewLibrary, ModuleNameIsCutTo63Bytes) {
  const std::string longName(70, 'H');
  DllDispatchFunc own = Connect(nullptr, longName.c_str());
  char result[128];
  // The 63-byte prefix matches the stored name. The full 70-byte name is another module, and with
  // no host it gets the missing-interface text.
  EXPECT_EQ(own(longName.substr(0, 63).c_str(), "_Initialize", nullptr, result, sizeof result), 1);
  EXPECT_EQ(own(longName.c_str(), "_Initialize", nullptr, result, sizeof result), 0);
  EXPECT_EQ(std::string(result), GBK("访问外部模块时还没有建立Dll接口！"));
}

}  // namespace
}  // namespace holdview
