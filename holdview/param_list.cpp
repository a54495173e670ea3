/*
 * Reads parameters out of a block that has a header (parameter count and data-area offset), a
 * table of fixed-size entries each giving an offset and a 16-bit length, and a data area;
 * ParamBlockBuilder writes the same layout. ReadParam checks the count, the entry and the
 * parameter's bytes against blockSize and returns an empty view whenever one fails, and
 * ReadParamText narrows that view to text. The builder keeps its parameters as strings and
 * rewrites the whole block after each Add, so the block pointer in its DllParamList changes with
 * every addition.
 */
#include <algorithm>
#include <cstring>

#include "holdview/dll_interface.h"

namespace holdview {
namespace {

// Field reads and writes go through memcpy because block offsets need not be aligned for the
// integer type.
uint32_t Read32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint16_t Read16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Write32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
void Write16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

std::string_view ReadParam(const DllParamList* list, int index) {
  if (list == nullptr || list->block == nullptr || index < 0) return {};
  const unsigned char* block = list->block;
  const uint64_t size = list->blockSize;
  // The count field must lie wholly inside the block before it is read.
  if (size < kParamCountAt + 4) return {};
  const uint32_t count = Read32(block + kParamCountAt);
  // The index is widened before the compare, so a count near 2^32 cannot wrap it.
  if (static_cast<uint64_t>(index) >= count) return {};
  const uint64_t entry = kParamEntryAt + kParamEntrySize * static_cast<uint64_t>(index);
  // The entry's length field ends kParamLengthInEntry + 2 bytes into the entry, so the whole entry
  // up to that field must lie inside the block.
  if (entry + kParamLengthInEntry + 2 > size) return {};
  const uint64_t dataArea = Read32(block + kDataAreaOffsetAt);
  const uint64_t offset = Read32(block + entry + kParamOffsetInEntry);
  const uint64_t length = Read16(block + entry + kParamLengthInEntry);
  const uint64_t start = dataArea + offset;  // no overflow: both below 2^32
  // Comparing length with size - start rather than start + length with size keeps the test exact:
  // with size 30, start 27 and length 3 the parameter ends at the last byte and is returned.
  if (start > size || length > size - start) return {};
  return {reinterpret_cast<const char*>(block + start), static_cast<size_t>(length)};
}

// Text ends at the first zero byte, else at the parameter's length, and is then cut to maxBytes;
// an unreadable parameter gives an empty string.
std::string ReadParamText(const DllParamList* list, int index, size_t maxBytes) {
  std::string_view bytes = ReadParam(list, index);
  size_t end = bytes.find('\0');
  if (end == std::string_view::npos) end = bytes.size();
  if (end > maxBytes) end = maxBytes;
  return std::string(bytes.substr(0, end));
}

ParamBlockBuilder& ParamBlockBuilder::AddText(std::string_view text) {
  // Text is capped at 0xFFFE bytes so that, with the terminator added, its length still fits the
  // 16-bit length field.
  std::string stored(text.substr(0, std::min<size_t>(text.size(), 0xFFFE)));
  stored.push_back('\0');
  params_.push_back(std::move(stored));
  Rebuild();
  return *this;
}

ParamBlockBuilder& ParamBlockBuilder::AddBytes(std::string_view bytes) {
  // Raw bytes get no terminator, so the cap is the full 0xFFFF.
  params_.emplace_back(bytes.substr(0, std::min<size_t>(bytes.size(), 0xFFFF)));
  Rebuild();
  return *this;
}

// The returned pointer stays the same, but its block and blockSize fields are overwritten by every
// Rebuild, so edits made through it last only until the next Add.
DllParamList* ParamBlockBuilder::List() { return &list_; }

void ParamBlockBuilder::Rebuild() {
  // The data area starts right after the entry table; offsets in entries count from there, so
  // "first\0" then "xy\0" get offsets 0 and 6.
  const size_t dataArea = kParamEntryAt + kParamEntrySize * params_.size();
  size_t dataSize = 0;
  for (const auto& p : params_) dataSize += p.size();
  block_.assign(dataArea + dataSize, 0);
  Write32(block_.data() + kDataAreaOffsetAt, static_cast<uint32_t>(dataArea));
  Write32(block_.data() + kParamCountAt, static_cast<uint32_t>(params_.size()));
  size_t offset = 0;
  for (size_t i = 0; i < params_.size(); ++i) {
    unsigned char* entry = block_.data() + kParamEntryAt + kParamEntrySize * i;
    Write32(entry + kParamOffsetInEntry, static_cast<uint32_t>(offset));
    Write16(entry + kParamLengthInEntry, static_cast<uint16_t>(params_[i].size()));
    std::memcpy(block_.data() + dataArea + offset, params_[i].data(), params_[i].size());
    offset += params_[i].size();
  }
  list_.block = block_.data();
  list_.blockSize = block_.size();
}

}  // namespace holdview
