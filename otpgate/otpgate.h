// Otpgate: checks a customer's dynamic (one-time) password with the
// verification server. Loaded by the login module.
#pragma once

#if defined(__GNUC__)
#define OTPGATE_API __attribute__((visibility("default")))
#else
#define OTPGATE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Verifies `password` for `account`. `reply` must hold at least 2,000 bytes;
// the call clears them and leaves the reply text there.
//   -2  the password is longer than 10 characters; `reply` holds
//       "The dynamic password must not exceed 10 chars";
//    0  not verified: the password is not all decimal digits, no server was
//       reachable, the exchange failed, or the reply says "ERROR";
//   else the decrypted reply's first character code minus 64 ("A" gives 1,
//       "B" gives 2, ...); `reply` holds the decrypted reply text.
// Never throws. One call at a time is the documented use; calls share no state.
OTPGATE_API int Verify_dpwd(const char* account, const char* password, char* reply);

#ifdef __cplusplus
}
#endif
