// Contracts (5008) and the account's trading codes (5300).
#include "protocol/record_writer.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

// Request: header, one empty field. Rows: one per listed contract
// (TradingCore::ContractRow).
void Contracts(RequestContext& ctx) {
  TradingCore& t = ctx.trading();
  std::vector<std::string> rows;
  rows.reserve(t.contracts().size());
  for (size_t i = 0; i < t.contracts().size(); ++i) rows.push_back(t.ContractRow(static_cast<int>(i)));
  ctx.ReplyRows(std::move(rows));
}

// Request: header, one empty field. Rows: 4 customer number, 5 exchange,
// 6 trading code, 7 default mark (1/0), 8 seat.
void TradeCodes(RequestContext& ctx) {
  std::vector<std::string> rows;
  for (const auto& c : ctx.trading().TradeCodes(ctx.customerNo())) {
    rows.push_back(RowRecord().Add(ctx.customerNo()).Add(c.exchange).Add(c.code).Add(c.isDefault ? "1" : "0")
                       .Add(c.seat).Take());
  }
  ctx.ReplyRows(std::move(rows));
}

}  // namespace

void RegisterReferenceHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(kFnQueryContracts)) reg.Register(kFnQueryContracts, Contracts);
  if (!reg.Has(kFnQueryTradeCodes)) reg.Register(kFnQueryTradeCodes, TradeCodes);
}

}  // namespace vk::sim
