// Reference data of the simulated broker: the exchanges, the products
// listed on them and the contracts generated from products x delivery
// months for a trading date; prices as fixed-point numbers and the
// account's default trading codes.
//
// Prices are kept as whole thousandths ("milli"): every price tick of the
// Chinese futures exchanges is a multiple of 0.001, so tick checks and sums
// stay exact. Money is kept in whole fen (cents).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::sim {

using PriceM = int64_t;  // price in thousandths
using Cents = int64_t;   // money in fen

struct ExchangeInfo {
  std::string code;       // "SHFE"
  std::string nameGbk;    // exchange short name, GBK
  std::string seat;       // the broker's seat on it
  bool closeTodayRule;    // true: closing today's lots needs close-today (SHFE, INE)
};

struct ProductInfo {
  std::string exchange;    // exchange code
  std::string code;        // product code as it appears in contract codes ("cu", "SR", "IF")
  std::string nameGbk;     // "沪铜" in GBK
  int multiplier;          // units per lot
  PriceM tick;             // price tick
  PriceM basePrice;        // price level the simulation starts around
  int limitPercent;        // daily price limit, percent of the previous settlement
  double marginRate;       // margin per lot = price x multiplier x rate
  double feePerLot;        // yuan per lot (0: use feeRate)
  double feeRate;          // fraction of the turnover
  int maxOrderLots;        // largest quantity of one order
  std::vector<int> months; // listed delivery months (1..12); empty: every month
  int monthsAhead;         // how far ahead contracts are listed (months)
};

struct ContractRef {
  std::string code;          // "cu2701", "SR701", "IF2701"
  std::string nameGbk;       // "沪铜2701"
  std::string deliveryPeriod;// "2701"
  std::string lastTradeDay;  // YYYYMMDD
  int product = 0;           // index into Products()
  int exchange = 0;          // index into Exchanges()
};

const std::vector<ExchangeInfo>& Exchanges();
const std::vector<ProductInfo>& Products();
int FindExchange(std::string_view code);  // -1 when unknown

// The contracts listed on `tradingDate` (YYYYMMDD), ordered by exchange,
// product and delivery month.
std::vector<ContractRef> ListContracts(const std::string& tradingDate);

// The contract a code names (a product code followed by its delivery
// month), whether listed today or not; nullopt for anything else.
std::optional<ContractRef> ContractFromCode(std::string_view code);

// Decimal places shown for a product's prices (those of its tick).
int PriceDecimals(const ProductInfo& p);
// "68010", "800.5", "103.005": the price with the product's decimals.
std::string FormatPrice(PriceM price, int decimals);
// Exact parse of a decimal text ("68010", "800.50", "-1"); nullopt for
// anything else, more than three non-zero decimals, or values out of range.
std::optional<PriceM> ParsePrice(std::string_view text);
// "1234.50", "-3.07".
std::string FormatCents(Cents c);
// Exact parse of a yuan amount: digits with at most two decimals
// ("1000000", "99.5", ".50"); nullopt for anything else.
std::optional<Cents> ParseYuan(std::string_view text);
// Rounds a yuan amount to fen.
Cents ToCents(double yuan);

// Dates as YYYYMMDD texts.
bool ValidDate(std::string_view yyyymmdd);
std::string NextWeekday(const std::string& yyyymmdd);
std::string PreviousWeekday(const std::string& yyyymmdd);
std::string TodayDate();

// Default trading codes of an account: one speculation code per exchange
// (marked default) and a hedge code on SHFE and DCE.
struct TradeCodeRef {
  std::string exchange, seat, code;
  bool isDefault = false;
};
std::vector<TradeCodeRef> DefaultTradeCodes(const std::string& customerNo);

}  // namespace vk::sim
