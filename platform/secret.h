// Wiping secrets (passwords typed by the customer) from memory once they
// are no longer needed. The one place that does it, so the compiler cannot
// drop the overwrite as a dead store.
#pragma once

#include <cstddef>
#include <string>

namespace vk {

// Overwrites every byte of `secret` (its whole capacity) and empties it.
void WipeSecret(std::string& secret);
// Overwrites `size` bytes at `data`.
void WipeBytes(void* data, size_t size);

}  // namespace vk
