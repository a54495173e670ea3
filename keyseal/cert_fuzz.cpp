// Fuzz target: certificate bytes as they come from a USB key. The same bytes
// go through every certificate path: Keyseal's decoding of the customer
// certificate (name, serial) and of the root certificate (public key for the
// reply check), and SafeEngine's verification against an authority and its
// revocation list and its reading of the customer-number attribute.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "keyseal/key_crypto.h"
#include "standins/safeengine/safeengine.h"
#include "standins/safeengine/test_pki.h"

namespace {

struct Fixture {
  testpki::Key caKey{1024};
  std::string home;
  SEH_SESSION session = nullptr;
  Fixture() {
    testpki::CertOptions o;
    o.commonName = "Fuzz CA";
    o.ca = true;
    testpki::Bytes ca = testpki::MakeSelfSigned(caKey, o);
    home = testpki::MakeTempDir("certfuzz");
    testpki::WriteFile(home + "/ca.der", ca);
    testpki::WriteFile(home + "/ca.crl", testpki::MakeCrl(ca, caKey, {{0x66}}));
    setenv("SAFEENGINE_HOME", home.c_str(), 1);
    if (SEH_InitialSession(&session, 2, "", "", 0, 2, "", "") != 0 || SEH_SetConfiguration(session, 1) != 0) abort();
  }
  ~Fixture() {
    SEH_ClearSession(session);
    testpki::RemoveTree(home);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  if (size > 2048) return 0;  // the key's objects are at most 2,048 bytes
  keyseal::CertIdentity id;
  (void)keyseal::DecodeCustomerCert({data, size}, id);
  if (id.commonName.size() > keyseal::kIdentityTextMax || id.serialText.size() > keyseal::kIdentityTextMax) abort();

  const uint8_t signed12[12] = {};
  uint8_t signature[keyseal::kSignatureSize] = {};
  for (size_t i = 0; i < sizeof signature && i < size; ++i) signature[i] = data[size - 1 - i];
  (void)keyseal::VerifyMd5WithCertificate({data, size}, signed12, signature);

  (void)SEH_VerifyCertificate(fixture.session, data, static_cast<int>(size));
  char value[256];
  int valueLength = sizeof value;
  if (SEH_GetCertInfoByOID(fixture.session, data, static_cast<int>(size), "1.2.156.1.8888.167", value,
                           &valueLength) == 0) {
    if (valueLength < 0 || valueLength > 255 || value[valueLength] != '\0') abort();
  }
  return 0;
}
