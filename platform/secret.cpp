#include "platform/secret.h"

#include <string.h>

namespace vk {

void WipeBytes(void* data, size_t size) {
  if (data && size) explicit_bzero(data, size);
}

void WipeSecret(std::string& secret) {
  // The bytes past size() may still hold an earlier, longer value.
  secret.resize(secret.capacity());
  WipeBytes(secret.data(), secret.size());
  secret.clear();
}

}  // namespace vk
