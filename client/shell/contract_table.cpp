/*
 * Loads the contract table through LoadContractsWithCache, converting between its CachedContract
 * rows and the ContractInfo entries kept in ContractTable(). The query lambda runs QueryContracts
 * and then copies whatever ContractTable() holds, so rows that arrived before a failure still
 * reach the caller.
 */
#include "client/shell/contract_table.h"

#include "client/link/trace_log.h"
#include "client/requests/requests.h"
#include "client/shell/contract_cache.h"

namespace vk::shell {
namespace {

CachedContract ToCached(const ContractInfo& c) {
  CachedContract out;
  for (size_t i = 0; i < out.fields.size(); ++i) out.fields[i] = c.f[i];
  out.closeRule = c.closeRule;
  return out;
}

ContractInfo FromCached(const CachedContract& c) {
  ContractInfo out;
  for (size_t i = 0; i < out.f.size(); ++i) out.f[i] = c.fields[i];
  out.closeRule = c.closeRule;
  return out;
}

}  // namespace

int LoadContractTable(const std::string& tradingDate, std::string& message) {
  std::vector<CachedContract> rows;
  ContractSource source = ContractSource::kNone;
  auto query = [](std::vector<CachedContract>& out, std::string& msg) {
    int ok = QueryContracts(msg);
    out.clear();
    for (const auto& c : ContractTable()) out.push_back(ToCached(c));
    return ok;
  };
  auto log = [](const std::string& line) { WriteLogLine("%s", line.c_str()); };
  int ok = LoadContractsWithCache(tradingDate, rows, query, message, log, &source);
  // Only a cache load has to refill ContractTable(); after a query it already holds the rows.
  if (source == ContractSource::kCache) {
    ContractTable().clear();
    for (const auto& r : rows) ContractTable().push_back(FromCached(r));
  }
  return ok;
}

}  // namespace vk::shell
