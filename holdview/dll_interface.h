// The module-interface scheme of the login module and its helper modules.
//
// Every module exports CreateDllInterface, through which host and module swap
// dispatch functions; an operation is then requested by target module name and
// operation code, with a parameter list and a result buffer written by the
// callee. This header is shared by the host side (which builds parameter
// lists) and by Holdview (which reads them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" {

struct DllParamList;

// Target module name, operation code, parameter list, result buffer, result
// buffer size. Returns 1 for success, 0 for failure; on failure the result
// buffer holds the text to show.
typedef int (*DllDispatchFunc)(const char* module, const char* code, DllParamList* params,
                               char* result, int resultSize);

// The parameter-list object the host hands over. Its second pointer-sized word
// points to the parameter block; the word after it holds the block's size in
// bytes, so that every offset and length read from the block can be checked
// against it. The first word belongs to the host and is not used here.
struct DllParamList {
  void* hostData;
  const unsigned char* block;
  size_t blockSize;
};

// Stores `host` as the host's dispatch function and `name` (cut to 63 bytes)
// as this module's name, and writes this module's dispatch function to
// `*own`. The last two arguments are not used. Returns 1.
int CreateDllInterface(DllDispatchFunc host, DllDispatchFunc* own, const char* name,
                       void* unused1, void* unused2);

}  // extern "C"

static_assert(offsetof(DllParamList, block) == sizeof(void*));
static_assert(offsetof(DllParamList, blockSize) == 2 * sizeof(void*));

namespace holdview {

// Layout of the parameter block. Offsets and counts are 32-bit little-endian
// values, parameter lengths 16-bit; parameter i lies at
// block + data-area offset + offset of parameter i.
constexpr size_t kDataAreaOffsetAt = 0x10;
constexpr size_t kParamCountAt = 0x24;
constexpr size_t kParamEntryAt = 0x50;
constexpr size_t kParamEntrySize = 44;
constexpr size_t kParamOffsetInEntry = 0;
constexpr size_t kParamLengthInEntry = 4;

// Parameter `index` of `list` as raw bytes: empty when the list or its block is
// missing, the index is negative or not below the count, or the entry, offset
// or length reaches outside the block.
std::string_view ReadParam(const DllParamList* list, int index);

// Parameter `index` as a zero-terminated text: the bytes of the parameter up
// to its first zero byte, at most `maxBytes` of them.
std::string ReadParamText(const DllParamList* list, int index, size_t maxBytes);

// Builds a parameter block and the list object that points to it (host side,
// and tests). Each text parameter is stored with its zero terminator, and its
// length counts the terminator. A parameter holds at most 65,535 bytes (the
// length field is 16-bit); longer ones are cut.
class ParamBlockBuilder {
 public:
  ParamBlockBuilder& AddText(std::string_view text);
  ParamBlockBuilder& AddBytes(std::string_view bytes);
  // The list object; valid until the builder is changed or destroyed.
  DllParamList* List();
  std::vector<unsigned char>& Block() { return block_; }

 private:
  void Rebuild();
  std::vector<std::string> params_;
  std::vector<unsigned char> block_;
  DllParamList list_{nullptr, nullptr, 0};
};

}  // namespace holdview
