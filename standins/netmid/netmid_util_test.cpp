/*
 * Tests the connection-free helpers: how ChooseMac picks a card and falls back, how ClientIdText
 * replaces characters and caps its length, and that every code from NMI_OK to
 * NMI_ERR_LINK_SETTINGS_UNREADABLE has its own text.
 */
#include "standins/netmid/netmid_util.h"

#include <gtest/gtest.h>

#include "standins/netmid/netmid.h"
#include "platform/gbk.h"

namespace vk::netmid {
namespace {

TEST(NetmidUtilTest, MacOfTheFirstCardWithAnAddress) {
  NicInfo lo{1, "lo", {0, 0, 0, 0, 0, 0}, true};
  NicInfo empty{2, "tun0", {}, false};
  NicInfo zero{3, "dummy0", {0, 0, 0, 0, 0, 0}, false};
  NicInfo eth1{5, "eth1", {0x00, 0x16, 0x3e, 0xaa, 0xbb, 0xcc}, false};
  NicInfo eth0{4, "eth0", {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, false};
  // eth0 wins because its index 4 is below eth1's 5, though eth1 comes first in the list; lo is
  // skipped as loopback, tun0 for its empty address and dummy0 for its all-zero bytes.
  EXPECT_EQ(ChooseMac({lo, empty, zero, eth1, eth0}), "52-54-00-12-34-56");
  EXPECT_EQ(ChooseMac({eth1, lo}), "00-16-3E-AA-BB-CC");
  EXPECT_EQ(ChooseMac({lo, empty, zero}), kNoMacText);
  EXPECT_EQ(ChooseMac({}), kNoMacText);
  // The host's own answer is always a usable text.
  std::string own = ChooseMac(ListCards());
  EXPECT_FALSE(own.empty());
  EXPECT_EQ(own.find('|'), std::string::npos);
}

TEST(NetmidUtilTest, ClientIdNeverHoldsASeparator) {
  EXPECT_EQ(ClientIdText("00-16-3E-AA-BB-CC", "6.1"), "NMI1;Linux;00-16-3E-AA-BB-CC;6.1");
  // The 300-character version pushes the text past the 255-byte cap, so both the replacement and
  // the cap are exercised.
  std::string id = ClientIdText("a|b c;\xb1\x7c", std::string(300, '|'));
  EXPECT_EQ(id.find('|'), std::string::npos);
  EXPECT_LE(id.size(), 255u);
  // rfind from position 0 returns 0 only when the id starts with the given text, so this is a
  // prefix test.
  EXPECT_EQ(id.rfind("NMI1;Linux;a_b_c__", 0), 0u);
}

TEST(NetmidUtilTest, EveryCodeHasAText) {
  // The loop assumes the codes are contiguous; a code here that fell through to the unknown-code
  // text would fail the check below.
  for (int code = NMI_OK; code <= NMI_ERR_LINK_SETTINGS_UNREADABLE; ++code) {
    std::string t = ErrorText(code);
    EXPECT_FALSE(t.empty());
    EXPECT_EQ(t.find(GBK("未知错误")), std::string::npos) << code;
  }
  EXPECT_EQ(ErrorText(4242), GBK("未知错误：4242"));
  EXPECT_EQ(ErrorText(NMI_ERR_TIMEOUT), GBK("等待服务器应答超时"));
}

}  // namespace
}  // namespace vk::netmid
