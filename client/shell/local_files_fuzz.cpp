// Fuzzes the readers of the local data files with whole file images: the
// first byte picks the reader. Besides reading safely, what was read must
// survive a write and a second read once it has been written once (a text
// that filled its whole field loses its last byte to the NUL on writing).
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
        ContractCache once, twice;
        if (!DecodeContractCache(EncodeContractCache(cache.tradingDate, cache.contracts), once) || !once.complete ||
            once.contracts.size() != cache.contracts.size())
          __builtin_trap();
        if (!DecodeContractCache(EncodeContractCache(once.tradingDate, once.contracts), twice) ||
            twice.contracts != once.contracts || twice.tradingDate != once.tradingDate)
          __builtin_trap();
      }
      break;
    }
    case 1: {
      auto list = DecodeCustomContracts(bytes);
      if (list.size() > kMaxCustomContracts) __builtin_trap();
      auto once = DecodeCustomContracts(EncodeCustomContracts(list));
      if (once.size() != list.size() || DecodeCustomContracts(EncodeCustomContracts(once)) != once) __builtin_trap();
      break;
    }
    case 2: {
      auto layout = DecodeQueryLayout(bytes);
      if (DecodeQueryLayout(EncodeQueryLayout(layout)) != layout) __builtin_trap();
      break;
    }
    case 3: {
      auto once = DecodeShortcutKeys(EncodeShortcutKeys(DecodeShortcutKeys(bytes)));
      if (DecodeShortcutKeys(EncodeShortcutKeys(once)) != once) __builtin_trap();
      break;
    }
  }
  return 0;
}
