/*
 * Tests ReadParam and ReadParamText against blocks made by ParamBlockBuilder, both intact and with
 * single fields overwritten. Each bad-block case copies the block into a heap buffer of exactly
 * the claimed size, so a read past the claimed end lands outside the allocation, where ASan
 * reports it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "holdview/dll_interface.h"
#include "platform/gbk.h"

namespace holdview {
namespace {

// Put32 and Put16 overwrite a field of a built block in place, which is how the cases below spoil
// one field at a time.
void Put32(std::vector<unsigned char>& block, size_t at, uint32_t v) {
  std::memcpy(block.data() + at, &v, 4);
}
void Put16(std::vector<unsigned char>& block, size_t at, uint16_t v) {
  std::memcpy(block.data() + at, &v, 2);
}
size_t Entry(int i) { return kParamEntryAt + kParamEntrySize * static_cast<size_t>(i); }

TEST(ParamList, ReadsTextsAtTheirOffsets) {
  ParamBlockBuilder b;
  // The empty text is still stored as a single zero byte, so its parameter has length 1.
  b.AddText("first").AddText(GBK("正在登录，请稍候……")).AddText("");
  EXPECT_EQ(ReadParamText(b.List(), 0, 260), "first");
  EXPECT_EQ(ReadParamText(b.List(), 1, 260), GBK("正在登录，请稍候……"));
  EXPECT_EQ(ReadParamText(b.List(), 2, 260), "");
  // Lengths count the terminator.
  EXPECT_EQ(ReadParam(b.List(), 0).size(), 6u);
  // The builder's block has the documented layout.
  uint32_t count, dataArea;
  // The header is read straight from the bytes, not through ReadParam.
  std::memcpy(&count, b.Block().data() + kParamCountAt, 4);
  std::memcpy(&dataArea, b.Block().data() + kDataAreaOffsetAt, 4);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(dataArea, kParamEntryAt + 3 * kParamEntrySize);
}

TEST(ParamList, TextStopsAtZeroAtLengthAndAtTheLimit) {
  ParamBlockBuilder b;
  // The first parameter has a zero byte in the middle, the second has none, and the third is
  // longer than the limit used below.
  b.AddBytes(std::string("abc\0def", 7)).AddBytes("no terminator").AddText("0123456789");
  EXPECT_EQ(ReadParamText(b.List(), 0, 260), "abc");
  EXPECT_EQ(ReadParamText(b.List(), 1, 260), "no terminator");
  // A maxBytes of 4 cuts the text after four bytes even though its terminator comes later.
  EXPECT_EQ(ReadParamText(b.List(), 2, 4), "0123");
}

// Every way a parameter can lie outside what the host handed over yields
// nothing, and no byte outside the block is read (ASan watches the block's
// exact-size buffer).
TEST(ParamList, OutOfBoundsYieldsNothing) {
  struct Case {
    const char* what;
    int index;
    // A null spoil marks the case in which no list object is passed at all.
    std::function<void(ParamBlockBuilder&)> spoil;
  };
  const Case cases[] = {
      {"negative index", -1, [](ParamBlockBuilder&) {}},
      {"index equal to the count", 2, [](ParamBlockBuilder&) {}},
      {"no list object", 0, nullptr},
      {"no block", 0, [](ParamBlockBuilder& b) { b.List()->block = nullptr; }},
      {"zero block size", 0, [](ParamBlockBuilder& b) { b.List()->blockSize = 0; }},
      {"block shorter than its header", 0,
       [](ParamBlockBuilder& b) { b.List()->blockSize = kParamCountAt + 3; }},
      {"count beyond the entries in the block", 5,
       [](ParamBlockBuilder& b) { Put32(b.Block(), kParamCountAt, 1000); }},
      {"entry cut by the block end", 1,
       [](ParamBlockBuilder& b) { b.List()->blockSize = Entry(1) + 5; }},
      {"data area outside the block", 0,
       [](ParamBlockBuilder& b) {
         // A data-area offset one past the block end makes the parameter's start lie beyond
         // blockSize.
         Put32(b.Block(), kDataAreaOffsetAt, static_cast<uint32_t>(b.Block().size()) + 1);
       }},
      {"offset past the block end", 0,
       [](ParamBlockBuilder& b) { Put32(b.Block(), Entry(0) + kParamOffsetInEntry, 0x7FFFFFFF); }},
      {"offsets that overflow 32 bits", 0,
       [](ParamBlockBuilder& b) {
         // The sum of two 0xFFFFFFFF fields needs 33 bits; ReadParam adds them in 64 bits, so the
         // start is simply past the block.
         Put32(b.Block(), kDataAreaOffsetAt, 0xFFFFFFFF);
         Put32(b.Block(), Entry(0) + kParamOffsetInEntry, 0xFFFFFFFF);
       }},
      {"length one byte past the block end", 1,
       [](ParamBlockBuilder& b) {
         // The last parameter, "xy\0", is 3 bytes long and ends at the block end, so a length of 4
         // runs one byte beyond it.
         Put16(b.Block(), Entry(1) + kParamLengthInEntry, 3 + 1);  // "xy\0" is last
       }},
      {"block size claimed smaller than the parameter", 1,
       [](ParamBlockBuilder& b) { b.List()->blockSize -= 1; }},
  };
  for (const auto& c : cases) {
    ParamBlockBuilder b;
    // Every case starts from the same two-parameter block, which has exactly two entries, so index
    // 2 equals the count.
    b.AddText("hint").AddText("xy");
    DllParamList* list = b.List();
    if (c.spoil) {
      c.spoil(b);
    } else {
      list = nullptr;
    }
    // Copy the block into a buffer of exactly the claimed size.
    DllParamList copy{};
    std::unique_ptr<unsigned char[]> exact;
    if (list) {
      copy = *list;
      if (copy.block) {
        // The copy holds no more than the builder really has, and a zero claimed size still
        // allocates one byte so that block stays non-null.
        size_t n = std::min(copy.blockSize, b.Block().size());
        exact.reset(new unsigned char[n ? n : 1]);
        std::memcpy(exact.get(), b.Block().data(), n);
        copy.block = exact.get();
      }
      // The copy is what gets read; the builder's own vector may be longer than the claimed size.
      list = &copy;
    }
    EXPECT_TRUE(ReadParam(list, c.index).empty()) << c.what;
    EXPECT_EQ(ReadParamText(list, c.index, 260), "") << c.what;
  }
}

// The complement of the bad-block cases: an exact-size copy whose last parameter ends on the final
// byte must still be read.
TEST(ParamList, ParameterEndingExactlyAtTheBlockEndIsRead) {
  ParamBlockBuilder b;
  b.AddText("hint").AddText("xy");
  std::vector<unsigned char> exact(b.Block());
  exact.shrink_to_fit();
  DllParamList list{nullptr, exact.data(), exact.size()};
  EXPECT_EQ(ReadParamText(&list, 1, 260), "xy");
}

}  // namespace
}  // namespace holdview
