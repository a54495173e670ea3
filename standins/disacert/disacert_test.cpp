/*
 * Exercises the DisaCert C exports and the key-store functions against a temporary key directory
 * that DISACERT_KEY_DIR points to. One RSA key is built for the whole suite, and its DER form is
 * what every provisioning seals and what ReadPriKey must give back. The certificates are fixed
 * runs of 300 and 500 bytes. Each test gets a fresh directory in SetUp, which TearDown removes, so
 * tests share only that key. Provision must run before the read, PIN and change tests, since they
 * need a complete key on disk.
 */
#include "standins/disacert/disacert.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "standins/disacert/key_store.h"
#include "standins/safeengine/test_pki.h"
#include "platform/byte_order.h"

namespace {

using testpki::Bytes;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class DisaCertTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Shared by every test; TearDownTestSuite frees the DER copy and then the key.
    key_ = new testpki::Key(1024);
    keyDer_ = new Bytes(key_->Der());
  }
  static void TearDownTestSuite() {
    delete keyDer_;
    delete key_;
  }

  void SetUp() override {
    tmp_ = testpki::MakeTempDir("disacert");
    dir_ = tmp_ + "/key";
    // The last argument 1 overwrites the previous test's value, so the exports find this test's
    // directory through the setting.
    setenv("DISACERT_KEY_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("DISACERT_KEY_DIR");
    testpki::RemoveTree(tmp_);
  }

  void Provision(const std::string& pin = "1234") {
    // The low iteration count of 1000 keeps PBKDF2 quick; the key store accepts any count from 1
    // to kMaxIterations.
    ASSERT_EQ(disacert::kOk, disacert::Provision(dir_, root_, cert_, *keyDer_, pin, 1000));
  }

  // Reads one object through the export; returns the code.
  static int Read(int (*fn)(DisaDataBlock*, const char*), const char* pin, Bytes& out, uint32_t capacity = 2048) {
    // The 0xEE fill shows whether the export wrote anything; on success the vector shrinks to the
    // delivered length, e.g. ReadCert with capacity 2048 leaves 500 bytes.
    out.assign(capacity, 0xEE);
    DisaDataBlock block{out.data(), capacity};
    int rc = fn(&block, pin);
    if (rc == DISA_OK) out.resize(block.length);
    return rc;
  }

  static testpki::Key* key_;
  static Bytes* keyDer_;
  const Bytes root_ = Bytes(300, 0x30);
  const Bytes cert_ = Bytes(500, 0x31);
  std::string tmp_, dir_;
};

testpki::Key* DisaCertTest::key_ = nullptr;
Bytes* DisaCertTest::keyDer_ = nullptr;

TEST_F(DisaCertTest, KeyPresentOnlyWithAllThreeFiles) {
  EXPECT_EQ(DISA_NO_KEY, IsKeyExist());
  Provision();
  EXPECT_EQ(DISA_OK, IsKeyExist());
  // Each file is moved away in turn and put back, so every pass tests exactly one missing file,
  // for both presence and reading.
  for (const char* name : {"root.der", "cert.der", "secret.dat"}) {
    std::string path = dir_ + "/" + name;
    std::filesystem::rename(path, path + ".away");
    EXPECT_EQ(DISA_NO_KEY, IsKeyExist()) << name;
    Bytes out;
    EXPECT_EQ(DISA_NO_KEY, Read(ReadCert, "1234", out)) << name;
    std::filesystem::rename(path + ".away", path);
  }
  EXPECT_EQ(DISA_OK, IsKeyExist());
}

TEST_F(DisaCertTest, ReadsObjectsWithTheRightPinOnly) {
  Provision("1234");
  Bytes out;
  EXPECT_EQ(DISA_OK, Read(ReadRootCert, "1234", out));
  EXPECT_EQ(root_, out);
  EXPECT_EQ(DISA_OK, Read(ReadCert, "1234", out));
  EXPECT_EQ(cert_, out);
  EXPECT_EQ(DISA_OK, Read(ReadPriKey, "1234", out));
  EXPECT_EQ(*keyDer_, out);

  EXPECT_EQ(DISA_OK, VerifyPin("1234"));
  // An empty string and a one-character extension of the right PIN are both BAD_PIN here, not
  // PIN_FORMAT: CheckPin never checks the format and simply fails the hash comparison.
  for (const char* wrong : {"", "123", "12345", "4321"}) {
    EXPECT_EQ(DISA_BAD_PIN, VerifyPin(wrong)) << wrong;
    for (auto fn : {ReadRootCert, ReadCert, ReadPriKey}) {
      EXPECT_EQ(DISA_BAD_PIN, Read(fn, wrong, out)) << wrong;
      // The fill must survive, so no object bytes reach the buffer before the PIN is accepted.
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
    }
  }
}

