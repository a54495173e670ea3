// Keyseal: USB-key authentication client.
//
// Reads the root certificate, the customer's certificate and private key
// from the USB key (DisaCert), signs a random challenge, sends challenge,
// signature and certificate to the authentication server over TCP, checks
// the server's signed answer with the root certificate's public key and
// keeps the server's result and authentication handle.
//
// One context per process; call from one thread. All results are 32-bit
// signed; 0 is success unless stated.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KEYSEAL_API __attribute__((visibility("default")))

#define KEYSEAL_OK 0
#define KEYSEAL_ERR_NOT_INITIALISED (-5)
#define KEYSEAL_ERR_SOCKET_LIBRARY (-6)
#define KEYSEAL_ERR_BAD_ADDRESS (-10)
#define KEYSEAL_ERR_BUILD_REQUEST (-20)   // no challenge, or the key cannot sign it
#define KEYSEAL_ERR_CERT_TOO_LONG (-21)   // customer certificate above 1,904 bytes: nothing is sent
#define KEYSEAL_ERR_EXCHANGE (-22)        // connect, send, time-out, short or oversized reply
#define KEYSEAL_ERR_REPLY_CHECK (-26)     // the reply's signature does not verify
#define KEYSEAL_ERR_KEY_READ (-30)        // a read from the USB key failed

// Result of DisaCert's IsKeyExist (0: a key is present), after 30 ms.
KEYSEAL_API int32_t IsKeyReady(void);
// Result of DisaCert's VerifyPin (0: right PIN), after 30 ms.
KEYSEAL_API int32_t VerifyKeyPin(const char* pin);
// Changes the key's PIN: DisaCert's ChangePass(newPin, currentPin), after 30 ms.
KEYSEAL_API int32_t ChangeKeyPin(const char* currentPin, const char* newPin);

// Reads the key with the PIN (only its first 8 characters are used).
// `startSocketLibrary` != 0: the socket library is started here and stopped
// by AuthClientFree. 0, -6 or -30.
KEYSEAL_API int32_t AuthClientInit(const char* pin, int32_t startSocketLibrary);
// Authenticates against the server at a dotted IPv4 address: one attempt,
// and after a failure a 1-second pause and a second attempt whose result is
// returned. 0, -5, -10, -20, -21, -22 or -26.
KEYSEAL_API int32_t CommitAuth(const char* serverAddress, uint16_t port);
// The server's result (-1 when there is none) and handle (0 when none).
KEYSEAL_API int32_t GetAuthResult(void);
KEYSEAL_API int32_t GetAuthHandle(void);
// Copy the certificate's common name (GBK, at most 32 bytes) or its serial
// ("0" followed by lower-case hex digits) into a buffer of at least 33
// bytes. -1 when not initialised (the buffer is left alone), 0 otherwise.
KEYSEAL_API int32_t GetClientName(char* buffer);
KEYSEAL_API int32_t GetCertSN(char* buffer);
// Stops the socket library when AuthClientInit started it (its result),
// otherwise 0. The PIN and private key are wiped and the context returns to
// "not initialised".
KEYSEAL_API int32_t AuthClientFree(void);

#ifdef __cplusplus
}  // extern "C"
#endif
