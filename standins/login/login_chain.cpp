/*
 * Offers and carries out the second step of a login: which methods the installed helper libraries
 * allow, their labels and keys, and the verification itself. Verify dispatches by method. Each
 * verifier loads its library through LoadHelper, finds every export it needs before calling any,
 * shows progress in a WaitBox that a BoxGuard closes on every return, and turns result codes into
 * either a proof text or a message naming the field to correct. The certificate method runs the
 * plug-in check and then the whole key check, which is why kCert is offered only next to kKey.
 */
#include "standins/login/login_chain.h"

#include <string.h>
#include <sys/stat.h>

#include <cstdio>

#include "certplug/certplug.h"
#include "holdview/dll_interface.h"
#include "keyseal/keyseal.h"
#include "otpgate/otpgate.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "protocol/login_proof.h"

namespace vk::login {
namespace {

constexpr size_t kOtpReplySize = 2048;  // Verify_dpwd writes up to 2,000 bytes
constexpr size_t kServerTextMax = 120;  // a refusal text from a server, as shown

// True only when the client path resolves and names a regular file; a folder or an unresolvable
// path counts as absent, so its method is not offered.
bool Exists(const char* clientPath) {
  std::string host;
  struct stat st;
  return ResolvePath(clientPath, host) && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Field 0 names no field; the verifiers pass 1 on dynamic-password refusals and 2 on PIN errors.
Verification Fail(std::string message, int field = 0) {
  Verification v;
  v.message = std::move(message);
  v.fieldToFix = field;
  return v;
}

// The password method gets an empty proof from Verify.
Verification Proved(std::string proof) {
  Verification v;
  v.ok = true;
  v.proof = std::move(proof);
  return v;
}

// A text from a server: printable, whole GBK characters, not too long.
std::string ServerText(const char* text) {
  // strnlen stops at 120 bytes even when no terminator comes sooner; GbkSafePrefix then decides
  // how much of that span is kept.
  std::string_view t(text, strnlen(text, kServerTextMax));
  return std::string(t.substr(0, GbkSafePrefix(t, t.size())));
}

// Finds every export a verification needs; false with the text to show.
template <typename F>
bool Find(const SharedLibrary& lib, const char* name, F& out, std::string& message) {
  std::string error;
  // The error text from Function is dropped; chained with ||, the search stops at the first
  // missing export, so the message names only that one.
  out = lib.Function<F>(name, error);
  if (!out) message = GBK("登录模块所需的函数") + name + GBK("没有找到！");
  return out != nullptr;
}

// Closes the box on every path out of a verification.
struct BoxGuard {
  // Held by reference, so the box must outlive the guard.
  WaitBox& box;
  ~BoxGuard() { box.Close(); }
};

// Zeroing reply first means a library that writes nothing leaves empty texts. Result 1 puts the
// proof after the first byte of reply, -2 puts a text at its start, and results above 1 put a text
// after the first byte. Reading up to kMaxProofLength + 1 bytes lets an overlong proof reach
// IsProofText longer than the limit rather than cut to fit.
Verification VerifyDynamicPassword(const VerifyInput& in, WaitBox& box) {
  SharedLibrary lib;
  std::string message;
  if (!LoadHelper(kOtpgatePath, lib, message)) return Fail(message);
  int (*verify)(const char*, const char*, char*) = nullptr;
  if (!Find(lib, "Verify_dpwd", verify, message)) return Fail(message);

  BoxGuard guard{box};
  box.Show(GBK("正在验证动态密码，请稍候......"));
  char reply[kOtpReplySize] = {};
  int result = verify(in.customerNo.c_str(), in.dynamicPassword.c_str(), reply);
  Verification v;
  if (result == 1 && IsProofText(std::string_view(reply + 1, strnlen(reply + 1, kMaxProofLength + 1)))) {
    v = Proved(std::string(reply + 1));
  } else if (result == -2) {
    v = Fail(ServerText(reply), 1);  // the library's own text
  } else if (result == 0) {
    v = Fail(GBK("动态密码验证失败：无法连接动态密码验证服务器，或其应答无效！"));
  } else {
    // Negative results other than -2, and results above 1 with an empty text, fall back to the
    // general refusal, still pointing at field 1.
    std::string text = result > 1 ? ServerText(reply + 1) : std::string();
    v = Fail(text.empty() ? GBK("动态密码验证未通过！") : text, 1);
  }
  // Clears the reply, which may hold the proof, before returning; v already holds its own string
  // copy.
  explicit_bzero(reply, sizeof reply);
  return v;
}

// The key authentication server's results and their texts.
std::string KeyServerText(int32_t result) {
  switch (result) {
    case 1: return GBK("证书不受信任！");
    case 2: return GBK("签名验证失败！");
    case 3: return GBK("证书中没有客户号！");
    case 4: return GBK("该客户未开通USB Key登录！");
    default: {
      char text[64];
      // Unknown results show their number, e.g. 7 appears as [7] inside the message.
      std::snprintf(text, sizeof text, "[%d]", static_cast<int>(result));
      return GBK("认证服务器拒绝了认证") + text + GBK("！");
    }
  }
}

std::string CommitText(int32_t code) {
  switch (code) {
    case KEYSEAL_ERR_BAD_ADDRESS: return GBK("USB Key认证服务器的地址不是有效的IP地址！");
    case KEYSEAL_ERR_BUILD_REQUEST: return GBK("USB Key中的私钥无法签名！");
    case KEYSEAL_ERR_CERT_TOO_LONG: return GBK("USB Key中的证书太长！");
    case KEYSEAL_ERR_EXCHANGE: return GBK("无法连接USB Key认证服务器，或服务器没有应答！");
    case KEYSEAL_ERR_REPLY_CHECK: return GBK("USB Key认证服务器的应答签名不对（USB Key中的根证书与服务器不符）！");
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "[%d]", static_cast<int>(code));
      return GBK("USB Key认证失败") + text + GBK("！");
    }
  }
}

// Loads the library and finds all seven exports before touching the key, then checks the server
// settings, key presence, PIN, init and commit in that order.
Verification VerifyKey(const VerifyInput& in, WaitBox& box) {
  SharedLibrary lib;
  std::string message;
  if (!LoadHelper(kKeysealPath, lib, message)) return Fail(message);
  int32_t (*isKeyReady)() = nullptr;
  int32_t (*verifyKeyPin)(const char*) = nullptr;
  int32_t (*init)(const char*, int32_t) = nullptr;
  int32_t (*commit)(const char*, uint16_t) = nullptr;
  int32_t (*result)() = nullptr;
  int32_t (*handle)() = nullptr;
  int32_t (*release)() = nullptr;
  if (!Find(lib, "IsKeyReady", isKeyReady, message) || !Find(lib, "VerifyKeyPin", verifyKeyPin, message) ||
      !Find(lib, "AuthClientInit", init, message) || !Find(lib, "CommitAuth", commit, message) ||
      !Find(lib, "GetAuthResult", result, message) || !Find(lib, "GetAuthHandle", handle, message) ||
      !Find(lib, "AuthClientFree", release, message)) {
    return Fail(message);
  }
  // Limiting the port to 1..65535 here keeps the uint16_t cast at commit from wrapping.
  if (in.authAddress.empty() || in.authPort < 1 || in.authPort > 65535)
    return Fail(GBK("没有设置USB Key认证服务器的地址和端口（Login.ini的[KeyAuth]）！"));

  BoxGuard guard{box};
  box.Show(GBK("正在读取USB Key，请稍候......"));
  if (isKeyReady() != 0) return Fail(GBK("没有找到USB Key，请插入USB Key！"));
  switch (verifyKeyPin(in.keyPin.c_str())) {
    case 0: break;
    case 2: return Fail(GBK("USB Key的PIN码错误！"), 2);
    case 1: return Fail(GBK("没有找到USB Key，请插入USB Key！"));
    default: return Fail(GBK("USB Key无法读取！"));
  }
  // release is called when init fails as well as after commit, so each init is paired with one
  // release.
  int32_t code = init(in.keyPin.c_str(), 1);
  if (code != 0) {
    release();
    return Fail(code == KEYSEAL_ERR_SOCKET_LIBRARY ? GBK("网络初始化失败！") : GBK("读取USB Key中的证书或私钥失败！"));
  }
  box.Show(GBK("正在向认证服务器验证USB Key，请稍候......"));
  code = commit(in.authAddress.c_str(), static_cast<uint16_t>(in.authPort));
  // The result and handle are read before release, and only interpreted after it; a zero handle is
  // refused even when the result is 0.
  const int32_t authResult = result();
  const uint32_t authHandle = static_cast<uint32_t>(handle());
  release();
  if (code != 0) return Fail(CommitText(code));
  if (authResult != 0 || authHandle == 0) return Fail(GBK("USB Key认证未通过：") + KeyServerText(authResult));
  return Proved(KeyProofText(authHandle));
}

Verification VerifyCertificate(const VerifyInput& in, WaitBox& box) {
  std::string message;
  {
    // lib's scope ends before VerifyKey loads its own library.
    SharedLibrary lib;
    if (!LoadHelper(kCertplugPath, lib, message)) return Fail(message);
    int32_t (*caption)(char*, uint16_t) = nullptr;
    int32_t (*channel)(char*, uint16_t) = nullptr;
    int32_t (*usePassword)() = nullptr;
    int32_t (*defaultIp)() = nullptr;
    int32_t (*identify)(const void*, const void*, const char*, const void*, int32_t, const void*, const void*, char*,
                        uint16_t) = nullptr;
    if (!Find(lib, "GetCaption", caption, message) || !Find(lib, "GetWTFS", channel, message) ||
        !Find(lib, "UsePassword", usePassword, message) || !Find(lib, "DefaultIP", defaultIp, message) ||
        !Find(lib, "IdendifyArgument", identify, message)) {
      return Fail(message);
    }
    char name[64] = {};
    char way[16] = {};
    // name was zeroed, so it stays an empty string if the plug-in writes nothing into it.
    caption(name, sizeof name);
    // The plug-in must name its login channel and work with the servers of
    // this dialog; its own password, when it wants one, is the key's PIN.
    if (channel(way, sizeof way) != 1 || !defaultIp()) return Fail(GBK("数字证书模块不能用于本登录！"));
    if (usePassword() != 0 && in.keyPin.empty()) return Fail(GBK("请输入USB Key的PIN码！"), 2);

    // The guard ends with this block, closing the box before VerifyKey shows its own hints.
    BoxGuard guard{box};
    box.Show(GBK("正在进行") + ServerText(name) + GBK("，请稍候......"));
    char text[256] = {};
    // Most pointer arguments go as null and the proxy choice as 0 or 1; any result other than 1
    // fails, with the plug-in's text when it gave one.
    if (identify(nullptr, nullptr, in.customerNo.c_str(), nullptr, in.useProxy ? 1 : 0, nullptr, nullptr, text,
                 sizeof text) != 1) {
      std::string why = ServerText(text);
      return Fail(why.empty() ? GBK("数字证书验证失败！") : why);
    }
  }
  // The certificate is good and names this customer; the broker's server
  // still needs to see the key that belongs to it.
  return VerifyKey(in, box);
}

}  // namespace