TEST_F(DisaCertTest, DescriptorContract) {
  Provision();
  Bytes out;
  // Too small: nothing written, length tells the size needed.
  out.assign(100, 0xEE);
  // 100 is below the certificate's 500 bytes, so the export reports the size needed and leaves the
  // buffer untouched.
  DisaDataBlock block{out.data(), 100};
  EXPECT_EQ(DISA_BUFFER_TOO_SMALL, ReadCert(&block, "1234"));
  EXPECT_EQ(cert_.size(), block.length);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
  // Exactly large enough.
  EXPECT_EQ(DISA_OK, Read(ReadCert, "1234", out, static_cast<uint32_t>(cert_.size())));
  EXPECT_EQ(cert_, out);
  // Null pointers.
  EXPECT_EQ(DISA_BAD_ARGUMENT, ReadCert(nullptr, "1234"));
  // A null buffer with a nonzero capacity counts as a bad argument, not as a buffer that is too
  // small.
  DisaDataBlock empty{nullptr, 2048};
  EXPECT_EQ(DISA_BAD_ARGUMENT, ReadCert(&empty, "1234"));
  EXPECT_EQ(DISA_BAD_ARGUMENT, ReadCert(&block, nullptr));
  EXPECT_EQ(DISA_BAD_ARGUMENT, VerifyPin(nullptr));
  EXPECT_EQ(DISA_BAD_ARGUMENT, ChangePass(nullptr, "1234"));
}

TEST_F(DisaCertTest, SecretFileHoldsNeitherPinNorPlainKey) {
  Provision("98765432");
  Bytes secret = ReadAll(dir_ + "/secret.dat");
  EXPECT_FALSE(Contains(secret, Bytes{'9', '8', '7', '6', '5', '4', '3', '2'}));
  // No 16-byte run of the plain key appears in the file.
  for (size_t i = 0; i + 16 <= keyDer_->size(); i += 16) {
    ASSERT_FALSE(Contains(secret, Bytes(keyDer_->begin() + i, keyDer_->begin() + i + 16))) << "offset " << i;
  }
  struct stat st;
  ASSERT_EQ(0, stat((dir_ + "/secret.dat").c_str(), &st));
  // The mask 0777 drops the file-type bits, leaving only the permission bits to compare.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // A second key with the same PIN gets different salts and nonce.
  std::string other = tmp_ + "/other";
  ASSERT_EQ(disacert::kOk, disacert::Provision(other, root_, cert_, *keyDer_, "98765432", 1000));
  // Fresh random salts and nonce make two files with the same key and PIN differ.
  EXPECT_NE(secret, ReadAll(other + "/secret.dat"));
}

TEST_F(DisaCertTest, ChangePassTakesNewPinFirstAndReencrypts) {
  Provision("1234");
  Bytes before = ReadAll(dir_ + "/secret.dat");
  // The current PIN is checked before the new PIN's format, so a wrong current PIN is reported
  // first; the nine-character and empty new PINs then fail the 1-to-8 rule.
  EXPECT_EQ(DISA_BAD_PIN, ChangePass("5678", "9999"));
  EXPECT_EQ(DISA_PIN_FORMAT, ChangePass("123456789", "1234"));
  EXPECT_EQ(DISA_PIN_FORMAT, ChangePass("", "1234"));
  // None of the refused calls rewrote the file.
  EXPECT_EQ(before, ReadAll(dir_ + "/secret.dat"));

  EXPECT_EQ(DISA_OK, ChangePass("12345678", "1234"));
  EXPECT_EQ(DISA_BAD_PIN, VerifyPin("1234"));
  EXPECT_EQ(DISA_OK, VerifyPin("12345678"));
  Bytes after = ReadAll(dir_ + "/secret.dat");
  // The size stays the same because the ciphertext is as long as the key and the fixed part never
  // changes.
  EXPECT_EQ(before.size(), after.size());
  namespace L = disacert::secret_layout;
  // From kSealed on, the bytes are the ciphertext and the tag, both of which change under the new
  // salt, nonce and PIN.
  EXPECT_FALSE(std::equal(before.begin() + L::kSealed, before.end(), after.begin() + L::kSealed));
  Bytes out;
  EXPECT_EQ(DISA_OK, Read(ReadPriKey, "12345678", out));
  EXPECT_EQ(*keyDer_, out);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/secret.dat.tmp"));
}

