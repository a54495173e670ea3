// How the proof of a second factor travels from the login module to the
// broker's login (5001).
//
// The broker's verification servers issue the proof to the login module:
// the dynamic-password server as "O" + 32 lower-case hex digits in its reply
// text, the key authentication server as the 32-bit handle of its answer,
// written "K" + 8 lower-case hex digits. The login module appends it to the
// password behind kProofSeparator, so the client carries it unchanged in the
// login record's password field (header field 8, masked in every log); the
// broker splits it off before it checks the password.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vk {

inline constexpr char kProofSeparator = '\x1F';
// Longest proof text ("O" + 32 digits).
inline constexpr size_t kMaxProofLength = 33;

struct PasswordField {
  std::string password;
  std::string proof;  // empty when none was carried
};

// The password field split at the first separator.
inline PasswordField SplitPasswordField(std::string_view field) {
  PasswordField out;
  size_t sep = field.find(kProofSeparator);
  out.password = std::string(field.substr(0, sep));
  if (sep != std::string_view::npos) out.proof = std::string(field.substr(sep + 1));
  return out;
}

inline std::string KeyProofText(uint32_t handle) {
  char text[16];
  std::snprintf(text, sizeof text, "K%08x", handle);
  return text;
}

// True for a text of one of the two forms.
inline bool IsProofText(std::string_view text) {
  size_t digits = text.empty() ? 0 : text[0] == 'O' ? 32 : text[0] == 'K' ? 8 : 0;
  if (digits == 0 || text.size() != digits + 1) return false;
  for (char c : text.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace vk
