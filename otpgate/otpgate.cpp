/*
 * Exported C entry: reads settings on every call, runs VerifyDynamicPassword, and turns any
 * exception into 0 (not verified).
 */
#include "otpgate/otpgate.h"

#include "otpgate/otp_exchange.h"

extern "C" OTPGATE_API int Verify_dpwd(const char* account, const char* password, char* reply) {
  try {
    return vk::otp::VerifyDynamicPassword(account, password, reply,
                                          vk::otp::ReadSettings(vk::otp::SettingsPath()));
  } catch (...) {
    return 0;
  }
}