TEST_F(DisaCertTest, DamagedSecretFileIsAStorageError) {
  Provision("1234");
  const std::string path = dir_ + "/secret.dat";
  Bytes good = ReadAll(path);
  namespace L = disacert::secret_layout;
  struct Case {
    const char* what;
    size_t offset;  // byte flipped; SIZE_MAX: truncate instead
    int verify;     // VerifyPin result
  };
  // Damage to the sealed bytes, the tag or the nonce leaves the PIN hash intact, so VerifyPin
  // still succeeds while unsealing fails its tag check. Damage to the magic, the size field or the
  // length makes parsing fail, so even VerifyPin reports a storage error. Flipping bit 0x40 of the
  // size field's lowest byte shifts n by 64, so it no longer matches the file length.
  const Case cases[] = {
      {"sealed key byte", L::kSealed + 10, DISA_OK},
      {"tag byte", good.size() - 1, DISA_OK},
      {"nonce byte", L::kNonce, DISA_OK},
      {"magic", L::kMagic, DISA_STORAGE_ERROR},
      {"size field", L::kSealedSize + 3, DISA_STORAGE_ERROR},
      {"truncated", SIZE_MAX, DISA_STORAGE_ERROR},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    if (c.offset == SIZE_MAX) {
      bad.resize(bad.size() - 5);
    } else {
      bad[c.offset] ^= 0x40;
    }
    testpki::WriteFile(path, bad);
    EXPECT_EQ(c.verify, VerifyPin("1234")) << c.what;
    Bytes out;
    EXPECT_EQ(DISA_STORAGE_ERROR, Read(ReadPriKey, "1234", out)) << c.what;
    // NE rather than a fixed code: the only requirement is that no damaged file lets the PIN
    // change succeed.
    EXPECT_NE(DISA_OK, ChangePass("5678", "1234")) << c.what;
  }
}

TEST(DisaCertSecretFile, ParseRefusesBadFields) {
  disacert::SecretFile s;
  s.iterations = 1000;
  s.sealed.assign(40, 7);
  // With 40 sealed bytes the serialised file is kFixedSize plus 40 bytes long.
  Bytes good = disacert::SerialiseSecretFile(s);
  disacert::SecretFile back;
  ASSERT_TRUE(disacert::ParseSecretFile(good, back));
  EXPECT_EQ(1000u, back.iterations);
  EXPECT_EQ(s.sealed, back.sealed);

  namespace L = disacert::secret_layout;
  auto withU32 = [&](size_t at, uint32_t v) {
    Bytes b = good;
    vk::WriteBigEndian32(b.data() + at, v);
    return b;
  };
  // Each case changes one field: iterations of zero or one above the maximum, then sealed sizes of
  // zero, 41 (one more than the 40 present) and 0xFFFFFFFF (above kMaxObjectSize).
  EXPECT_FALSE(disacert::ParseSecretFile(withU32(L::kIterations, 0), back));
  EXPECT_FALSE(disacert::ParseSecretFile(withU32(L::kIterations, disacert::kMaxIterations + 1), back));
  EXPECT_FALSE(disacert::ParseSecretFile(withU32(L::kSealedSize, 0), back));
  EXPECT_FALSE(disacert::ParseSecretFile(withU32(L::kSealedSize, 41), back));
  EXPECT_FALSE(disacert::ParseSecretFile(withU32(L::kSealedSize, 0xFFFFFFFF), back));
  // One byte short of the fixed part is refused before any field is read.
  EXPECT_FALSE(disacert::ParseSecretFile(Bytes(good.begin(), good.begin() + L::kFixedSize - 1), back));
}