// Password always comes first and the order here is the order offered; e.g. with the
// dynamic-password and certificate libraries present but no key library, the list is kPassword,
// kOtp.
std::vector<Method> AvailableMethods() {
  std::vector<Method> m = {Method::kPassword};
  if (Exists(kOtpgatePath)) m.push_back(Method::kOtp);
  if (Exists(kKeysealPath)) {
    m.push_back(Method::kKey);
    if (Exists(kCertplugPath)) m.push_back(Method::kCert);
  }
  return m;
}

std::string MethodLabel(Method m) {
  switch (m) {
    case Method::kOtp: return GBK("密码+动态密码");
    case Method::kKey: return GBK("密码+USB Key");
    case Method::kCert: return GBK("密码+数字证书");
    default: return GBK("密码");
  }
}

// These keys round-trip through MethodFromKey; any other Method value maps to "password".
const char* MethodKey(Method m) {
  switch (m) {
    case Method::kOtp: return "otp";
    case Method::kKey: return "key";
    case Method::kCert: return "cert";
    default: return "password";
  }
}

// An unknown key returns false and leaves out untouched.
bool MethodFromKey(const std::string& key, Method& out) {
  for (Method m : {Method::kPassword, Method::kOtp, Method::kKey, Method::kCert}) {
    if (key == MethodKey(m)) {
      out = m;
      return true;
    }
  }
  return false;
}

