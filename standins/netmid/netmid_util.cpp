/*
 * Turns the link's result codes into messages for the user, picks one network card's hardware
 * address as text and builds the client identity text that carries it. ListCards gathers every
 * link-layer interface, ChooseMac picks one of them and formats its address, and ClientIdText
 * wraps that address and the client version into one text of restricted characters.
 */
#include "standins/netmid/netmid_util.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>

#include "standins/netmid/netmid.h"
#include "platform/gbk.h"

namespace vk::netmid {

// Each known code gets its fixed message through GBK; any other code falls to the end and gets an
// "unknown error" prefix with the number appended, so code 9999 yields the prefix followed by
// "9999".
std::string ErrorText(int code) {
  switch (code) {
    case NMI_OK: return GBK("操作成功");
    case NMI_ERR_NOT_INITIALISED: return GBK("通讯中间件未初始化");
    case NMI_ERR_NOT_STARTED: return GBK("通讯中间件未启动");
    case NMI_ERR_BAD_ARGUMENT: return GBK("通讯中间件调用参数错误");
    case NMI_ERR_NOT_CONNECTED: return GBK("未连接到服务器");
    case NMI_ERR_RECONNECTING: return GBK("与服务器的连接已断开，正在重新连接");
    case NMI_ERR_CONNECT_FAILED: return GBK("无法连接到服务器");
    case NMI_ERR_TIMEOUT: return GBK("等待服务器应答超时");
    case NMI_ERR_ABORTED: return GBK("调用已取消");
    case NMI_ERR_LINK_LOST: return GBK("与服务器的连接已断开");
    case NMI_ERR_REPLY_TOO_LONG: return GBK("服务器应答超过2048字节");
    case NMI_ERR_FRAME_TOO_LARGE: return GBK("服务器发来超长数据，连接已关闭");
    case NMI_ERR_PROTOCOL: return GBK("服务器发来无法识别的数据，连接已关闭");
    case NMI_ERR_BUSY: return GBK("另一个调用正在进行");
    case NMI_ERR_REQUEST_TOO_LONG: return GBK("请求超过2048字节");
    case NMI_ERR_PROXY: return GBK("无法通过代理服务器连接");
    case NMI_ERR_STOPPED: return GBK("通讯中间件已停止");
    case NMI_ERR_ALREADY: return GBK("通讯中间件已初始化或已启动");
    case NMI_ERR_IN_CALLBACK: return GBK("不能在回调函数中停止通讯中间件");
    case NMI_ERR_TLS_HANDSHAKE: return GBK("无法与服务器建立加密连接（服务器未启用加密或握手失败）");
    case NMI_ERR_CERT_UNTRUSTED: return GBK("服务器证书不是受信任的机构签发的，已拒绝连接");
    case NMI_ERR_CERT_EXPIRED: return GBK("服务器证书已过期或尚未生效，已拒绝连接");
    case NMI_ERR_CERT_NAME: return GBK("服务器证书与服务器地址不符，已拒绝连接");
    case NMI_ERR_CERT_PIN: return GBK("服务器公钥与设定的指纹不符，已拒绝连接");
    case NMI_ERR_PLAIN_REFUSED: return GBK("未设置服务器证书校验，不允许未加密的连接");
    case NMI_ERR_LINK_SETTINGS: return GBK("通讯加密设置（res\\Netmid.ini）有误");
    case NMI_ERR_LINK_SETTINGS_UNREADABLE: return GBK("通讯加密设置文件（res\\Netmid.ini）无法读取");
    default: break;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%d", GBKC("未知错误："), code);
  return buf;
}

// Loopback cards, cards without an address and all-zero addresses are skipped. Of the rest, the
// lowest interface index wins, and the first seen keeps a tie. With none left the result is
// kNoMacText.
std::string ChooseMac(const std::vector<NicInfo>& cards) {
  const NicInfo* best = nullptr;
  for (const auto& c : cards) {
    if (c.loopback || c.address.empty()) continue;
    if (std::all_of(c.address.begin(), c.address.end(), [](uint8_t b) { return b == 0; })) continue;
    if (!best || c.index < best->index) best = &c;
  }
  if (!best) return kNoMacText;
  std::string out;
  char hex[4];
  // At most 16 bytes, each as two upper-case hex digits joined by '-': the bytes 0x00, 0x1A, 0x2B
  // give "00-1A-2B".
  for (size_t i = 0; i < best->address.size() && i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", best->address[i]);
    if (i) out += '-';
    out += hex;
  }
  return out;
}

// Returns an empty list when getifaddrs fails. Only AF_PACKET entries count, which gives one per
// interface with its hardware address.
std::vector<NicInfo> ListCards() {
  std::vector<NicInfo> cards;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return cards;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    NicInfo info;
    info.index = static_cast<unsigned>(ll->sll_ifindex);
    info.name = a->ifa_name ? a->ifa_name : "";
    info.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    // The reported length is clamped to the address array, so a larger sll_halen cannot read past
    // it.
    size_t n = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
    info.address.assign(ll->sll_addr, ll->sll_addr + n);
    cards.push_back(std::move(info));
  }
  freeifaddrs(list);
  return cards;
}

// Builds "NMI1;Linux;<mac>;<version>" with the MAC cut to 64 characters and the version to 30. Any
// character other than a letter, digit, '-', ':', '.' or '_' becomes '_', so "2.1 beta" turns into
// "2.1_beta".
std::string ClientIdText(const std::string& mac, const std::string& clientVersion) {
  std::string out = "NMI1;Linux;";
  auto add = [&out](const std::string& part) {
    for (char c : part) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == ':' ||
                c == '.' || c == '_';
      out += ok ? c : '_';
    }
  };
  add(mac.substr(0, 64));
  out += ';';
  add(clientVersion.substr(0, 30));
  if (out.size() > 255) out.resize(255);
  return out;
}

}  // namespace vk::netmid
