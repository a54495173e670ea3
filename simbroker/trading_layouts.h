// Reply and push layouts of the trading functions, as the client parses
// them (GBK texts). Contracts are looked up in the day's listing; one no
// longer listed is described from its code.
#pragma once

#include <string>
#include <vector>

#include "simbroker/funds.h"
#include "simbroker/listing.h"
#include "simbroker/trading_store.h"

namespace vk::sim {

// Header of a pushed record: "A|||<code>||svelkora|<customer>||".
std::string PushHeader(int code, const std::string& customerNo);

std::vector<std::string> OrderFields(const Listing& l, const Order& o);  // order record fields 0..30
std::string OrderRow(const Listing& l, const Order& o);                  // 5009 row
std::string PlaceReply(const Listing& l, const Order& o);                // 5011 reply
// 15002 (or 15004 with its cancel result).
std::string OrderReport(const Listing& l, const Order& o, bool cancelReport, const std::string& cancelResult);
std::string TradeRow(const Listing& l, const Trade& t);                  // 5003 row
std::string TradeReport(const Listing& l, const Trade& t, const Order& o);  // 15005
std::string HistoryRow(const Listing& l, const Trade& t, const std::string& nextKey);  // 5403 row
std::string PositionRow(const Listing& l, const Position& p);            // 5004 row
std::string FundsReply(const std::string& customerNo, const FundsView& f);  // 5002 reply
std::string CashFlowRow(const CashFlow& c);                              // 5006 row
std::string QuoteValues(const Listing& l, int contract);  // 23 values, reply fields 5..27 of 5007
std::string QuotePush(const Listing& l, int contract);    // 15001
std::string ContractRow(const Listing& l, int contract);  // 5008 row

}  // namespace vk::sim
