// Keyseal exports: C entry points over the authentication context. Nothing
// is thrown across the boundary.
#include "keyseal/keyseal.h"

#include <chrono>
#include <thread>

#include "keyseal/auth_client.h"
#include "standins/disacert/disacert.h"

namespace {

// The key needs a moment between calls.
void KeyPause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

}  // namespace

extern "C" {

int32_t IsKeyReady(void) {
  KeyPause();
  return IsKeyExist();
}

int32_t VerifyKeyPin(const char* pin) {
  KeyPause();
  return VerifyPin(pin);
}

int32_t ChangeKeyPin(const char* currentPin, const char* newPin) {
  KeyPause();
  return ChangePass(newPin, currentPin);
}

int32_t AuthClientInit(const char* pin, int32_t startSocketLibrary) {
  try {
    return keyseal::Init(pin, startSocketLibrary != 0);
  } catch (...) {
    return KEYSEAL_ERR_KEY_READ;
  }
}

int32_t CommitAuth(const char* serverAddress, uint16_t port) {
  try {
    return keyseal::Commit(serverAddress, port);
  } catch (...) {
    return KEYSEAL_ERR_EXCHANGE;
  }
}

int32_t GetAuthResult(void) { return keyseal::Result(); }
int32_t GetAuthHandle(void) { return keyseal::Handle(); }
int32_t GetClientName(char* buffer) { return keyseal::CopyClientName(buffer); }
int32_t GetCertSN(char* buffer) { return keyseal::CopyCertSerial(buffer); }
int32_t AuthClientFree(void) { return keyseal::Free(); }

}  // extern "C"
