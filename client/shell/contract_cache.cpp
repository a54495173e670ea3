/*
 * Keeps a disk copy of the contract table, so a later start on the same trading date can skip the
 * contract query. The file is a DiskContractCacheHeader, holding the trading date and a record
 * count, followed by that many fixed-width DiskContract records. Each record stores a contract's
 * ten texts in field order, with the close rule as a mark in the last byte of the price-tick
 * field. LoadContractsWithCache accepts the file only when it is whole, every mark is readable and
 * its date matches. Otherwise it queries, and writes a new file when the query returns contracts.
 */
#include "client/shell/contract_cache.h"

#include <cstring>

#include "client/link/trace_log.h"
#include "client/shell/local_files.h"
#include "protocol/functions.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace vk::shell {
namespace {

// A well-filled cache is far below this; a larger file is not read whole.
constexpr size_t kMaxCacheBytes = 64u << 20;

// The close-rule marks in the last byte of the price-tick field.
constexpr char kRuleZero = '0';
constexpr char kRuleNonZero = '1';

// The record's fields in contract field order.
template <typename F>
void ForEachField(DiskContract& d, F&& f) {
  // Index i is the index into CachedContract::fields. Encoding and decoding both go through this
  // one mapping, so the field order is the same in both directions.
  f(0, d.exchange, sizeof d.exchange);
  f(1, d.exchangeName, sizeof d.exchangeName);
  f(2, d.field2, sizeof d.field2);
  f(3, d.field3, sizeof d.field3);
  f(4, d.contract, sizeof d.contract);
  f(5, d.contractName, sizeof d.contractName);
  f(6, d.lotSize, sizeof d.lotSize);
  f(7, d.deliveryPeriod, sizeof d.deliveryPeriod);
  f(8, d.seat, sizeof d.seat);
  f(9, d.priceTick, sizeof d.priceTick);
}

}  // namespace

std::string EncodeContractCache(std::string_view tradingDate, const std::vector<CachedContract>& contracts) {
  DiskContractCacheHeader h;
  PutText(h.tradingDate, tradingDate);
  h.count = static_cast<uint32_t>(contracts.size());
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  out.reserve(sizeof h + contracts.size() * sizeof(DiskContract));
  for (const auto& c : contracts) {
    DiskContract d;
    // The tick is first written over the field's full width; its last byte is then overwritten by
    // the mark.
    ForEachField(d, [&](size_t i, char* field, size_t width) { PutTextField(field, width, c.fields[i]); });
    d.priceTick[sizeof d.priceTick - 1] = c.closeRule != 0 ? kRuleNonZero : kRuleZero;
    out.append(reinterpret_cast<const char*>(&d), sizeof d);
  }
  return out;
}

bool DecodeContractCache(std::string_view bytes, ContractCache& cache) {
  cache = ContractCache{};
  DiskContractCacheHeader h;
  if (bytes.size() < sizeof h) return false;
  std::memcpy(&h, bytes.data(), sizeof h);
  cache.tradingDate = GetText(h.tradingDate);
  // Only complete records after the header count. With room for 2.5 records and a count of 3,
  // whole is 2, complete is false and two records are read.
  const size_t whole = (bytes.size() - sizeof h) / sizeof(DiskContract);
  cache.complete = h.count <= whole;
  // Bytes beyond the counted records are ignored.
  const size_t n = cache.complete ? h.count : whole;
  cache.contracts.reserve(n);
  // Cleared by any record whose mark is neither '0' nor '1'.
  cache.rulesKept = true;
  for (size_t r = 0; r < n; ++r) {
    DiskContract d;
    std::memcpy(&d, bytes.data() + sizeof h + r * sizeof d, sizeof d);
    CachedContract c;
    // The price tick's text ends before the field's last byte, which holds
    // the close-rule mark.
    ForEachField(d, [&](size_t i, char* field, size_t width) {
      // Index 9 is the price tick, read one byte short so the mark is left out.
      c.fields[i] = GetTextField(field, i == 9 ? width - 1 : width);
    });
    const char mark = d.priceTick[sizeof d.priceTick - 1];
    if (mark == kRuleNonZero) c.closeRule = 1;
    else if (mark != kRuleZero) cache.rulesKept = false;
    cache.contracts.push_back(std::move(c));
  }
  // Returns false only when the bytes are shorter than the header; truncation and unreadable marks
  // are reported through complete and rulesKept.
  return true;
}

std::string ContractCachePath() { return ResolvePath(std::string(kCommonDir) + "\\ContractInfo.dat"); }

bool ReadContractCache(ContractCache& cache) {
  cache = ContractCache{};
  std::string bytes;
  if (!ReadFileBytes(ContractCachePath(), bytes, kMaxCacheBytes)) return false;
  return DecodeContractCache(bytes, cache);
}

bool WriteContractCache(std::string_view tradingDate, const std::vector<CachedContract>& contracts) {
  return WriteFileBytes(ContractCachePath(), EncodeContractCache(tradingDate, contracts));
}

int LoadContractsWithCache(std::string_view tradingDate, std::vector<CachedContract>& table,
                           const ContractQuery& query, std::string& message, const LogLine& log,
                           ContractSource* source) {
  if (source) *source = ContractSource::kNone;
  EnsureDirectory(kCommonDir);

  // A truncated cache is not trusted: its table would silently lack contracts.
  ContractCache cache;
  // All four checks must hold; a different trading date forces a fresh query.
  if (ReadContractCache(cache) && cache.complete && cache.rulesKept && cache.tradingDate == tradingDate) {
    table = std::move(cache.contracts);
    if (log) log(GBK("从本地装载合约表。"));
    if (source) *source = ContractSource::kCache;
    return 1;
  }

  // The query fills an emptied table.
  table.clear();
  std::string queryMessage;
  if (!query || !query(table, queryMessage)) {
    message = queryMessage;
    if (log) log(StepOutcomeText(GBK("查询合约"), kFnQueryContracts, false, queryMessage));
    return 0;
  }
  if (log) log(StepOutcomeText(GBK("查询合约"), kFnQueryContracts, true));
  if (source) *source = ContractSource::kQuery;
  // An empty result is not cached, so the next start queries again.
  if (!table.empty()) WriteContractCache(tradingDate, table);
  return 1;
}

}  // namespace vk::shell
