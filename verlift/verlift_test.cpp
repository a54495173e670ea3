/*
 * Tests the Verlift exports and the shared version-file functions: DES known answers, CheckVersion
 * codes traced through release dates, reading version files made by the tool, by the build and by
 * MakeVersionFile along with each failure text, and starting the upgrade program. The file and
 * upgrade tests derive from InFolder, which gives each test a fresh folder named by process id and
 * makes it the working directory, so ".\res\version.dat" resolves to its res subfolder. The
 * upgrade tests write a small shell script as the upgrade program, poll for the file it writes,
 * then reap the child.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/gbk.h"
#include "verlift/verlift.h"
#include "verlift/version_file.h"

namespace vk::verlift {
namespace {

namespace fs = std::filesystem;

// Reads two hex digits per output byte, so "0A01" gives the bytes 10 and 1; a trailing odd digit
// is dropped because the loop needs both characters of a pair.
std::string FromHex(const char* hex) {
  std::string out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return out;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Des, KnownAnswers) {
  struct Case {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},  // "Now is t"
      {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
      {"0101010101010101", "0000000000000000", "8CA64DE9C1B123A7"},  // a weak key is still used
      {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},  // parity bits take no part
  };
  // Each case is checked both ways: the plain text must encrypt to the cipher and the cipher must
  // decrypt back to the plain text under the same key.
  for (const auto& c : cases) {
    std::string key = FromHex(c.key), plain = FromHex(c.plain), cipher = FromHex(c.cipher);
    uint8_t out[8];
    DesEncrypt(Bytes(key), Bytes(plain), out, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), cipher) << c.key;
    DesDecrypt(Bytes(key), Bytes(cipher), out, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), plain) << c.key;
  }
}

VersionEntry Entry(const char* issue, unsigned char major = 6, unsigned char minor = 1) {
  VersionEntry e{};
  // Copies at most 8 characters, so the ninth byte stays zero from the value-initialisation and
  // the issue text is always terminated.
  std::strncpy(e.issueText, issue, sizeof e.issueText - 1);
  e.majorVersion = major;
  e.minorVersion = minor;
  return e;
}

TEST(CheckVersion, CodesByReleaseDate) {
  const VersionEntry announced[4] = {Entry("20040710"), Entry("20040101"), Entry("20040709"), Entry("20040101")};
  struct Case {
    const char* installed;
    int code;
  } cases[] = {
      {"20040710", 0x0000},  // the latest
      {"20050101", 0x0000},  // newer than announced
      {"20040709", 0x0001},  // at the kind boundary: kind "1"
      {"20040701", 0x0101},  // below the boundary, still usable
      {"20040101", 0x0101},  // exactly the minimum usable and the oldest upgradable
      {"20031231", 0x0202},  // too old for the upgrade program and no longer usable
  };
  for (const auto& c : cases) {
    VersionEntry installed = Entry(c.installed);
    // Only the low 16 bits are compared, since that is where CheckVersion puts its code. For
    // "20040701": it is below latest 20040710, at or above minimum 20040101 (low 1), below
    // boundary 20040709 but at or above oldest 20040101 (high 1), giving 0x0101.
    EXPECT_EQ(CheckVersion(&installed, announced) & 0xFFFF, c.code) << c.installed;
  }
  // Required upgrades of kind "1" and "2", and too old but usable.
  const VersionEntry strict[4] = {Entry("20040710"), Entry("20040705"), Entry("20040601"), Entry("20040101")};
  const VersionEntry loose[4] = {Entry("20040710"), Entry("20030101"), Entry("20040601"), Entry("20040501")};
  VersionEntry a = Entry("20040702"), b = Entry("20040201"), c = Entry("20040201");
  // 20040702 is below the minimum 20040705 (low 2) but at or above the boundary 20040601 (high 0),
  // giving 0x0002.
  EXPECT_EQ(CheckVersion(&a, strict), 0x0002);
  EXPECT_EQ(CheckVersion(&b, strict), 0x0102);
  // 20040201 is above the loose minimum 20030101 (low 1) but below both the boundary 20040601 and
  // the oldest 20040501 (high 2), giving 0x0201.
  EXPECT_EQ(CheckVersion(&c, loose), 0x0201);
  // Only the leading digits count; major and minor take no part.
  VersionEntry shortIssue = Entry("2004", 9, 9);
  const VersionEntry builtIn[4] = {Entry("20040709"), Entry("20040101"), Entry("20040709"), Entry("2004")};
  // "2004" counts as 2004, which is below the minimum 20040101 (low 2) and equal to the oldest
  // 2004 (high 1), giving 0x0102.
  EXPECT_EQ(CheckVersion(&shortIssue, builtIn), 0x0102);  // 2004 is below the minimum, not below the oldest
  VersionEntry current = Entry("20040709", 1, 0);
  EXPECT_EQ(CheckVersion(&current, builtIn), 0);
  // A null installed entry is expected to yield 0, the up-to-date code.
  EXPECT_EQ(CheckVersion(nullptr, builtIn), 0);
}

// Each test runs in a folder of its own, which is also the working
// directory Verlift resolves ".\res\..." against.
class InFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[PATH_MAX];
    ASSERT_TRUE(getcwd(buf, sizeof buf));
    oldDir_ = buf;
    // The process id keeps parallel test processes apart, and remove_all first clears a folder
    // left by an earlier run with the same id.
    dir_ = fs::temp_directory_path() / ("vk_verlift_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "res");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // The directory is read back after chdir so that later comparisons use the path as the system
    // reports it.
    ASSERT_TRUE(getcwd(buf, sizeof buf));
    cwd_ = buf;
  }
  void TearDown() override {
    (void)!chdir(oldDir_.c_str());
    fs::remove_all(dir_);
  }
  void Write(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string oldDir_, cwd_;
  fs::path dir_;
};

using VersionFile = InFolder;

std::string MakeWithTool(const fs::path& out, const char* app, const char* date, const char* major,
                         const char* minor) {
  // Leak checking is turned off for the tool, so that a sanitizer build's leak report cannot
  // change the exit status compared below. The paths are single-quoted; the other arguments go to
  // the shell as they are.
  std::string cmd = std::string("ASAN_OPTIONS=detect_leaks=0 '") + VK_BINARY_DIR + "/bin/verlift_mkver' " + app + " " +
                    date + " " + major + " " + minor + " '" + out.string() + "'";
  // The raw system() status as text, so "0" means the tool ran and succeeded.
  return std::to_string(std::system(cmd.c_str()));
}

TEST_F(VersionFile, FileMadeByTheToolReadsBack) {
  ASSERT_EQ(MakeWithTool(dir_ / "res" / "version.dat", "svelkora", "20040709", "6", "1"), "0");
  EXPECT_EQ(fs::file_size(dir_ / "res" / "version.dat"), 40u);
  VersionEntry e{};
  char error[VERLIFT_MESSAGE_SIZE] = "untouched";
  // The path differs in case and uses backslashes, yet it is expected to find res/version.dat in
  // the working directory.
  ASSERT_EQ(GetCurrentVersion("svelkora", ".\\RES\\Version.dat", &e, error), 1) << error;
  EXPECT_STREQ(e.issueText, "20040709");
  EXPECT_EQ(e.majorVersion, 6);
  EXPECT_EQ(e.minorVersion, 1);
  // On success the error buffer is left as it was.
  EXPECT_STREQ(error, "untouched");
  // The key is the date in clear; the rest is not.
  std::string bytes = Read(dir_ / "res" / "version.dat");
  EXPECT_EQ(bytes.substr(0, 8), "20040709");
  // The application name sits inside the encrypted block, so it does not appear in the file in
  // readable form.
  EXPECT_EQ(bytes.find("svelkora"), std::string::npos);

  // The tool refuses what the file cannot hold.
  EXPECT_NE(MakeWithTool(dir_ / "bad.dat", "svelkora", "2004079", "6", "1"), "0");
  EXPECT_NE(MakeWithTool(dir_ / "bad.dat", "an_application_name_21", "20040709", "6", "1"), "0");
  EXPECT_NE(MakeWithTool(dir_ / "bad.dat", "svelkora", "20040709", "256", "1"), "0");
  // A refused run must not leave a partial file behind.
  EXPECT_FALSE(fs::exists(dir_ / "bad.dat"));
}

TEST_F(VersionFile, TheBuildInstallsTheClientsVersionFile) {
  std::string bytes = Read(fs::path(VK_BINARY_DIR) / "bin" / "res" / "version.dat");
  VersionEntry e{};
  ASSERT_EQ(ReadVersionFile(bytes, "svelkora", e), VersionFileCheck::kOk);
  EXPECT_STREQ(e.issueText, "20040709");
  EXPECT_EQ(e.majorVersion, 6);
  EXPECT_EQ(e.minorVersion, 1);
}

TEST_F(VersionFile, EachFailureHasItsText) {
  std::string good;
  ASSERT_TRUE(MakeVersionFile("svelkora", "20040709", 6, 1, good));
  const std::string path = ".\\res\\version.dat";
  // Every failing read must return 0 and leave the caller's entry untouched, which is checked
  // through the preset "keep" text.
  auto check = [&](const std::string& bytes, const char* app) {
    Write(dir_ / "res" / "version.dat", bytes);
    VersionEntry e = Entry("keep", 7, 7);
    char error[VERLIFT_MESSAGE_SIZE] = "";
    int r = GetCurrentVersion(app, path.c_str(), &e, error);
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(e.issueText, "keep") << "the entry is left alone on failure";
    return std::string(error);
  };
  const std::string dateError = GBK("版本信息文件：") + path + GBK("，发布日期校验错！");
  const std::string appError = GBK("版本信息文件：") + path + GBK("，应用程序名校验错！");

  EXPECT_EQ(check(good, "svelkorb"), appError);
  EXPECT_EQ(check(good, "SVELKORA"), appError) << "names compare with case";
  // A prefix of the stored name is not accepted; the whole name must match.
  EXPECT_EQ(check(good, "svelkor"), appError);
  for (int i = 0; i < 8; ++i) {
    std::string changed = good;
    // Flipping bit 1 changes a real key bit, so the block decrypts to different bytes and the date
    // no longer matches the key text.
    changed[i] = static_cast<char>(changed[i] ^ 0x02);  // another key bit
    EXPECT_EQ(check(changed, "svelkora"), dateError) << "key byte " << i;
    changed = good;
    // Bit 0 is a parity bit that DES ignores, so the block still decrypts to the same bytes. The
    // date check fails anyway, because the clear key text no longer equals the decrypted date.
    changed[i] = static_cast<char>(changed[i] ^ 0x01);  // the parity bit: decrypts as before
    uint8_t block[32];
    DesDecrypt(Bytes(changed), Bytes(changed) + 8, block, 32);
    // Nine bytes are compared so that the zero ending the date at block offset 29 is checked as
    // well.
    EXPECT_EQ(std::memcmp(block + 21, "20040709", 9), 0);
    EXPECT_EQ(check(changed, "svelkora"), dateError) << "parity bit of key byte " << i;
  }
  std::string cipherChanged = good;
  // Byte 24 of the block starts the fourth 8-byte ECB block, which holds date bytes 24 to 28.
  // Changing it garbles that whole block, so the date check fails.
  cipherChanged[8 + 24] ^= 0x40;  // the block holding the date
  EXPECT_EQ(check(cipherChanged, "svelkora"), dateError);
  // Any file shorter than 40 bytes, including an empty one, is reported as a date error.
  EXPECT_EQ(check(good.substr(0, 39), "svelkora"), dateError) << "shorter than 40 bytes";
  EXPECT_EQ(check("", "svelkora"), dateError);
  Write(dir_ / "res" / "version.dat", good + "trailing bytes");  // only the first 40 bytes count
  VersionEntry e{};
  char error[VERLIFT_MESSAGE_SIZE] = "";
  EXPECT_EQ(GetCurrentVersion("svelkora", path.c_str(), &e, error), 1) << error;
}

TEST_F(VersionFile, MissingFileAndLongPaths) {
  VersionEntry e{};
  // The extra 16 bytes are filled with 'X', so a write past VERLIFT_MESSAGE_SIZE would show up at
  // index 512.
  char error[VERLIFT_MESSAGE_SIZE + 16];
  std::memset(error, 'X', sizeof error);
  EXPECT_EQ(GetCurrentVersion("svelkora", ".\\res\\version.dat", &e, error), 0);
  EXPECT_EQ(std::string(error), GBK("版本信息文件：.\\res\\version.dat，不存在！"));
  EXPECT_EQ(GetCurrentVersion("svelkora", "..\\outside\\version.dat", &e, error), 0);
  EXPECT_EQ(std::string(error), GBK("版本信息文件：..\\outside\\version.dat，不存在！"));

  // A path of GBK characters far longer than the buffer: cut on a character.
  std::string longPath = ".\\res\\";
  // 400 two-byte GBK characters make the path about 800 bytes, far more than the 512-byte buffer.
  for (int i = 0; i < 400; ++i) longPath += GBK("版");
  std::memset(error, 'X', sizeof error);
  EXPECT_EQ(GetCurrentVersion("svelkora", longPath.c_str(), &e, error), 0);
  size_t n = std::strlen(error);
  EXPECT_LE(n, VERLIFT_MESSAGE_SIZE - 1u);
  // The prefix (14 bytes of GBK plus the 6 ASCII bytes ".\res\") is even, and every later
  // character takes two bytes. An odd length would therefore mean a character was cut in half.
  EXPECT_EQ(n % 2, 0u) << "a half character was left";  // the prefix is whole characters
  EXPECT_EQ(error[VERLIFT_MESSAGE_SIZE], 'X') << "nothing written past the buffer";
}

using Upgrade = InFolder;

struct UpgradeArgs {
  // The 16 arguments in StartAutoUpgrade order. Index 10 is the client directory, 12 the working
  // directory and 13 the upgrade program. Indices 12 and 13 do not appear in the command line.
  std::string a[16] = {"svelkora",      "6.1.20040701", "6.1.20040709", "2",
                       "10.0.0.8",      "9999",         "1",            "1",
                       "",              "",             "",             "Velkora60.exe",
                       "",              "Refitter.exe", GBK("Tessaron期货网上交易系统"),
                       GBK("Tessaron期货网上交易客户端升级程序")};
  int Start(char* error) {
    return StartAutoUpgrade(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(), a[5].c_str(),
                            a[6].c_str(), a[7].c_str(), a[8].c_str(), a[9].c_str(), a[10].c_str(), a[11].c_str(),
                            a[12].c_str(), a[13].c_str(), a[14].c_str(), a[15].c_str(), error);
  }
};

void ReapChildren() {
  // Collects every child that has already exited without blocking, so a started script does not
  // linger as a zombie.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST_F(Upgrade, StartsTheProgramInItsFolderWithTheCommandLine) {
  fs::create_directories(dir_ / "sub");
  // The script writes into a temporary file and then renames it, so the poll below only ever sees
  // a complete file. The file is named Refitter while the argument names Refitter.exe, and the
  // start is expected to find it.
  Write(dir_ / "Refitter", "#!/bin/sh\npwd > sub/started.tmp\nprintf '%s' \"$1\" >> sub/started.tmp\n"
                          "mv sub/started.tmp sub/started.txt\n");
  fs::permissions(dir_ / "Refitter", fs::perms::owner_all);
  UpgradeArgs args;
  args.a[10] = cwd_;
  args.a[12] = cwd_;
  char error[VERLIFT_MESSAGE_SIZE] = "untouched";
  ASSERT_EQ(args.Start(error), 1);
  EXPECT_STREQ(error, "untouched");
  // Polls for up to 5 seconds (500 × 10 ms), because StartAutoUpgrade returns without waiting for
  // the program.
  for (int i = 0; i < 500 && !fs::exists(dir_ / "sub" / "started.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ReapChildren();
  // The expected output is the working directory followed by the whole command line as the first
  // argument. The empty fields 8 and 9 show up as "||" after "1|1|".
  EXPECT_EQ(Read(dir_ / "sub" / "started.txt"),
            cwd_ + "\nUpgrade|svelkora|6.1.20040701|6.1.20040709|2|10.0.0.8|9999|1|1|||" + cwd_ + "|Velkora60.exe|" +
                GBK("Tessaron期货网上交易系统") + "|" + GBK("Tessaron期货网上交易客户端升级程序") + "|");
}

TEST_F(Upgrade, RefusesWhatItCannotStart) {
  const std::string text = GBK("启动客户端自动升级程序时出错！");
  Write(dir_ / "Refitter", "#!/bin/sh\ntouch started.txt\n");
  fs::permissions(dir_ / "Refitter", fs::perms::owner_all);
  struct Case {
    const char* what;
    void (*change)(UpgradeArgs&, const std::string& cwd);
  } cases[] = {
      {"missing program", [](UpgradeArgs& u, const std::string& cwd) { u.a[12] = cwd, u.a[13] = "Missing.exe"; }},
      {"program outside the working directory",
       [](UpgradeArgs& u, const std::string&) { u.a[12] = "/bin", u.a[13] = "true"; }},
      {"path over 255 bytes",
       [](UpgradeArgs& u, const std::string& cwd) { u.a[12] = cwd + "/" + std::string(260, 'd') + "/.."; }},
      {"command line over 1023 bytes",
       [](UpgradeArgs& u, const std::string& cwd) { u.a[12] = cwd, u.a[8] = std::string(1000, 'x'); }},
  };
  for (const auto& c : cases) {
    UpgradeArgs args;
    c.change(args, cwd_);
    char error[VERLIFT_MESSAGE_SIZE + 1];
    std::memset(error, 'X', sizeof error);
    EXPECT_EQ(args.Start(error), 0) << c.what;
    EXPECT_EQ(std::string(error), text) << c.what;
    // The error text must fit the 512 bytes; index 512 keeps its 'X'.
    EXPECT_EQ(error[VERLIFT_MESSAGE_SIZE], 'X');
  }
  // Just inside the command-line limit the program starts.
  UpgradeArgs fits;
  fits.a[12] = cwd_;
  std::string line;
  ASSERT_TRUE(BuildUpgradeCommandLine({fits.a[0], fits.a[1], fits.a[2], fits.a[3], fits.a[4], fits.a[5], fits.a[6],
                                       fits.a[7], fits.a[8], fits.a[9], fits.a[10], fits.a[11], fits.a[14], fits.a[15]},
                                      line));
  // The command line is first built with field 8 empty, then field 8 is padded so the line is
  // exactly kMaxCommandLine bytes long. BuildUpgradeCommandLine refuses only lines longer than
  // that.
  fits.a[8] = std::string(kMaxCommandLine - line.size(), 'x');
  char error[VERLIFT_MESSAGE_SIZE] = "";
  EXPECT_EQ(fits.Start(error), 1) << error;
  for (int i = 0; i < 500 && !fs::exists(dir_ / "started.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ReapChildren();
  EXPECT_TRUE(fs::exists(dir_ / "started.txt"));
}

}  // namespace
}  // namespace vk::verlift
