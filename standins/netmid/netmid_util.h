// Pieces of Netmid that need no connection: error texts, the network card
// address, the client identification text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vk::netmid {

// GBK text of an error code (NMI_ERR_*); unknown codes get a text naming the
// number.
std::string ErrorText(int code);

// One network card as the host lists it.
struct NicInfo {
  unsigned index = 0;  // interface index
  std::string name;
  std::vector<uint8_t> address;  // hardware address bytes
  bool loopback = false;
};

// Text used when no card has a hardware address.
constexpr const char* kNoMacText = "00-00-00-00-00-00";

// The address of the card with the lowest index that has a non-zero
// hardware address (loopback cards skipped), as "00-16-3E-AA-BB-CC"; the
// fallback text when there is none.
std::string ChooseMac(const std::vector<NicInfo>& cards);
// The cards of this machine.
std::vector<NicInfo> ListCards();

// Client identification text: "NMI1;Linux;<mac>;<client version>". Every
// character outside letters, digits and "-:._" becomes '_' (so it never
// holds '|'); at most 255 bytes.
std::string ClientIdText(const std::string& mac, const std::string& clientVersion);

}  // namespace vk::netmid
