// The contract table cache ".\RES\CommCust\ContractInfo.dat".
//
// Layout (little-endian): char[12] trading date the table belongs to, u32
// record count n, then n records of 140 bytes (DiskContract), one per
// contract in table order: the texts of fields 0 to 9, each NUL-terminated
// inside its field. The close rule (field 10) rides in the last byte of the
// price-tick field, which the text's terminating NUL never needs: '1' when
// the rule is non-zero, '0' when it is 0. A record without that mark (a
// cache written before the rule was kept) leaves the rule unknown, and such
// a cache is not trusted: a close of today's lots must go out with the same
// flag after a same-day restart as at the first start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::shell {

#pragma pack(push, 1)
struct DiskContractCacheHeader {  // 16 bytes
  char tradingDate[12];
  uint32_t count;
};
struct DiskContract {  // 140 bytes
  char exchange[10];
  char exchangeName[20];
  char field2[10];
  char field3[20];
  char contract[20];
  char contractName[20];
  char lotSize[10];
  char deliveryPeriod[10];
  char seat[10];
  char priceTick[10];
};
#pragma pack(pop)
static_assert(sizeof(DiskContractCacheHeader) == 16);
static_assert(offsetof(DiskContractCacheHeader, count) == 12);
static_assert(sizeof(DiskContract) == 140);
static_assert(offsetof(DiskContract, exchangeName) == 10);
static_assert(offsetof(DiskContract, field2) == 30);
static_assert(offsetof(DiskContract, field3) == 40);
static_assert(offsetof(DiskContract, contract) == 60);
static_assert(offsetof(DiskContract, contractName) == 80);
static_assert(offsetof(DiskContract, lotSize) == 100);
static_assert(offsetof(DiskContract, deliveryPeriod) == 110);
static_assert(offsetof(DiskContract, seat) == 120);
static_assert(offsetof(DiskContract, priceTick) == 130);

// A cached contract: the texts of contract fields 0 to 9 by field index
// (0 exchange code, 1 exchange name, 2 and 3 carried, 4 contract code,
// 5 contract name, 6 units per lot, 7 delivery period, 8 seat number,
// 9 price tick).
struct CachedContract {
  std::array<std::string, 10> fields;
  long closeRule = 0;  // field 10; kept as non-zero or 0
  bool operator==(const CachedContract&) const = default;
};

struct ContractCache {
  std::string tradingDate;
  std::vector<CachedContract> contracts;
  // False when the file ends before the count's last record: `contracts`
  // then holds only the whole records.
  bool complete = false;
  // False when a record carries no close-rule mark.
  bool rulesKept = false;
};

std::string EncodeContractCache(std::string_view tradingDate, const std::vector<CachedContract>& contracts);
// False when the bytes are shorter than the 16-byte header.
bool DecodeContractCache(std::string_view bytes, ContractCache& cache);

// Host path of the cache file.
std::string ContractCachePath();
// Reads the cache; false when it is missing or shorter than its header.
bool ReadContractCache(ContractCache& cache);
// Writes (replaces) the cache; false when it cannot be written.
bool WriteContractCache(std::string_view tradingDate, const std::vector<CachedContract>& contracts);

// The loading rule of the contract table, apart from the request layer:
//  1. the common folder is made a folder;
//  2. a complete cache of `tradingDate` that kept the close rules fills
//     `table` (log "从本地装载合约表。")
//     and no query runs;
//  3. otherwise `query` runs (it fills its rows or returns 0 with the
//     message): failure logs "查询合约[5008]失败：<message>" and returns 0
//     with the message left in `message` for the caller to show; success
//     logs "查询合约[5008]成功。", puts the rows in `table` and, when there
//     are any, rewrites the cache.
using ContractQuery = std::function<int(std::vector<CachedContract>& rows, std::string& message)>;
using LogLine = std::function<void(const std::string& line)>;
enum class ContractSource { kNone, kCache, kQuery };
int LoadContractsWithCache(std::string_view tradingDate, std::vector<CachedContract>& table,
                           const ContractQuery& query, std::string& message, const LogLine& log,
                           ContractSource* source = nullptr);

}  // namespace vk::shell
