// One contract's quote and the quote query (5007).
//
// A quote arrives two ways: as the reply of the quote query and pushed
// (15001) for every registered contract whenever it changes. Both carry the
// same values; a push has four more header fields in front.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/link/request_worker.h"

namespace vk {

struct QuoteInfo {
  enum Field {
    kExchange = 0, kContract = 1, kContractName = 2, kLastPrice = 3, kVolume = 4, kAskPrice = 5, kAskVolume = 6,
    kBidPrice = 7, kBidVolume = 8, kUpperLimit = 9, kLowerLimit = 10, kChange = 11, kOpenInterest = 12,
  };
  static constexpr size_t kFields = 13;
  std::array<std::string, kFields> f;
  const std::string& exchange() const { return f[kExchange]; }
  const std::string& contract() const { return f[kContract]; }
  bool operator==(const QuoteInfo&) const = default;
};

// Reply field of each quote field in a 5007 reply; a pushed quote has the
// same value four fields later.
inline constexpr int kQuoteReplyField[QuoteInfo::kFields] = {5, 7, 8, 13, 14, 18, 20, 17, 19, 21, 22, 16, 27};
inline constexpr int kQuotePushOffset = 4;

QuoteInfo QuoteFromReply(std::string_view reply);
QuoteInfo QuoteFromPush(std::string_view push);
// The thirteen values of a pushed quote where they lie in the record
// (trimmed), read in one pass; valid as long as the record is.
using QuoteFieldViews = std::array<std::string_view, QuoteInfo::kFields>;
QuoteFieldViews QuotePushFields(std::string_view push);

// "查询行情", asynchronous: the window gets `msg` with the slot, whose result
// points at the quote on success (QuoteReply()). 1 once handed over, 0 with
// the busy text in `message`.
int QueryQuote(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const std::string& exchange,
               const std::string& contract);
// Synchronous form: waits for the reply. 1 with `quote` filled, else 0 and
// the text in `message`.
int QueryQuoteNow(const std::string& exchange, const std::string& contract, QuoteInfo& quote, std::string& message);
// The quote of the last successful asynchronous query.
QuoteInfo& QuoteReply();

}  // namespace vk
