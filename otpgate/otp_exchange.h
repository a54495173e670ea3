// The verification exchange over TCP and its settings.
//
// Settings live in the profile file "xftemp.ini", section "CLNTTOSERV". The
// bare file name is looked up in the data root (the installation folder the
// calling program runs from; see platform/paths.h), without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace vk::otp {

inline constexpr char kProfileName[] = "xftemp.ini";
inline constexpr char kSection[] = "CLNTTOSERV";

// The verification server's address when "SERV_ADDR1"/"SERV_ADDR2" are not
// set: a private address on the broker's network, replaced in every real
// installation by the two keys.
inline constexpr char kDefaultServerAddress[] = "192.168.0.10";
inline constexpr char kDefaultPort[] = "1234";
inline constexpr int kDefaultConnectTimeoutMs = 3000;
inline constexpr int kDefaultReplyTimeoutMs = 10000;
inline constexpr int kMaxTimeoutMs = 300000;

struct OtpSettings {
  std::string address1 = kDefaultServerAddress;
  std::string address2 = kDefaultServerAddress;
  std::string port = kDefaultPort;
  // Time allowed for each connect attempt.
  int connectTimeoutMs = kDefaultConnectTimeoutMs;
  // Time allowed for sending the request and receiving the whole reply.
  int replyTimeoutMs = kDefaultReplyTimeoutMs;
};

// Reads the settings from a profile file at `hostPath` (missing keys keep
// their defaults; a time-out below 1 ms keeps its default, one above five
// minutes is cut to five minutes).
OtpSettings ReadSettings(const std::string& hostPath);

// The host path of "xftemp.ini" in the data root.
std::string SettingsPath();

// Connects to the first address, or to the second when the first cannot be
// reached, sends `request` as packets and receives the reply message. An
// address that is not dotted IPv4 text of at most 15 characters, or a port
// that is not 1 to 65535 in at most 5 digits, counts as unreachable. The
// socket is always shut down and closed before returning.
bool Exchange(const OtpSettings& settings, std::string_view request, std::string& reply);

// The whole verification (what Verify_dpwd does), with explicit settings.
// `reply` must hold at least 2,000 bytes.
int VerifyDynamicPassword(const char* account, const char* password, char* reply, const OtpSettings& settings);

}  // namespace vk::otp
