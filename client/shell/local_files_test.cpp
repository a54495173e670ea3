/*
 * Tests the local files two ways. Plain tests compare encoders with byte images built by ByteImage
 * and feed decoders short, overlong and hostile bytes. LocalFiles tests work in a temporary data
 * root through Host, Read, Write and Exists, so they check which copy of the contract list is read
 * or written, which folders get made or replaced, that bad customer numbers stay inside the common
 * folder, and the permission bits of everything the client creates.
 */
#include "client/shell/local_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "client/shell/shell_test_support.h"
#include "client/shell/settings.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace vk::shell {
namespace {

using testing::ByteImage;
using LocalFiles = testing::DataRootTest;

// Builds the entry by aggregate initialisation, in the field order of CustomContractInfo.
CustomContractInfo Entry(std::string code, std::string lots, std::string method, std::string ticks,
                         std::string loss, std::string profit, uint16_t trailing) {
  return {std::move(code), std::move(lots), std::move(method), std::move(ticks), std::move(loss), std::move(profit),
          trailing};
}

TEST(CustomContractLayout, GoldenBytes) {
  const std::vector<CustomContractInfo> list = {
      Entry("cu0409", "5", "1", "2", "100", "200", 0x1234),
      Entry(GBK("豆一0409"), "", "D", "", "", "", 0),
  };
  // 4 count bytes, two 110-byte entries and 2 closing bytes: 226 bytes, the second entry starting
  // at 114.
  ByteImage want(4 + 2 * 110 + 2);
  want.U32(0, 2)
      .Text(4 + 0, "cu0409").Text(4 + 20, "5").Text(4 + 40, "1").Text(4 + 50, "2").Text(4 + 70, "100")
      .Text(4 + 90, "200").U16(4 + 108, 0x1234)
      .Text(114 + 0, GBK("豆一0409")).Text(114 + 40, "D");
  const std::string bytes = EncodeCustomContracts(list);
  EXPECT_EQ(bytes, want.bytes());
  EXPECT_EQ(DecodeCustomContracts(bytes), list);

  // Count 0 and the two closing bytes make 6 bytes.
  EXPECT_EQ(EncodeCustomContracts({}), ByteImage(6).bytes()) << "empty list: count 0 and the two zero bytes";
}

TEST(CustomContractLayout, LongTextsAreCutOnACharacterWithTheirNul) {
  std::string name;
  for (int i = 0; i < 12; ++i) name += GBK("铜");  // 24 bytes
  auto e = Entry(name, std::string(30, '9'), "0123456789", "", "", std::string(18, '7'), 0);
  const std::string bytes = EncodeCustomContracts({e});
  // A 20-byte field takes at most 19 bytes, and 19 would split the tenth two-byte character, so 18
  // are kept.
  EXPECT_EQ(bytes.substr(4, 20), name.substr(0, 18) + std::string(2, '\0')) << "9 whole characters, then NULs";
  // Thirty nines are cut to 19, followed by the NUL.
  EXPECT_EQ(bytes.substr(24, 20), std::string(19, '9') + '\0');
  auto back = DecodeCustomContracts(bytes);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].contract, name.substr(0, 18));
  // The 10-byte close-method field keeps 9 characters.
  EXPECT_EQ(back[0].closeMethod, "012345678");
  // 18 sevens in an 18-byte field keep 17.
  EXPECT_EQ(back[0].takeProfitSpread, std::string(17, '7'));
}

TEST(CustomContractLayout, HostileFilesReadOnlyWholeEntries) {
  ByteImage one(4 + 110);
  // A count of 0xFFFFFFFF over a single entry tests the cap by whole entries.
  one.U32(0, 0xFFFFFFFF);
  std::string full = one.bytes();
  std::memset(full.data() + 4, 'A', 110);  // texts without NULs fill their fields
  // Each case expects min(count, whole entries, 6): half an entry never counts.
  struct Case {
    const char* what;
    std::string bytes;
    size_t entries;
  } cases[] = {
      {"empty", "", 0},
      {"short count", std::string(3, '\x01'), 0},
      {"count past the end", full, 1},
      {"count past the end, half an entry", full + std::string(60, 'B'), 1},
      {"count 1, half an entry", ByteImage(4 + 50).U32(0, 1).bytes(), 0},
  };
  for (const auto& c : cases) {
    auto list = DecodeCustomContracts(c.bytes);
    EXPECT_EQ(list.size(), c.entries) << c.what;
  }
  auto list = DecodeCustomContracts(full);
  ASSERT_EQ(list.size(), 1u);
  // With no NULs, each text reads back at its field's full width.
  EXPECT_EQ(list[0].contract, std::string(20, 'A'));
  EXPECT_EQ(list[0].takeProfitSpread, std::string(18, 'A'));
  // The last two 'A' bytes are read as the little-endian value 0x4141.
  EXPECT_EQ(list[0].trailingValue, 0x4141);

  // Eight entries are written with a count of 8, but only six are decoded.
  std::vector<CustomContractInfo> eight(8, Entry("c", "", "D", "", "", "", 0));
  EXPECT_EQ(DecodeCustomContracts(EncodeCustomContracts(eight)).size(), kMaxCustomContracts);
}

