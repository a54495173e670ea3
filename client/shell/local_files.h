// The client's small local data files under ".\res":
//   ".\RES\<customer>\EnhancedContractInfo.dat"  custom contract list, all settings
//   ".\RES\CommCust\EnhancedContractInfo.dat"    the same list, contract codes only
//   ".\res\QueryList.dat"                        column order and widths of the lists
//   ".\res\ShortcutKey.dat"                      product shortcut keys
// Byte layouts are little-endian and fixed (see the Disk* records). Texts
// are GBK, NUL-terminated inside their field; a longer text is cut on a
// character boundary. Reading never goes past the data: a short, truncated
// or hostile file yields the defaults or the whole entries it holds. A file
// that cannot be written is skipped without a message.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk::shell {

static_assert(std::endian::native == std::endian::little, "the local files are little-endian");

// Client paths of the resource folder and of the common folder below it.
inline constexpr std::string_view kResourceDir = ".\\RES";
inline constexpr std::string_view kCommonDir = ".\\RES\\CommCust";

// ---- fixed layouts ----------------------------------------------------

#pragma pack(push, 1)
struct DiskCustomContract {  // 110 bytes
  char contract[20];
  char defaultLots[20];
  char closeMethod[10];
  char reverseTicks[20];
  char stopLossSpread[20];
  char takeProfitSpread[18];
  uint16_t trailingValue;
};
struct DiskShortcutKey {  // 50 bytes
  char keyText[10];
  char shortcut[20];
  char name[20];
};
#pragma pack(pop)
static_assert(sizeof(DiskCustomContract) == 110);
static_assert(offsetof(DiskCustomContract, defaultLots) == 20);
static_assert(offsetof(DiskCustomContract, closeMethod) == 40);
static_assert(offsetof(DiskCustomContract, reverseTicks) == 50);
static_assert(offsetof(DiskCustomContract, stopLossSpread) == 70);
static_assert(offsetof(DiskCustomContract, takeProfitSpread) == 90);
static_assert(offsetof(DiskCustomContract, trailingValue) == 108);
static_assert(sizeof(DiskShortcutKey) == 50);
static_assert(offsetof(DiskShortcutKey, shortcut) == 10);
static_assert(offsetof(DiskShortcutKey, name) == 30);

// ---- custom contract list ---------------------------------------------

// One entry of the custom contract list.
struct CustomContractInfo {
  std::string contract;          // key of the entry
  std::string defaultLots;       // lots put into the quantity edit (may be empty)
  std::string closeMethod = "D"; // "0" market, "1" limit, "D" no stop-order settings
  std::string reverseTicks;      // ticks beyond the trigger price for close method "1"
  std::string stopLossSpread;
  std::string takeProfitSpread;
  uint16_t trailingValue = 0;    // kept and moved with the entry
  bool operator==(const CustomContractInfo&) const = default;
};

inline constexpr size_t kMaxCustomContracts = 6;

// The file: u32 count, count x 110-byte entries, two zero bytes.
std::string EncodeCustomContracts(const std::vector<CustomContractInfo>& list);
// The whole entries the bytes hold, at most the count and at most
// kMaxCustomContracts of them.
std::vector<CustomContractInfo> DecodeCustomContracts(std::string_view bytes);
// The entry as the common copy keeps it: lots, spreads and reverse ticks
// emptied, close method "D".
CustomContractInfo CommonCopyOf(const CustomContractInfo& entry);

// The process-wide custom contract list (user-interface thread).
std::vector<CustomContractInfo>& CustomContractList();

// Appends the stored list to `list`: the customer's copy when the
// customer's folder exists, else the common copy (the customer's folder is
// then made, and a file in its place removed). Makes sure the common folder
// is a folder. A missing file appends nothing.
void LoadCustomContracts(std::string_view customerNo, std::vector<CustomContractInfo>& list);
void LoadCustomContracts(std::string_view customerNo);
// Writes the full list to the customer's copy and the reduced list to the
// common copy.
void SaveCustomContracts(std::string_view customerNo, const std::vector<CustomContractInfo>& list);
void SaveCustomContracts(std::string_view customerNo);

