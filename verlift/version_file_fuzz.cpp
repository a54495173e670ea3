// Fuzzes the version file reader with whole files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "verlift/version_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VersionEntry e{};
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (vk::verlift::ReadVersionFile(bytes, "svelkora", e) == vk::verlift::VersionFileCheck::kOk) {
    // A file that passes holds its date as the issue text.
    if (std::string_view(e.issueText) != std::string_view(reinterpret_cast<const char*>(data), 8).substr(
                                                0, std::string_view(e.issueText).size()))
      __builtin_trap();
  }
  return 0;
}