TEST_F(LocalFiles, CustomerCopyAndCommonCopy) {
  const std::vector<CustomContractInfo> list = {
      Entry("cu0409", "5", "1", "2", "100", "200", 7),
      Entry("a0409", "1", "0", "", "10", "", 0),
  };
  // The customer's folder is made by hand, so saving writes the customer's copy.
  mkdir(Host("res/8001").c_str(), 0755);
  SaveCustomContracts("8001", list);
  EXPECT_EQ(Read("res/8001/EnhancedContractInfo.dat"), EncodeCustomContracts(list));
  const std::vector<CustomContractInfo> reduced = {
      Entry("cu0409", "", "D", "", "", "", 7),
      Entry("a0409", "", "D", "", "", "", 0),
  };
  // Saving makes no common folder, so no common file is written yet.
  EXPECT_EQ(Read("res/CommCust/EnhancedContractInfo.dat").size(), 0u) << "the common folder is not made by saving";

  // With the common folder there, both copies are written.
  mkdir(Host("res/CommCust").c_str(), 0755);
  SaveCustomContracts("8001", list);
  EXPECT_EQ(Read("res/CommCust/EnhancedContractInfo.dat"), EncodeCustomContracts(reduced));

  std::vector<CustomContractInfo> loaded;
  // The customer folder exists, so the full list is read.
  LoadCustomContracts("8001", loaded);
  EXPECT_EQ(loaded, list) << "the customer's folder exists: the full list";

  // Another customer without a folder gets the common list, and a folder.
  std::vector<CustomContractInfo> other;
  // Customer 8002 has no folder: the reduced common list is read and the folder is created.
  LoadCustomContracts("8002", other);
  EXPECT_EQ(other, reduced);
  for (const auto& e : other) {
    EXPECT_EQ(e.closeMethod, "D");
    EXPECT_EQ(e.stopLossSpread, "");
    EXPECT_EQ(e.takeProfitSpread, "");
  }
  struct stat st;
  ASSERT_EQ(stat(Host("res/8002").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // Loading appends.
  LoadCustomContracts("8001", loaded);
  // The two entries are appended to the two already loaded: 4.
  EXPECT_EQ(loaded.size(), 4u);
}

TEST_F(LocalFiles, FilesWhereFoldersBelongAreReplaced) {
  // Plain files stand where the common folder and the customer's folder belong.
  Write("res/CommCust", "not a folder");
  Write("res/8003", "not a folder either");
  std::vector<CustomContractInfo> list;
  // Loading replaces both files with folders; no contract file exists, so nothing is appended.
  LoadCustomContracts("8003", list);
  EXPECT_TRUE(list.empty());
  struct stat st;
  ASSERT_EQ(stat(Host("res/CommCust").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(stat(Host("res/8003").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // The folder was made as "res/CommCust" and is found under ".\\RES\\CommCust".
  EXPECT_TRUE(EnsureDirectory(".\\RES\\CommCust")) << "an existing folder, found without regard to case";
  EXPECT_TRUE(EnsureDirectory(".\\res\\a\\b"));
  EXPECT_TRUE(std::filesystem::is_directory(Host("res/a/b")));
  // A path leading above the data root is refused.
  EXPECT_FALSE(EnsureDirectory("..\\outside"));
}

TEST_F(LocalFiles, CustomerNumbersNameOneFolderOnly) {
  mkdir(Host("res/CommCust").c_str(), 0755);
  const std::vector<CustomContractInfo> list = {Entry("cu0409", "5", "1", "2", "100", "200", 0)};
  // The escaping name is this test's own, so a folder another program left
  // beside the temporary root cannot make the check fail.
  const std::string escape = root_.filename().string() + "-escape";
  // Each number fails CustomerFolder, so load and save touch only the common copy.
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."),
                                 "..\\..\\" + escape, std::string("a/b"), std::string("a\\b")}) {
    std::vector<CustomContractInfo> loaded;
    LoadCustomContracts(bad, loaded);
    SaveCustomContracts(bad, list);
    // After every save the common file holds just the reduced single entry.
    EXPECT_EQ(Read("res/CommCust/EnhancedContractInfo.dat"), EncodeCustomContracts({CommonCopyOf(list[0])}))
        << bad;
  }
  // None of the bad numbers created anything inside the resource folder, beside the root or loose
  // in res.
  EXPECT_FALSE(Exists("res/a"));
  EXPECT_FALSE(std::filesystem::exists(root_.parent_path() / escape));
  EXPECT_FALSE(Exists("res/EnhancedContractInfo.dat"));
}

TEST(QueryLayoutFile, DefaultsAndGoldenBytes) {
  const QueryLayout d = DefaultQueryLayout();
  // Quotes board: order 0..8 at 0, widths -1 at 9..17; orders list order at 18.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(d[static_cast<size_t>(i)], i);
    EXPECT_EQ(d[static_cast<size_t>(9 + i)], -1);
  }
  // The orders list's order starts at 18 with column 0.
  EXPECT_EQ(d[18], 0);
  // Its last order value, column 18 of 19, sits at 36; its widths start at 37.
  EXPECT_EQ(d[36], 18);
  EXPECT_EQ(d[37], -1);
  // Index 279 is the last width of the cash-flow list (271 + 8).
  EXPECT_EQ(d[279], -1);
  EXPECT_EQ(d[262], 0);
  EXPECT_EQ(d[270], 8);
  // The sections tile the 280 numbers.
  std::array<int, kQueryLayoutValues> covered{};
  for (const auto& s : kQueryLayoutSections)
    for (int c = 0; c < s.columns; ++c) ++covered[static_cast<size_t>(s.orderAt + c)], ++covered[static_cast<size_t>(s.widthsAt + c)];
  for (size_t i = 0; i < covered.size(); ++i) EXPECT_EQ(covered[i], 1) << i;

  QueryLayout layout = d;
  // Swaps quotes-board columns 0 and 8, widens its column 0 to 120, and sets width 65 for
  // orders-list column 3 (37 + 3).
  layout[0] = 8, layout[8] = 0, layout[9] = 120, layout[40] = 65;
  const std::string bytes = EncodeQueryLayout(layout);
  ASSERT_EQ(bytes.size(), 1120u);
  ByteImage want(1120);
  for (size_t i = 0; i < layout.size(); ++i) want.U32(4 * i, static_cast<uint32_t>(layout[i]));
  EXPECT_EQ(bytes, want.bytes());
  // Value 9 starts at byte 36: 120 is 0x78, little-endian.
  EXPECT_EQ(bytes.substr(36, 4), std::string("\x78\0\0\0", 4));
  // Value 10 is -1, stored as four 0xFF bytes.
  EXPECT_EQ(bytes.substr(40, 4), std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_EQ(DecodeQueryLayout(bytes), layout);
}

TEST(QueryLayoutFile, ShortAndHostileFiles) {
  const QueryLayout d = DefaultQueryLayout();
  EXPECT_EQ(DecodeQueryLayout(""), d);
  // One byte short of 1,120 gives the defaults.
  EXPECT_EQ(DecodeQueryLayout(EncodeQueryLayout(d).substr(0, 1119)), d);

  QueryLayout bad = d;
  bad[0] = 9;          // quotes board: column 9 does not exist
  bad[18] = 1;         // orders list: column 1 twice
  bad[56] = -3;        // positions list: negative
  bad[9] = -7;         // a width below -1
  bad[104] = 250;      // a width is any size
  bad[119] = 5, bad[123] = 1;  // contracts list: a true permutation stays
  QueryLayout back = DecodeQueryLayout(EncodeQueryLayout(bad));
  for (int c = 0; c < 9; ++c) EXPECT_EQ(back[static_cast<size_t>(c)], c);
  for (int c = 0; c < 19; ++c) EXPECT_EQ(back[static_cast<size_t>(18 + c)], c);
  for (int c = 0; c < 17; ++c) EXPECT_EQ(back[static_cast<size_t>(56 + c)], c);
  // -7 is raised to -1.
  EXPECT_EQ(back[9], -1);
  EXPECT_EQ(back[104], 250);
  EXPECT_EQ(back[119], 5);
  EXPECT_EQ(back[123], 1);
  // A longer file: its first 1,120 bytes.
  EXPECT_EQ(DecodeQueryLayout(EncodeQueryLayout(d) + "tail"), d);
}

TEST(ShortcutKeyFile, DefaultsAndGoldenBytes) {
  ShortcutKeys keys = DefaultShortcutKeys();
  for (size_t i = 0; i < kShortcutKeyCount; ++i) {
    EXPECT_EQ(keys[i].keyText, std::to_string(i));
    EXPECT_EQ(keys[i].shortcut, "");
    EXPECT_EQ(keys[i].name, "");
  }
  keys[1] = {"1", "cu", GBK("铜")};
  // Key text "F9" is kept as text in the tenth record at byte 450.
  keys[9] = {"F9", "a0409", GBK("豆一")};
  ByteImage want(500);
  // Each 50-byte record starts with its key text.
  for (int i = 0; i < 10; ++i) want.Text(50 * static_cast<size_t>(i), std::to_string(i));
  want.Text(50 + 10, "cu").Text(50 + 30, GBK("铜"));
  want.Text(450, "F9").Text(450 + 10, "a0409").Text(450 + 30, GBK("豆一"));
  const std::string bytes = EncodeShortcutKeys(keys);
  EXPECT_EQ(bytes, want.bytes());
  EXPECT_EQ(DecodeShortcutKeys(bytes), keys);

  // 499 bytes are one short of the ten records, so the defaults come back.
  EXPECT_EQ(DecodeShortcutKeys(bytes.substr(0, 499)), DefaultShortcutKeys());
  std::string noNuls(500, 'k');
  // Fields without NULs read back at full width: 10, 20 and 20 bytes.
  ShortcutKeys filled = DecodeShortcutKeys(noNuls);
  EXPECT_EQ(filled[3].keyText, std::string(10, 'k'));
  EXPECT_EQ(filled[3].shortcut, std::string(20, 'k'));
  EXPECT_EQ(filled[9].name, std::string(20, 'k'));
}

TEST_F(LocalFiles, LayoutAndShortcutFilesOnDisk) {
  QueryLayout layout;
  ShortcutKeys keys;
  // The values are spoiled first so the loads must replace them completely.
  layout.fill(5);
  keys[0].keyText = "x";
  // No file exists yet, so both loads produce the defaults.
  LoadQueryLayout(layout);
  LoadShortcutKeys(keys);
  EXPECT_EQ(layout, DefaultQueryLayout()) << "missing file";
  EXPECT_EQ(keys, DefaultShortcutKeys());

  layout[0] = 1, layout[1] = 0;
  keys[2].shortcut = "ru";
  SaveQueryLayout(layout);
  SaveShortcutKeys(keys);
  // The files hold exactly 1,120 and 500 bytes.
  EXPECT_EQ(Read("res/QueryList.dat").size(), 1120u);
  EXPECT_EQ(Read("res/ShortcutKey.dat").size(), 500u);
  QueryLayout layoutBack;
  ShortcutKeys keysBack;
  LoadQueryLayout(layoutBack);
  LoadShortcutKeys(keysBack);
  EXPECT_EQ(layoutBack, layout);
  EXPECT_EQ(keysBack, keys);

  // Without a resource folder nothing is written and nothing fails.
  std::filesystem::remove_all(Host("res"));
  // With no resource folder the writes fail silently and create nothing.
  SaveQueryLayout(layout);
  SaveShortcutKeys(keys);
  EXPECT_FALSE(Exists("res"));
}

// Every file and folder the client makes for the customer's data is the
// owner's alone: 0600 files, 0700 folders.
TEST_F(LocalFiles, FilesAndFoldersAreTheOwnersAlone) {
  // Sets the resource folder itself to owner-only before anything is made below it.
  std::filesystem::permissions(Host("res"), std::filesystem::perms::owner_all);
  std::vector<CustomContractInfo> list;
  // This customer has no folder yet, so loading creates it; the next line does the same for
  // 80001235.
  LoadCustomContracts("80001234", list);  // makes the customer's folder
  LoadCustomContracts("80001235", list);
  // Writes both the customer's copy and the common copy.
  SaveCustomContracts("80001234", {CustomContractInfo{"cu0409", "2", "1", "3", "10", "20", 0}});
  SaveQueryLayout(DefaultQueryLayout());
  SaveShortcutKeys(DefaultShortcutKeys());
  Settings settings;
  ASSERT_TRUE(SaveConfiguration(settings));
  const std::pair<const char*, unsigned> made[] = {
      {"RES/CommCust", 0700},
      {"RES/80001234", 0700},
      {"RES/80001235", 0700},
      {"RES/80001234/EnhancedContractInfo.dat", 0600},
      {"RES/CommCust/EnhancedContractInfo.dat", 0600},
      {"res/QueryList.dat", 0600},
      {"res/ShortcutKey.dat", 0600},
      {"res/Velkora60.ini", 0600},
  };
  for (const auto& [relative, mode] : made) {
    struct stat st;
    // The table's paths mix "RES" and "res" and are resolved as client paths.
    const std::string host = ResolvePath(relative);
    ASSERT_EQ(stat(host.c_str(), &st), 0) << relative;
    // Only the permission bits are compared, not the file-type bits.
    EXPECT_EQ(st.st_mode & 0777, mode) << relative;
  }
}

}  // namespace
}  // namespace vk::shell
