/*
 * Reads and writes the client's fixed-layout local files: the custom contract list, kept as a full
 * per-customer copy and a reduced common copy, the list-column layout and the product shortcut
 * keys. Each kind has an encode/decode pair over byte strings, a function-local static store, and
 * load/save wrappers that turn client paths into host paths with ResolvePath before ReadFileBytes
 * or WriteFileBytes. Decoders only read as far as the bytes go, falling back to defaults or
 * keeping whole entries. The customer number must pass CustomerFolder before it may take part in
 * any path.
 */
#include "client/shell/local_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace vk::shell {
namespace {

constexpr std::string_view kCustomContractsFile = "EnhancedContractInfo.dat";
constexpr std::string_view kQueryLayoutPath = ".\\res\\QueryList.dat";
constexpr std::string_view kShortcutKeysPath = ".\\res\\ShortcutKey.dat";
// 280 values of 4 bytes: 1,120 bytes.
constexpr size_t kQueryLayoutBytes = kQueryLayoutValues * sizeof(int32_t);
// 10 records of 50 bytes: 500 bytes.
constexpr size_t kShortcutKeyBytes = kShortcutKeyCount * sizeof(DiskShortcutKey);
// A file holding the most entries the decoder keeps: 4 + 6 × 110 + 2 = 666 bytes; bytes past that
// are never read.
constexpr size_t kCustomContractsMaxBytes = 4 + kMaxCustomContracts * sizeof(DiskCustomContract) + 2;

// Joins with a backslash, so the result is a client path that still goes through ResolvePath.
std::string Join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  out += '\\';
  out += name;
  return out;
}

