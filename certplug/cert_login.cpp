/*
 * Implements the certificate login over a caller-supplied table of SafeEngine functions.
 * VerifyFromUsb opens a session, reads the USB certificate, configures, verifies it and reads its
 * customer-number attribute, stopping at the first nonzero code, then compares that attribute byte
 * for byte with the typed customer number. Identify refuses any nonzero proxy flag before touching
 * the table. Error codes become GBK texts through MessageForCode, and CopyMessage writes any
 * result text into a caller's fixed buffer.
 */
#include "certplug/cert_login.h"

#include <cstring>
#include <string_view>

#include "platform/gbk.h"

namespace certplug {

const std::string& Caption() { return GBK("上海ECA数字证书认证"); }

std::optional<std::string> MessageForCode(uint32_t code) {
  switch (code) {
    case SE_ERR_LOAD_LIBRARY: return GBK("装载动态库出错!");
    case SE_ERR_READ_CERT: return GBK("读取证书失败!");
    case SE_ERR_BUFFER_TOO_SMALL: return GBK("分配的缓冲区不够长!");
    case SE_ERR_INIT: return GBK("初始化错误!");
    case SE_ERR_VERIFY: return GBK("证书验证错误!");
    case SE_ERR_EXPIRED: return GBK("证书已经超过有效期!");
    case SE_ERR_REVOKED: return GBK("验证黑名单错误，黑名单已废除!");
    case SE_ERR_CRL_FILE: return GBK("黑名单文件错误!");
    case SE_ERR_EXTENSION: return GBK("错误的扩展信息!");
    case SE_ERR_CONFIG: return GBK("读取配置文件错误!");
    // An unlisted code, such as 0x82040001 in the tests, still yields verified false but no
    // message at all.
    default: return std::nullopt;
  }
}

Outcome VerifyFromUsb(const SafeEngineApi& api, const char* customerNo) {
  Outcome out;
  SEH_SESSION session = nullptr;
  // A failed open returns before any clear, since there is no session to close.
  uint32_t rc = api.initialSession(&session, 2, "", "", 0, 2, "", "");
  if (rc != 0) {
    out.message = MessageForCode(rc);
    return out;
  }
  unsigned char cert[kCertificateBufferSize];
  int certLength = kCertificateBufferSize;
  // certLength goes in as the buffer's capacity, 2048, and comes back as the size the SDK
  // delivered.
  rc = api.getSelfCertificate(session, 9, kUsbDevice, "", cert, &certLength);
  // The SDK reports the size it delivered; anything outside the buffer is
  // not a certificate this plug-in holds.
  if (rc == 0 && (certLength < 0 || certLength > kCertificateBufferSize)) rc = SE_ERR_READ_CERT;
  // Each later step runs only while rc is still 0, so the first failing code is the one reported,
  // and every failure reaches the single clear below.
  if (rc == 0) rc = api.setConfiguration(session, 1);
  if (rc == 0) rc = api.verifyCertificate(session, cert, certLength);
  // Zeroed so the SDK receives an empty buffer; the tests check that it arrives all zero.
  char value[kAttributeBufferSize] = {};
  int valueLength = kAttributeBufferSize;
  if (rc == 0) {
    rc = api.getCertInfoByOid(session, cert, certLength, kCustomerNumberOid, value, &valueLength);
  }
  if (rc != 0) {
    out.message = MessageForCode(rc);
    api.clearSession(session);
    return out;
  }
  // The attribute's text, as long as the SDK says, never past the buffer.
  value[kAttributeBufferSize - 1] = '\0';
  // Example: valueLength 8 for "80012345" gives length 8; a negative length or one of 256 or more
  // falls back to strlen, which the terminator written above bounds.
  size_t length = (valueLength >= 0 && valueLength < kAttributeBufferSize) ? static_cast<size_t>(valueLength)
                                                                           : std::strlen(value);
  std::string_view attribute(value, length);
  // A null customer number compares as empty, so it can match only an empty attribute.
  std::string_view typed = customerNo ? std::string_view(customerNo) : std::string_view();
  // The session can be cleared before the comparison because attribute views the local value
  // buffer, not anything the session holds.
  api.clearSession(session);
  if (attribute != typed) {
    out.message = GBK("证书用户号与登陆用户号不同!");
    return out;
  }
  out.verified = true;
  out.message = GBK("验证成功!");
  return out;
}

Outcome Identify(const SafeEngineApi& api, const char* customerNo, int32_t proxyFlag) {
  if (proxyFlag != 0) {
    Outcome out;
    out.message = GBK("上海ECA数字证书认证不支持代理服务器!");
    return out;
  }
  return VerifyFromUsb(api, customerNo);
}

void CopyMessage(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  // size - 1 leaves room for the terminator, and GbkSafePrefix backs off so a two-byte character
  // is never cut: size 2 on the test's text copies nothing.
  size_t n = vk::GbkSafePrefix(text, size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace certplug
