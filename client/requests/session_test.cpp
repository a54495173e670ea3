/*
 * Checks DeriveFeatureSet over both rights formats and the fixed-page system code, then the limits
 * and version helpers and the trading date before login.
 */
#include "client/requests/session.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(Session, FeatureSetFromRights) {
  using P = std::vector<int>;
  struct Case {
    std::string system, version, rights;
    bool right;
    P pages;
    bool popup, stop, withdrawal;
  } cases[] = {
      {"svelkora", "V5.1", "A1K1C1", true, {0, 1, 3, 4, 6, 7}, false, false, false},
      {"svelkora", "V5.1", "xxA1G1H1I1Y1", true, {0, 2, 3, 5, 6, 7}, true, true, true},
      {"svelkora", "V5.1", "A1H1", true, {0, 3, 6, 7}, false, false, false},  // H1 without G1
      {"svelkora", "V5.1", "K1C1", false, {}, false, false, false},
      {"svelkora", "V6.0", "11001111", true, {0, 1, 2, 3, 4, 5, 6, 7}, true, true, false},
      {"svelkora", "v6", "10000000", true, {0, 3, 6, 7}, false, false, false},
      {"svelkora", "6.2", "0111111", false, {}, false, false, false},
      {"svelkora", "V6.0", "1000010Y1", true, {0, 1, 3, 6, 7}, false, false, false},  // no Y1 in generation 6
      {"svelQHDH", "V6.0", "0", true, {0, 3, 4, 5, 6, 7}, false, false, false},
  };
  for (const auto& c : cases) {
    bool right = false;
    FeatureSet fs = DeriveFeatureSet(c.system, c.version, c.rights, right);
    // Each case's rights text is streamed on failure, which is what identifies it.
    EXPECT_EQ(right, c.right) << c.rights;
    EXPECT_EQ(fs.pageList, c.pages) << c.rights;
    EXPECT_EQ(fs.popupTicketMode, c.popup) << c.rights;
    EXPECT_EQ(fs.stopOrderFeature, c.stop) << c.rights;
    EXPECT_EQ(fs.reservedWithdrawalFeature, c.withdrawal) << c.rights;
  }
}

TEST(Session, LimitsAndVersionText) {
  EXPECT_EQ(HistoryRangeFromLimits("30,90"), 90);
  EXPECT_EQ(HistoryRangeFromLimits("30"), 30);
  EXPECT_EQ(HistoryRangeFromLimits("30,"), 30);
  EXPECT_EQ(HistoryRangeFromLimits(""), 30);
  EXPECT_EQ(StripVersionLetter("V6.1"), "6.1");
  // Only the first letter is removed.
  EXPECT_EQ(StripVersionLetter("vV6"), "V6");
  // The SessionValues default, since nothing in this test sets the date.
  EXPECT_EQ(GetTradingDate(), "20031110") << "before login";
}

}  // namespace
}  // namespace vk