// The customer's folder below the resource folder; empty when the number
// could name anything but one folder there.
std::string CustomerFolder(std::string_view customerNo) {
  // The explicit length 3 puts the NUL into the set, so "a/b", "a\\b", "..\\..\\x", ".", ".." and
  // "" all give an empty result and callers then use only the common copy.
  if (customerNo.empty() || customerNo == "." || customerNo == ".." ||
      customerNo.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return {};
  return Join(kResourceDir, customerNo);
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  // stat follows a symbolic link, so a link to a folder counts as a folder.
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- helpers ----------------------------------------------------------

void PutTextField(char* field, size_t width, std::string_view text) {
  // The whole field is zeroed first, so every byte after the text is NUL even when the text is
  // empty.
  std::memset(field, 0, width);
  // A zero-width field has no room even for the NUL, so it stays as zeroed.
  if (width == 0) return;
  // A text with an embedded NUL is stored only up to it, matching where GetTextField would stop.
  text = text.substr(0, text.find('\0'));
  // At most width - 1 bytes, so at least one NUL remains; 24 bytes of two-byte characters in a
  // 20-byte field keep 18, because a 19th byte would split a character.
  size_t n = GbkSafePrefix(text, width - 1);
  std::memcpy(field, text.data(), n);
}

// strnlen stops at width, so a field without any NUL reads back as all its bytes.
std::string GetTextField(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

bool IsTradingDateText(std::string_view text) {
  // A run of seven or nine digits, or one containing a letter, fails.
  return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool EnsureDirectory(std::string_view clientPath) {
  std::string host;
  // A client path ResolvePath refuses, such as one leading out of the data root, gives false
  // without touching anything.
  if (!ResolvePath(clientPath, host)) return false;
  if (IsDirectory(host)) return true;
  struct stat st;
  // lstat sees a link or file itself, so what sits at the path is removed rather than its target;
  // when nothing is there lstat fails and creation goes on.
  if (lstat(host.c_str(), &st) == 0 && unlink(host.c_str()) != 0) return false;  // a file in its place
  if (!MakeParentDirs(host)) return false;
  // Folders are made owner-only (0700); when mkdir fails because the folder appeared meanwhile,
  // the second check still reports success.
  return mkdir(host.c_str(), 0700) == 0 || IsDirectory(host);
}

bool ReadFileBytes(const std::string& hostPath, std::string& bytes, size_t maxBytes) {
  bytes.clear();
  if (hostPath.empty()) return false;
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  char buf[8192];
  // Reads in 8 KiB chunks until maxBytes or end of file; gcount adds the bytes of a short last
  // read, and a read error mid-file still returns true with what was read.
  while (bytes.size() < maxBytes && in) {
    size_t want = std::min(sizeof buf, maxBytes - bytes.size());
    in.read(buf, static_cast<std::streamsize>(want));
    bytes.append(buf, static_cast<size_t>(in.gcount()));
  }
  return true;
}

bool WriteFileBytes(const std::string& hostPath, std::string_view bytes) { return ReplaceFile(hostPath, bytes); }

// ---- custom contract list ---------------------------------------------

std::string EncodeCustomContracts(const std::vector<CustomContractInfo>& list) {
  std::string out;
  // The count is the list's own size and is not capped here; DecodeCustomContracts keeps at most
  // kMaxCustomContracts of them.
  uint32_t count = static_cast<uint32_t>(list.size());
  out.append(reinterpret_cast<const char*>(&count), sizeof count);
  for (const auto& e : list) {
    // Every field is filled below, PutText zeroing each text field in full, so all 110 bytes
    // written are defined.
    DiskCustomContract d;
    PutText(d.contract, e.contract);
    PutText(d.defaultLots, e.defaultLots);
    PutText(d.closeMethod, e.closeMethod);
    PutText(d.reverseTicks, e.reverseTicks);
    PutText(d.stopLossSpread, e.stopLossSpread);
    PutText(d.takeProfitSpread, e.takeProfitSpread);
    d.trailingValue = e.trailingValue;
    out.append(reinterpret_cast<const char*>(&d), sizeof d);
  }
  // The two zero bytes close the file; an empty list encodes as 6 bytes.
  out.append(2, '\0');
  return out;
}

std::vector<CustomContractInfo> DecodeCustomContracts(std::string_view bytes) {
  std::vector<CustomContractInfo> list;
  uint32_t count = 0;
  // Fewer than 4 bytes hold no count, so nothing is read.
  if (bytes.size() < sizeof count) return list;
  std::memcpy(&count, bytes.data(), sizeof count);
  // Only entries lying wholly in the bytes count: 4 + 110 + 60 bytes give 1.
  size_t whole = (bytes.size() - sizeof count) / sizeof(DiskCustomContract);
  // A count of 0xFFFFFFFF over one whole entry yields 1; a count of 8 over eight entries yields 6.
  size_t n = std::min<size_t>({count, whole, kMaxCustomContracts});
  for (size_t i = 0; i < n; ++i) {
    DiskCustomContract d;
    // Copied out with memcpy, since the entry may start at any byte offset.
    std::memcpy(&d, bytes.data() + sizeof count + i * sizeof d, sizeof d);
    CustomContractInfo e;
    e.contract = GetText(d.contract);
    e.defaultLots = GetText(d.defaultLots);
    e.closeMethod = GetText(d.closeMethod);
    e.reverseTicks = GetText(d.reverseTicks);
    e.stopLossSpread = GetText(d.stopLossSpread);
    e.takeProfitSpread = GetText(d.takeProfitSpread);
    e.trailingValue = d.trailingValue;
    list.push_back(std::move(e));
  }
  return list;
}

CustomContractInfo CommonCopyOf(const CustomContractInfo& entry) {
  // Only the contract and trailingValue survive unchanged.
  CustomContractInfo out = entry;
  out.defaultLots.clear();
  out.stopLossSpread.clear();
  out.takeProfitSpread.clear();
  out.reverseTicks.clear();
  out.closeMethod = "D";
  return out;
}

std::vector<CustomContractInfo>& CustomContractList() {
  // Created empty on first call and shared by every caller for the life of the process.
  static std::vector<CustomContractInfo> list;
  return list;
}

void LoadCustomContracts(std::string_view customerNo, std::vector<CustomContractInfo>& list) {
  // The common copy is read unless the customer has a folder of their own.
  std::string chosen = Join(kCommonDir, kCustomContractsFile);
  const std::string folder = CustomerFolder(customerNo);
  if (!folder.empty()) {
    if (IsDirectory(ResolvePath(folder)))
      chosen = Join(folder, kCustomContractsFile);
    else
      EnsureDirectory(folder);  // the customer's own list starts from the common one
  }
  // Done whether or not the customer number is usable, replacing a file that sits where the common
  // folder belongs.
  EnsureDirectory(kCommonDir);
  std::string bytes;
  // A missing or unopenable file appends nothing; the list is added to, never cleared.
  if (!ReadFileBytes(ResolvePath(chosen), bytes, kCustomContractsMaxBytes)) return;
  for (auto& e : DecodeCustomContracts(bytes)) list.push_back(std::move(e));
}

void LoadCustomContracts(std::string_view customerNo) { LoadCustomContracts(customerNo, CustomContractList()); }

void SaveCustomContracts(std::string_view customerNo, const std::vector<CustomContractInfo>& list) {
  const std::string folder = CustomerFolder(customerNo);
  // Writes nothing for an unusable customer number; no folder is made here, so a missing customer
  // folder leaves that copy unwritten.
  if (!folder.empty()) WriteFileBytes(ResolvePath(Join(folder, kCustomContractsFile)), EncodeCustomContracts(list));
  std::vector<CustomContractInfo> reduced;
  for (const auto& e : list) reduced.push_back(CommonCopyOf(e));
  // The common copy is written for every save, holding only what CommonCopyOf keeps of each entry.
  WriteFileBytes(ResolvePath(Join(kCommonDir, kCustomContractsFile)), EncodeCustomContracts(reduced));
}

void SaveCustomContracts(std::string_view customerNo) { SaveCustomContracts(customerNo, CustomContractList()); }

// ---- list-column layout -----------------------------------------------

QueryLayout DefaultQueryLayout() {
  // Zero-filled first, so any value outside the sections stays 0.
  QueryLayout layout{};
  for (const auto& s : kQueryLayoutSections) {
    for (int c = 0; c < s.columns; ++c) {
      // Column c of a section sits at position c of its order; the quotes board gets 0..8 at
      // indices 0..8 and -1 at 9..17.
      layout[static_cast<size_t>(s.orderAt + c)] = c;
      layout[static_cast<size_t>(s.widthsAt + c)] = -1;
    }
  }
  return layout;
}

std::string EncodeQueryLayout(const QueryLayout& layout) {
  // The raw native int32 values; the header's static_assert guarantees they are little-endian.
  return std::string(reinterpret_cast<const char*>(layout.data()), kQueryLayoutBytes);
}

QueryLayout DecodeQueryLayout(std::string_view bytes) {
  const QueryLayout defaults = DefaultQueryLayout();
  // A short file gives the defaults; a longer one only has its first 1,120 bytes used.
  if (bytes.size() < kQueryLayoutBytes) return defaults;
  QueryLayout layout;
  std::memcpy(layout.data(), bytes.data(), kQueryLayoutBytes);
  // Values the lists would index with: each order must name every column once.
  for (const auto& s : kQueryLayoutSections) {
    // 32 slots are enough: no section has more than 20 columns, and v is checked against the
    // column count before indexing.
    std::array<bool, 32> seen{};
    bool permutation = true;
    for (int c = 0; c < s.columns && permutation; ++c) {
      int32_t v = layout[static_cast<size_t>(s.orderAt + c)];
      // The range test comes first so a negative or oversized value never indexes seen.
      if (v < 0 || v >= s.columns || seen[static_cast<size_t>(v)]) permutation = false;
      else seen[static_cast<size_t>(v)] = true;
    }
    // A single bad value resets the whole section's order; column 1 appearing twice in the orders
    // list gives back 0..18 there.
    if (!permutation)
      for (int c = 0; c < s.columns; ++c) layout[static_cast<size_t>(s.orderAt + c)] = c;
    for (int c = 0; c < s.columns; ++c) {
      int32_t& w = layout[static_cast<size_t>(s.widthsAt + c)];
      // Widths only get a floor of -1; a width of 250 is kept.
      if (w < -1) w = -1;
    }
  }
  return layout;
}

QueryLayout& QueryLayoutStore() {
  // Starts as the default layout until a load replaces it.
  static QueryLayout layout = DefaultQueryLayout();
  return layout;
}

void LoadQueryLayout(QueryLayout& layout) {
  std::string bytes;
  // The result is ignored: a missing file leaves bytes empty and the decoder returns the defaults.
  ReadFileBytes(ResolvePath(kQueryLayoutPath), bytes, kQueryLayoutBytes);
  layout = DecodeQueryLayout(bytes);
}

void LoadQueryLayout() { LoadQueryLayout(QueryLayoutStore()); }

void SaveQueryLayout(const QueryLayout& layout) {
  WriteFileBytes(ResolvePath(kQueryLayoutPath), EncodeQueryLayout(layout));
}

void SaveQueryLayout() { SaveQueryLayout(QueryLayoutStore()); }

// ---- product shortcut keys --------------------------------------------

ShortcutKeys DefaultShortcutKeys() {
  ShortcutKeys keys;
  // Key texts "0" to "9" with empty shortcuts and names.
  for (size_t i = 0; i < kShortcutKeyCount; ++i) keys[i].keyText = std::string(1, static_cast<char>('0' + i));
  return keys;
}

std::string EncodeShortcutKeys(const ShortcutKeys& keys) {
  std::string out;
  // Always the ten records, 500 bytes.
  for (const auto& k : keys) {
    DiskShortcutKey d;
    PutText(d.keyText, k.keyText);
    PutText(d.shortcut, k.shortcut);
    PutText(d.name, k.name);
    out.append(reinterpret_cast<const char*>(&d), sizeof d);
  }
  return out;
}

ShortcutKeys DecodeShortcutKeys(std::string_view bytes) {
  // Fewer than 500 bytes give the defaults; bytes past 500 are ignored.
  if (bytes.size() < kShortcutKeyBytes) return DefaultShortcutKeys();
  ShortcutKeys keys;
  for (size_t i = 0; i < kShortcutKeyCount; ++i) {
    DiskShortcutKey d;
    std::memcpy(&d, bytes.data() + i * sizeof d, sizeof d);
    keys[i] = {GetText(d.keyText), GetText(d.shortcut), GetText(d.name)};
  }
  return keys;
}

ShortcutKeys& ShortcutKeyStore() {
  static ShortcutKeys keys = DefaultShortcutKeys();
  return keys;
}

std::string ExpandShortcutKey(const std::string& typed) {
  // Only the first character is compared, so "12" expands like "1"; a key text such as "F9" never
  // matches.
  if (typed.empty() || typed[0] < '0' || typed[0] > '9') return typed;
  for (const auto& key : ShortcutKeyStore())
    if (!key.keyText.empty() && key.keyText[0] == typed[0]) return key.shortcut;
  return typed;
}

void LoadShortcutKeys(ShortcutKeys& keys) {
  std::string bytes;
  // As with the layout, an unreadable file leads to the defaults.
  ReadFileBytes(ResolvePath(kShortcutKeysPath), bytes, kShortcutKeyBytes);
  keys = DecodeShortcutKeys(bytes);
}

void LoadShortcutKeys() { LoadShortcutKeys(ShortcutKeyStore()); }

void SaveShortcutKeys(const ShortcutKeys& keys) {
  // A failed write is ignored, so nothing is reported to the user.
  WriteFileBytes(ResolvePath(kShortcutKeysPath), EncodeShortcutKeys(keys));
}

void SaveShortcutKeys() { SaveShortcutKeys(ShortcutKeyStore()); }

}  // namespace vk::shell
