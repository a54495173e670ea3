// DisaCert: the USB key library (software stand-in).
//
// The "key" is a directory holding the root certificate, the customer's
// certificate and the customer's RSA private key (DER "RSAPrivateKey"),
// the private key stored encrypted under the key's PIN. Its location is the
// setting DISACERT_KEY_DIR (default: "usbkey" under the data root).
//
// Every operation returns 0 on success or one of the DISA_* codes below.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DISACERT_API __attribute__((visibility("default")))

// Data block descriptor: the caller's buffer and, on entry, its capacity;
// on successful return the number of bytes delivered. When the buffer is too
// small nothing is written and `length` receives the size needed.
typedef struct DisaDataBlock {
  unsigned char* data;
  uint32_t length;
} DisaDataBlock;

enum {
  DISA_OK = 0,
  DISA_NO_KEY = 1,            // no key directory, or it lacks one of its files
  DISA_BAD_PIN = 2,           // the PIN does not open the key
  DISA_BUFFER_TOO_SMALL = 3,  // the descriptor's buffer cannot hold the object
  DISA_BAD_ARGUMENT = 4,      // a null pointer where a buffer or text is needed
  DISA_STORAGE_ERROR = 5,     // a key file is damaged or cannot be written
  DISA_PIN_FORMAT = 6         // a new PIN must have 1 to 8 characters
};

// Longest PIN the key accepts (the authentication client uses 8 characters).
#define DISA_MAX_PIN_LENGTH 8

// 0 when a complete key is present.
DISACERT_API int IsKeyExist(void);
// 0 when `pin` opens the key.
DISACERT_API int VerifyPin(const char* pin);
// Sets a new PIN after checking the current one; the private key is
// re-encrypted under the new PIN and the key is rewritten as one unit.
// Note the order: the NEW PIN comes first, the current PIN second.
DISACERT_API int ChangePass(const char* newPin, const char* oldPin);
// Each checks `pin`, then copies the object into the block.
DISACERT_API int ReadRootCert(DisaDataBlock* block, const char* pin);
DISACERT_API int ReadCert(DisaDataBlock* block, const char* pin);
DISACERT_API int ReadPriKey(DisaDataBlock* block, const char* pin);

#ifdef __cplusplus
}  // extern "C"
#endif