bool LoadHelper(const char* clientPath, SharedLibrary& library, std::string& message) {
  std::string host, error;
  // The libraries' dependencies (GnuTLS, GMP) keep state until the process
  // ends: the code stays mapped.
  if (ResolvePath(clientPath, host) && library.Open(host, error, true)) return true;
  std::string_view name(clientPath);
  // rfind gives npos when there is no backslash and npos + 1 wraps to 0, keeping the whole path;
  // otherwise only the part after the last backslash remains, e.g. a\b\c.dll becomes c.dll.
  name.remove_prefix(name.rfind('\\') + 1);
  message = GBK("装入") + std::string(name) + GBK("失败！");
  return false;
}

struct HoldviewBox::State {
  SharedLibrary lib;
  DllDispatchFunc dispatch = nullptr;
  bool shown = false;
  void Hint(const std::string& text) {
    // Without the library or its interface, hints are skipped and verification goes on without a
    // box.
    if (!dispatch) return;
    holdview::ParamBlockBuilder params;
    params.AddText(text);
    char result[256] = {};
    dispatch("Holdview", "_SetHintText", params.List(), result, sizeof result);
  }
};

// A missing library is not an error here: dispatch stays null and Loaded reports false.
HoldviewBox::HoldviewBox() : state_(std::make_unique<State>()) {
  std::string message, error;
  if (!LoadHelper(kHoldviewPath, state_->lib, message)) return;
  auto create = state_->lib.Function<int (*)(DllDispatchFunc, DllDispatchFunc*, const char*, void*, void*)>(
      "CreateDllInterface", error);
  // dispatch is reset when creation does not return 1, since the call may already have written it.
  if (create && create(nullptr, &state_->dispatch, "Holdview", nullptr, nullptr) != 1) state_->dispatch = nullptr;
}

HoldviewBox::~HoldviewBox() { Close(); }

bool HoldviewBox::Loaded() const { return state_->dispatch != nullptr; }

void HoldviewBox::Show(const std::string& hint) {
  // An empty hint closes the box instead of showing nothing.
  if (hint.empty()) return Close();
  state_->Hint(hint);
  state_->shown = true;
}

void HoldviewBox::Close() {
  // The shown flag makes repeated Close calls, from a BoxGuard and then the destructor, send at
  // most one empty hint.
  if (!state_->shown) return;
  state_->Hint("");
  state_->shown = false;
}

Verification Verify(Method method, const VerifyInput& input, WaitBox& box) {
  switch (method) {
    case Method::kOtp: return VerifyDynamicPassword(input, box);
    case Method::kKey: return VerifyKey(input, box);
    case Method::kCert: return VerifyCertificate(input, box);
    default: return Proved("");
  }
}

}  // namespace vk::login
