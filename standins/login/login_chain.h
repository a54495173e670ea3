// The verification a login method asks for before the login itself: the
// dynamic password (Otpgate), the USB key (Keyseal) or the certificate
// (Certplug, then Keyseal), each library loaded from the data root's
// "Dlls\" folder when it is needed, with the waiting box (Holdview) showing
// a hint while it runs. A verification the broker's server accepted gives a
// proof, which goes to the broker behind the password
// (protocol/login_proof.h).
//
// Nothing of a verification is logged; codes, PINs and proofs are wiped
// from the buffers used here. Texts are GBK.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shared_library.h"

namespace vk::login {

enum class Method { kPassword, kOtp, kKey, kCert };

// The libraries, as the path function names them.
inline constexpr char kOtpgatePath[] = ".\\Dlls\\Otpgate.Dll";
inline constexpr char kKeysealPath[] = ".\\Dlls\\Keyseal.Dll";
inline constexpr char kCertplugPath[] = ".\\Dlls\\Certplug.Dll";
inline constexpr char kHoldviewPath[] = ".\\Dlls\\Holdview.Dll";

// The methods whose libraries are in the data root, password first.
std::vector<Method> AvailableMethods();
// The dialog's name of a method, and the text kept in the settings.
std::string MethodLabel(Method m);
const char* MethodKey(Method m);
bool MethodFromKey(const std::string& key, Method& out);

// Loads a library of the data root; false with the text to show.
bool LoadHelper(const char* clientPath, SharedLibrary& library, std::string& message);

// The waiting box: Show(hint) opens it or replaces its hint, Close() ends it.
class WaitBox {
 public:
  virtual ~WaitBox() = default;
  virtual void Show(const std::string& hint) = 0;
  virtual void Close() = 0;
};

// Holdview's box; quietly nothing when the library cannot be loaded (the
// verification does not depend on the box).
class HoldviewBox : public WaitBox {
 public:
  HoldviewBox();
  ~HoldviewBox() override;
  void Show(const std::string& hint) override;
  void Close() override;
  bool Loaded() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct VerifyInput {
  std::string customerNo;
  std::string dynamicPassword;
  std::string keyPin;
  bool useProxy = false;
  std::string authAddress;  // the key authentication server
  int authPort = 0;
};

struct Verification {
  bool ok = false;
  std::string message;  // the text to show when not ok
  std::string proof;    // the proof when ok
  // Which entry the customer should correct: 0 none, 1 dynamic password,
  // 2 PIN, 3 customer number.
  int fieldToFix = 0;
};

// Runs the verification of `method` (kPassword: nothing to do, ok).
Verification Verify(Method method, const VerifyInput& input, WaitBox& box);

}  // namespace vk::login