TEST_F(DisaCertTest, ProvisionRefusesWhatTheKeyCannotHold) {
  std::string why;
  EXPECT_EQ(disacert::kPinFormat, disacert::Provision(dir_, root_, cert_, *keyDer_, "", 1000, &why));
  EXPECT_EQ(disacert::kPinFormat, disacert::Provision(dir_, root_, cert_, *keyDer_, "123456789", 1000, &why));
  // The certificate bytes passed as the key fail the RSA DER parse, and the message names the
  // expected form.
  EXPECT_EQ(disacert::kBadArgument, disacert::Provision(dir_, root_, cert_, cert_, "1234", 1000, &why));
  EXPECT_NE(std::string::npos, why.find("RSAPrivateKey"));
  EXPECT_EQ(disacert::kBadArgument, disacert::Provision(dir_, root_, Bytes(2049, 1), *keyDer_, "1234", 1000, &why));
  EXPECT_EQ(disacert::kBadArgument, disacert::Provision(dir_, Bytes(), cert_, *keyDer_, "1234", 1000, &why));
  EXPECT_EQ(disacert::kBadArgument, disacert::Provision(dir_, root_, cert_, *keyDer_, "1234", 0, &why));
  // None of the refused calls left a complete key behind.
  EXPECT_EQ(DISA_NO_KEY, IsKeyExist());
  // Eight characters and 2048-byte objects are the limits, not beyond them.
  EXPECT_EQ(disacert::kOk, disacert::Provision(dir_, Bytes(2048, 2), cert_, *keyDer_, "12345678", 1000, &why));
  Bytes out;
  EXPECT_EQ(DISA_OK, Read(ReadRootCert, "12345678", out));
  EXPECT_EQ(2048u, out.size());
}

TEST_F(DisaCertTest, ProvisioningToolReadsPinFromStandardInput) {
  testpki::WriteFile(tmp_ + "/root.der", root_);
  testpki::WriteFile(tmp_ + "/cert.der", cert_);
  testpki::WriteFile(tmp_ + "/key.der", *keyDer_);
  // The PIN goes to the tool's standard input below, and its diagnostics are discarded.
  std::string cmd = std::string(VK_BINARY_DIR) + "/bin/disacert_provision --iterations 2000 --root " + tmp_ +
                    "/root.der --cert " + tmp_ + "/cert.der --key " + tmp_ + "/key.der 2>/dev/null";
  // The directory comes from the setting when --dir is absent.
  FILE* p = popen(cmd.c_str(), "w");
  ASSERT_NE(nullptr, p);
  fputs("24680\n", p);
  // pclose yields the tool's exit status, which is 0 only after a successful provisioning.
  ASSERT_EQ(0, pclose(p));
  EXPECT_EQ(DISA_OK, IsKeyExist());
  EXPECT_EQ(DISA_OK, VerifyPin("24680"));
  Bytes out;
  EXPECT_EQ(DISA_OK, Read(ReadPriKey, "24680", out));
  EXPECT_EQ(*keyDer_, out);
  disacert::SecretFile secret;
  ASSERT_TRUE(disacert::ParseSecretFile(ReadAll(dir_ + "/secret.dat"), secret));
  // The --iterations value is stored in the file as given.
  EXPECT_EQ(2000u, secret.iterations);

  // A key file that is not an RSA key is refused and nothing is written.
  std::string cmd2 = std::string(VK_BINARY_DIR) + "/bin/disacert_provision --dir " + tmp_ + "/k2 --root " + tmp_ +
                     "/root.der --cert " + tmp_ + "/cert.der --key " + tmp_ + "/cert.der 2>/dev/null";
  p = popen(cmd2.c_str(), "w");
  ASSERT_NE(nullptr, p);
  fputs("24680\n", p);
  // The tool exits non-zero when Provision refuses the key.
  EXPECT_NE(0, pclose(p));
  // The RSA check runs before the directory is created, so the refusal leaves no secret.dat
  // behind.
  EXPECT_FALSE(std::filesystem::exists(tmp_ + "/k2/secret.dat"));
}

}  // namespace
