// Fuzz target: bytes arriving from the authentication server. They go
// through a socket pair into the real receive path (header assembly and
// length checks), then the reply's signature is checked against a root
// certificate made at start-up.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "keyseal/auth_client.h"
#include "keyseal/key_crypto.h"
#include "standins/safeengine/test_pki.h"

namespace {

struct Fixture {
  testpki::Key rootKey{1024};
  testpki::Bytes rootDer;
  keyseal::Challenge challenge{1, 2, 3, 4, 5, 6, 7, 8};
  Fixture() {
    testpki::CertOptions o;
    o.ca = true;
    rootDer = testpki::MakeSelfSigned(rootKey, o);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  if (size > 4096) return 0;  // more than one socket buffer's worth adds nothing
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  if (size > 0 && ::send(fds[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
  }
  ::shutdown(fds[1], SHUT_WR);
  keyseal::Reply reply;
  if (keyseal::ReceiveReply(fds[0], 1000, reply) == keyseal::kExchangeOk) {
    const auto signedBytes = keyseal::ReplySignedBytes(reply, fixture.challenge);
    (void)keyseal::VerifyMd5WithCertificate(fixture.rootDer, signedBytes,
                                            std::span<const uint8_t, keyseal::kSignatureSize>(reply.signature));
  }
  ::close(fds[0]);
  ::close(fds[1]);
  return 0;
}
