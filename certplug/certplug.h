// Certplug: certificate login plug-in of the login module.
//
// Authenticates a customer with the certificate on a USB key through the
// certificate authority's SDK (SafeEngine): reads the certificate of device
// "usb1", has it verified, and compares the customer number stored in the
// certificate (attribute 1.2.156.1.8888.167) with the one typed at login.
// Texts are GBK. The plug-in keeps no state between calls.
//
// The Windows original removed the arguments of GetCaption, GetWTFS and
// IdendifyArgument in the callee; on this host every export uses the one
// C calling convention.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CERTPLUG_API __attribute__((visibility("default")))

// Copies the caption "上海ECA数字证书认证" cut to size - 1 bytes (a GBK
// character may be cut in half) and zero-terminated; returns the number of
// bytes copied. Size 0 copies nothing.
CERTPLUG_API int32_t GetCaption(char* buffer, uint16_t size);
// Size below 8: 0, nothing written. Otherwise writes "conCert" and returns 1.
CERTPLUG_API int32_t GetWTFS(char* buffer, uint16_t size);
// 0: the plug-in needs no password.
CERTPLUG_API int32_t UsePassword(void);
CERTPLUG_API int32_t DefaultIP(void);
// 1 verified, 0 not. Only the customer number (3rd), the proxy flag (5th)
// and the message buffer with its size (8th, 9th) are used. The message is
// cut to size - 1 bytes (never inside a GBK character) and zero-terminated.
CERTPLUG_API int32_t IdendifyArgument(const void* unused1, const void* unused2, const char* customerNo,
                                      const void* unused4, int32_t proxyFlag, const void* unused6,
                                      const void* unused7, char* message, uint16_t messageSize);
// True when the USB key's certificate verifies and carries `customerNo`.
// `message` (at least 256 bytes) receives at most 255 characters and a zero;
// it is left unchanged for an SDK error code without a text.
CERTPLUG_API bool UsrCertVerifyFromUsb(const char* customerNo, char* message);

#ifdef __cplusplus
}  // extern "C"
#endif
