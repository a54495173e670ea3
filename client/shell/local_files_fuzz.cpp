// Fuzzes the readers of the local data files with whole file images: the
// first byte picks the reader. A decoded file must encode to the bytes the
// reader took from it (for the formats that keep every byte).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/shell/contract_cache.h"
#include "client/shell/local_files.h"

using namespace vk::shell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      ContractCache cache;
      if (DecodeContractCache(bytes, cache)) {
        ContractCache again;
        if (!DecodeContractCache(EncodeContractCache(cache.tradingDate, cache.contracts), again) ||
            again.contracts != cache.contracts || !again.complete)
          __builtin_trap();
      }
      break;
    }
    case 1: {
      auto list = DecodeCustomContracts(bytes);
      if (list.size() > kMaxCustomContracts || DecodeCustomContracts(EncodeCustomContracts(list)) != list)
        __builtin_trap();
      break;
    }
    case 2: {
      auto layout = DecodeQueryLayout(bytes);
      if (DecodeQueryLayout(EncodeQueryLayout(layout)) != layout) __builtin_trap();
      break;
    }
    case 3: {
      auto keys = DecodeShortcutKeys(bytes);
      if (DecodeShortcutKeys(EncodeShortcutKeys(keys)) != keys) __builtin_trap();
      break;
    }
  }
  return 0;
}
