// SafeEngine: the certificate authority's SDK (software stand-in).
//
// Everything lives under the SafeEngine home folder, the setting
// SAFEENGINE_HOME (default: "SafeEngine" under the data root):
//
//   ca.der                  the authority's certificate (DER)
//   ca.crl                  the authority's revocation list (DER)
//   devices/<name>/cert.der the customer certificate on the USB device <name>
//                           (the device "usb1" is devices/usb1/cert.der)
//
// Every operation returns 0 on success or one of the SE_ERR_* codes.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SAFEENGINE_API __attribute__((visibility("default")))

typedef void* SEH_SESSION;

#define SE_ERR_LOAD_LIBRARY 0x82040000u     // the SDK could not be loaded
#define SE_ERR_READ_CERT 0x82040006u        // the certificate cannot be read
#define SE_ERR_BUFFER_TOO_SMALL 0x82040009u // the caller's buffer is too short
#define SE_ERR_INIT 0x8204000Au             // bad session or arguments
#define SE_ERR_VERIFY 0x8204000Fu           // signature, issuer or chain does not verify
#define SE_ERR_EXPIRED 0x82040012u          // outside its validity period
#define SE_ERR_REVOKED 0x82040016u          // on the revocation list
#define SE_ERR_CRL_FILE 0x82040017u         // revocation list missing, damaged or not the authority's
#define SE_ERR_EXTENSION 0x8204002Eu        // no such attribute, or not text
#define SE_ERR_CONFIG 0x82040035u           // the authority's certificate cannot be read

// Session kinds and device types this stand-in knows.
#define SE_SESSION_KIND 2   // first and fifth arguments of SEH_InitialSession
#define SE_DEVICE_USBKEY 9  // device type of SEH_GetSelfCertificate
#define SE_CONFIG_CHECK_CRL 1  // check the authority's signature, the validity period and the revocation list

// Opens a session. The constant arguments are the session kind (2), two
// empty texts, 0, the kind again (2) and two empty texts.
SAFEENGINE_API uint32_t SEH_InitialSession(SEH_SESSION* session, int kind, const char* reserved1,
                                           const char* reserved2, int reserved3, int kind2, const char* reserved4,
                                           const char* reserved5);
// Copies the certificate of `device` (type 9, USB key) into `cert`;
// `*length` is the capacity on entry and the size on return.
SAFEENGINE_API uint32_t SEH_GetSelfCertificate(SEH_SESSION session, int deviceType, const char* device,
                                               const char* password, unsigned char* cert, int* length);
// Option 1 loads the authority's certificate and revocation list.
SAFEENGINE_API uint32_t SEH_SetConfiguration(SEH_SESSION session, int option);
SAFEENGINE_API uint32_t SEH_VerifyCertificate(SEH_SESSION session, const unsigned char* cert, int length);
// Reads the extension `oid` (or, when there is none, the subject attribute)
// as text: zero-terminated, `*length` = capacity on entry, text bytes on
// return. String values of UTF-8 type are delivered as GBK.
SAFEENGINE_API uint32_t SEH_GetCertInfoByOID(SEH_SESSION session, const unsigned char* cert, int length,
                                             const char* oid, char* value, int* valueLength);
SAFEENGINE_API uint32_t SEH_ClearSession(SEH_SESSION session);

#ifdef __cplusplus
}  // extern "C"
#endif