// ---- list-column layout -----------------------------------------------

inline constexpr size_t kQueryLayoutValues = 280;  // 1,120 bytes
using QueryLayout = std::array<int32_t, kQueryLayoutValues>;

// One list's place in the layout: its column order, then its widths
// (-1 = the list's built-in width).
struct QueryLayoutSection {
  int orderAt;
  int widthsAt;
  int columns;
};
enum QueryListId {
  kQuotesBoardList, kOrdersList, kPositionsList, kTradesList, kContractsList, kParkedOrdersList,
  kStopOrdersList, kCondOrdersList, kHistoryTradesList, kCashFlowList, kQueryListCount
};
inline constexpr QueryLayoutSection kQueryLayoutSections[kQueryListCount] = {
    {0, 9, 9},       {18, 37, 19},    {56, 73, 17},    {90, 104, 14},   {118, 124, 6},
    {130, 142, 12},  {154, 171, 17},  {188, 208, 20},  {228, 245, 17},  {262, 271, 9},
};

// Order 0, 1, 2, ... and widths -1 in every section; 0 elsewhere.
QueryLayout DefaultQueryLayout();
std::string EncodeQueryLayout(const QueryLayout& layout);
// Fewer than 1,120 bytes: the default. A section whose order is not a
// permutation of its columns gets the default order; a width below -1
// becomes -1.
QueryLayout DecodeQueryLayout(std::string_view bytes);

QueryLayout& QueryLayoutStore();
void LoadQueryLayout(QueryLayout& layout);
void LoadQueryLayout();
void SaveQueryLayout(const QueryLayout& layout);
void SaveQueryLayout();

// ---- product shortcut keys --------------------------------------------

struct ShortcutKey {
  std::string keyText;   // the key: "0" to "9" by default
  std::string shortcut;  // what the key stands for
  std::string name;      // its name
  bool operator==(const ShortcutKey&) const = default;
};
inline constexpr size_t kShortcutKeyCount = 10;  // 500 bytes
using ShortcutKeys = std::array<ShortcutKey, kShortcutKeyCount>;

ShortcutKeys DefaultShortcutKeys();
std::string EncodeShortcutKeys(const ShortcutKeys& keys);
// Fewer than 500 bytes: the default.
ShortcutKeys DecodeShortcutKeys(std::string_view bytes);

ShortcutKeys& ShortcutKeyStore();
// What a contract typed into a ticket stands for: a text that starts with a
// digit is the shortcut of the first key whose text starts with that digit;
// any other text, or one no key matches, stands for itself.
std::string ExpandShortcutKey(const std::string& typed);
void LoadShortcutKeys(ShortcutKeys& keys);
void LoadShortcutKeys();
void SaveShortcutKeys(const ShortcutKeys& keys);
void SaveShortcutKeys();

// ---- helpers shared by the local files --------------------------------

// A trading date as it may name a file: exactly eight ASCII digits.
bool IsTradingDateText(std::string_view text);

// Makes sure the client path names a folder: creates it when missing,
// replaces a file of that name. False when that fails.
bool EnsureDirectory(std::string_view clientPath);

// Reads at most `maxBytes` of a file; false when it cannot be opened.
bool ReadFileBytes(const std::string& hostPath, std::string& bytes, size_t maxBytes);
// Replaces a file with `bytes` (through a temporary file and rename);
// false when it cannot be written.
bool WriteFileBytes(const std::string& hostPath, std::string_view bytes);

// A fixed text field: the text cut on a GBK boundary to width - 1 bytes,
// NUL-filled. Reading takes the bytes up to the first NUL or the end.
void PutTextField(char* field, size_t width, std::string_view text);
std::string GetTextField(const char* field, size_t width);
template <size_t N>
void PutText(char (&field)[N], std::string_view text) { PutTextField(field, N, text); }
template <size_t N>
std::string GetText(const char (&field)[N]) { return GetTextField(field, N); }

}  // namespace vk::shell
