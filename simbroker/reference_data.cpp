/*
 * Holds the simulator's fixed market data and the text conversions around it: an exchange table, a
 * product table turned once into ProductInfo, the contract months listed for a trading date, and
 * the reverse parse of a contract code. Prices are PriceM integers in thousandths and money is
 * Cents, each with a formatter and a strict parser. Dates are YYYYMMDD strings, and arithmetic on
 * them goes through a day count since 1970-01-01. Exchange and product indexes stored in a
 * ContractRef point into the two tables, so their order must stay stable.
 */
#include "simbroker/reference_data.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "platform/gbk.h"

namespace vk::sim {
namespace {

// Delivery-month sets; the empty kAll means every month when a product's months are matched.
const std::vector<int> kOdd = {1, 3, 5, 7, 9, 11};
const std::vector<int> kEven = {2, 4, 6, 8, 10, 12};
const std::vector<int> k159 = {1, 5, 9};
const std::vector<int> kQuarter = {3, 6, 9, 12};
const std::vector<int> kAll = {};

// One product as written in the table below; a null `months` with monthsAhead 0 selects the
// index-futures listing.
struct ProductRow {
  const char* exchange;
  const char* code;
  const char* nameUtf8;
  int multiplier;
  PriceM tick;
  PriceM basePrice;
  int limitPercent;
  double marginRate;
  double feePerLot;
  double feeRate;
  int maxOrderLots;
  const std::vector<int>* months;
  int monthsAhead;  // 0: index futures listing (current, next, two quarter months)
};

// Prices in thousandths.
const ProductRow kProducts[] = {
    // Shanghai Futures Exchange
    {"SHFE", "cu", UTF8_TEXT("沪铜"), 5, 10000, 68000000, 7, 0.10, 0, 0.00005, 500, &kAll, 12},
    {"SHFE", "al", UTF8_TEXT("沪铝"), 5, 5000, 19000000, 7, 0.10, 3, 0, 500, &kAll, 12},
    {"SHFE", "zn", UTF8_TEXT("沪锌"), 5, 5000, 22000000, 7, 0.10, 3, 0, 500, &kAll, 12},
    {"SHFE", "pb", UTF8_TEXT("沪铅"), 5, 5000, 16500000, 7, 0.10, 0, 0.00004, 500, &kAll, 12},
    {"SHFE", "ni", UTF8_TEXT("沪镍"), 1, 10000, 130000000, 10, 0.12, 3, 0, 500, &kAll, 12},
    {"SHFE", "sn", UTF8_TEXT("沪锡"), 1, 10000, 210000000, 10, 0.12, 3, 0, 500, &kAll, 12},
    {"SHFE", "ss", UTF8_TEXT("不锈钢"), 5, 5000, 14000000, 7, 0.09, 2, 0, 500, &kAll, 12},
    {"SHFE", "au", UTF8_TEXT("沪金"), 1000, 20, 480000, 7, 0.08, 10, 0, 500, &kEven, 12},
    {"SHFE", "ag", UTF8_TEXT("沪银"), 15, 1000, 5600000, 8, 0.10, 0, 0.00005, 500, &kEven, 12},
    {"SHFE", "rb", UTF8_TEXT("螺纹钢"), 10, 1000, 3600000, 7, 0.10, 0, 0.0001, 500, &kOdd, 12},
    {"SHFE", "hc", UTF8_TEXT("热轧卷板"), 10, 1000, 3700000, 7, 0.10, 0, 0.0001, 500, &kOdd, 12},
    {"SHFE", "ru", UTF8_TEXT("橡胶"), 10, 5000, 14000000, 8, 0.10, 3, 0, 500, &k159, 12},
    {"SHFE", "bu", UTF8_TEXT("沥青"), 10, 1000, 3500000, 8, 0.10, 0, 0.0001, 500, &kQuarter, 12},
    {"SHFE", "fu", UTF8_TEXT("燃料油"), 10, 1000, 3000000, 8, 0.10, 0, 0.00005, 500, &k159, 12},
    {"SHFE", "sp", UTF8_TEXT("纸浆"), 10, 2000, 5800000, 7, 0.09, 0, 0.00005, 500, &k159, 12},
    // Shanghai International Energy Exchange
    {"INE", "sc", UTF8_TEXT("原油"), 1000, 100, 550000, 8, 0.10, 20, 0, 500, &kAll, 12},
    {"INE", "lu", UTF8_TEXT("低硫燃料油"), 10, 1000, 4000000, 8, 0.10, 0, 0.00005, 500, &kAll, 12},
    {"INE", "nr", UTF8_TEXT("20号胶"), 10, 5000, 11000000, 8, 0.10, 0, 0.00002, 500, &kAll, 12},
    {"INE", "bc", UTF8_TEXT("国际铜"), 5, 10000, 60000000, 7, 0.10, 0, 0.00001, 500, &kAll, 12},
    // Dalian Commodity Exchange
    {"DCE", "m", UTF8_TEXT("豆粕"), 10, 1000, 3200000, 6, 0.08, 1.5, 0, 1000, &kOdd, 12},
    {"DCE", "y", UTF8_TEXT("豆油"), 10, 2000, 7800000, 6, 0.08, 2.5, 0, 1000, &kOdd, 12},
    {"DCE", "a", UTF8_TEXT("豆一"), 10, 1000, 4600000, 6, 0.08, 2, 0, 1000, &kOdd, 12},
    {"DCE", "p", UTF8_TEXT("棕榈油"), 10, 2000, 7500000, 6, 0.08, 2.5, 0, 1000, &kOdd, 12},
    {"DCE", "c", UTF8_TEXT("玉米"), 10, 1000, 2400000, 5, 0.08, 1.2, 0, 1000, &kOdd, 12},
    {"DCE", "cs", UTF8_TEXT("玉米淀粉"), 10, 1000, 2800000, 5, 0.08, 1.5, 0, 1000, &kOdd, 12},
    {"DCE", "jd", UTF8_TEXT("鸡蛋"), 10, 1000, 4000000, 7, 0.09, 0, 0.00015, 1000, &kOdd, 12},
    {"DCE", "i", UTF8_TEXT("铁矿石"), 100, 500, 800000, 9, 0.12, 0, 0.0001, 1000, &kOdd, 12},
    {"DCE", "j", UTF8_TEXT("焦炭"), 100, 500, 2200000, 8, 0.12, 0, 0.0001, 500, &kOdd, 12},
    {"DCE", "jm", UTF8_TEXT("焦煤"), 60, 500, 1500000, 8, 0.12, 0, 0.0001, 500, &kOdd, 12},
    {"DCE", "l", UTF8_TEXT("聚乙烯"), 5, 1000, 8000000, 6, 0.08, 1, 0, 1000, &kOdd, 12},
    {"DCE", "v", UTF8_TEXT("聚氯乙烯"), 5, 1000, 6000000, 6, 0.08, 1, 0, 1000, &kOdd, 12},
    {"DCE", "pp", UTF8_TEXT("聚丙烯"), 5, 1000, 7500000, 6, 0.08, 1, 0, 1000, &kOdd, 12},
    {"DCE", "eg", UTF8_TEXT("乙二醇"), 10, 1000, 4500000, 7, 0.09, 3, 0, 1000, &kOdd, 12},
    {"DCE", "eb", UTF8_TEXT("苯乙烯"), 5, 1000, 8500000, 7, 0.09, 3, 0, 1000, &kOdd, 12},
    {"DCE", "pg", UTF8_TEXT("液化石油气"), 20, 1000, 4500000, 7, 0.10, 6, 0, 1000, &kOdd, 12},
    {"DCE", "lh", UTF8_TEXT("生猪"), 16, 5000, 15000000, 8, 0.15, 0, 0.0001, 500, &kOdd, 12},
    // Zhengzhou Commodity Exchange
    {"CZCE", "SR", UTF8_TEXT("白糖"), 10, 1000, 6000000, 6, 0.08, 3, 0, 1000, &kOdd, 12},
    {"CZCE", "CF", UTF8_TEXT("棉花"), 5, 5000, 15000000, 6, 0.08, 4.3, 0, 1000, &kOdd, 12},
    {"CZCE", "TA", UTF8_TEXT("精对苯二甲酸"), 5, 2000, 5800000, 6, 0.08, 3, 0, 1000, &kOdd, 12},
    {"CZCE", "MA", UTF8_TEXT("甲醇"), 10, 1000, 2500000, 7, 0.08, 2, 0, 1000, &kOdd, 12},
    {"CZCE", "FG", UTF8_TEXT("玻璃"), 20, 1000, 1600000, 7, 0.09, 6, 0, 1000, &kOdd, 12},
    {"CZCE", "RM", UTF8_TEXT("菜籽粕"), 10, 1000, 2800000, 6, 0.08, 1.5, 0, 1000, &kOdd, 12},
    {"CZCE", "OI", UTF8_TEXT("菜籽油"), 10, 1000, 8500000, 6, 0.08, 2, 0, 1000, &kOdd, 12},
    {"CZCE", "SA", UTF8_TEXT("纯碱"), 20, 1000, 2000000, 7, 0.09, 3.5, 0, 1000, &kOdd, 12},
    {"CZCE", "AP", UTF8_TEXT("苹果"), 10, 1000, 8000000, 7, 0.10, 5, 0, 1000, &kOdd, 12},
    {"CZCE", "UR", UTF8_TEXT("尿素"), 20, 1000, 2100000, 7, 0.08, 5, 0, 1000, &kOdd, 12},
    {"CZCE", "SF", UTF8_TEXT("硅铁"), 5, 2000, 6800000, 7, 0.10, 3, 0, 1000, &kOdd, 12},
    {"CZCE", "SM", UTF8_TEXT("锰硅"), 5, 2000, 6500000, 7, 0.10, 3, 0, 1000, &kOdd, 12},
    {"CZCE", "PK", UTF8_TEXT("花生"), 5, 2000, 8500000, 7, 0.10, 4, 0, 1000, &kOdd, 12},
    // China Financial Futures Exchange
    {"CFFEX", "IF", UTF8_TEXT("沪深300"), 300, 200, 3800000, 10, 0.12, 0, 0.000023, 20, nullptr, 0},
    {"CFFEX", "IH", UTF8_TEXT("上证50"), 300, 200, 2600000, 10, 0.12, 0, 0.000023, 20, nullptr, 0},
    {"CFFEX", "IC", UTF8_TEXT("中证500"), 200, 200, 5600000, 10, 0.14, 0, 0.000023, 20, nullptr, 0},
    {"CFFEX", "IM", UTF8_TEXT("中证1000"), 200, 200, 6000000, 10, 0.14, 0, 0.000023, 20, nullptr, 0},
    {"CFFEX", "T", UTF8_TEXT("十年国债"), 10000, 5, 103000, 2, 0.02, 3, 0, 50, &kQuarter, 9},
    {"CFFEX", "TF", UTF8_TEXT("五年国债"), 10000, 5, 102000, 2, 0.012, 3, 0, 50, &kQuarter, 9},
    {"CFFEX", "TS", UTF8_TEXT("二年国债"), 20000, 2, 101000, 1, 0.005, 3, 0, 50, &kQuarter, 9},
    // Guangzhou Futures Exchange
    {"GFEX", "si", UTF8_TEXT("工业硅"), 5, 5000, 13000000, 7, 0.09, 0, 0.0001, 500, &kAll, 12},
    {"GFEX", "lc", UTF8_TEXT("碳酸锂"), 1, 50000, 100000000, 9, 0.12, 0, 0.00008, 500, &kAll, 12},
};

struct Ymd {
  int y, m, d;
};

// Takes a YYYYMMDD string without checking it; std::stoi throws on a part with no digits.
Ymd SplitDate(const std::string& s) {
  return {std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2))};
}

std::string JoinDate(int y, int m, int d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d) {
  // Counts years from March so that the leap day comes last: January and February belong to the
  // previous year. An era is a 400-year cycle of 146097 days, floored for negative years. Worked:
  // 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 4*146097+135080 is 719468, so
  // the result is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year: March 1 is 0 and January 1 is 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Ymd CivilFromDays(int64_t z) {
  // Undoes the same shift and era split as DaysFromCivil, so day 0 comes back as 1970-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(y + (m <= 2)), m, d};
}

// Steps one day at a time in the direction of `step` until the day is neither Saturday nor Sunday;
// holidays are not known. From Friday 20240105, a step of 1 gives 20240108 and a step of -1 gives
// 20240104.
std::string AddWeekdays(const std::string& date, int step) {
  Ymd v = SplitDate(date);
  int64_t days = DaysFromCivil(v.y, v.m, v.d);
  for (;;) {
    days += step;
    int64_t wd = (days + 4) % 7;  // 1970-01-01 was a Thursday: 0 Sunday ... 6 Saturday
    if (wd < 0) wd += 7;
    if (wd != 0 && wd != 6) break;
  }
  Ymd r = CivilFromDays(days);
  return JoinDate(r.y, r.m, r.d);
}

// CZCE codes carry one year digit and the others two: for year 2025 and month 1, SR gives SR501
// and cu gives cu2501.
std::string ContractCode(const ProductInfo& p, int year, int month) {
  char buf[48];
  if (p.exchange == "CZCE") {
    std::snprintf(buf, sizeof buf, "%s%d%02d", p.code.c_str(), year % 10, month);
  } else {
    std::snprintf(buf, sizeof buf, "%s%02d%02d", p.code.c_str(), year % 100, month);
  }
  return buf;
}

}  // namespace

// Built once on first call. FindExchange, and so ContractRef.exchange, give positions in this
// vector, and DefaultTradeCodes pairs its prefixes with them by position.
const std::vector<ExchangeInfo>& Exchanges() {
  static const std::vector<ExchangeInfo> v = {
      {"SHFE", Utf8ToGbk(UTF8_TEXT("上期所")), "0168", true},
      {"INE", Utf8ToGbk(UTF8_TEXT("能源中心")), "8168", true},
      {"DCE", Utf8ToGbk(UTF8_TEXT("大商所")), "0118", false},
      {"CZCE", Utf8ToGbk(UTF8_TEXT("郑商所")), "0208", false},
      {"CFFEX", Utf8ToGbk(UTF8_TEXT("中金所")), "0039", false},
      {"GFEX", Utf8ToGbk(UTF8_TEXT("广期所")), "0288", false},
  };
  return v;
}

const std::vector<ProductInfo>& Products() {
  // Built once from kProducts on first call, with names converted to GBK; a null month set leaves
  // `months` empty. ContractRef.product is a position in this vector.
  static const std::vector<ProductInfo> v = [] {
    std::vector<ProductInfo> out;
    for (const auto& r : kProducts) {
      ProductInfo p;
      p.exchange = r.exchange;
      p.code = r.code;
      p.nameGbk = Utf8ToGbk(r.nameUtf8);
      p.multiplier = r.multiplier;
      p.tick = r.tick;
      p.basePrice = r.basePrice;
      p.limitPercent = r.limitPercent;
      p.marginRate = r.marginRate;
      p.feePerLot = r.feePerLot;
      p.feeRate = r.feeRate;
      p.maxOrderLots = r.maxOrderLots;
      if (r.months) p.months = *r.months;
      p.monthsAhead = r.monthsAhead;
      out.push_back(std::move(p));
    }
    return out;
  }();
  return v;
}

int FindExchange(std::string_view code) {
  const auto& ex = Exchanges();
  for (size_t i = 0; i < ex.size(); ++i)
    if (ex[i].code == code) return static_cast<int>(i);
  return -1;
}

// Walks the exchanges in table order and, within each, that exchange's products in table order, so
// contracts come grouped by exchange, then product, then month.
std::vector<ContractRef> ListContracts(const std::string& tradingDate) {
  std::vector<ContractRef> out;
  Ymd today = SplitDate(tradingDate);
  const auto& products = Products();
  for (const auto& exchange : Exchanges()) {
    for (size_t pi = 0; pi < products.size(); ++pi) {
      const ProductInfo& p = products[pi];
      if (p.exchange != exchange.code) continue;
      // Delivery months to list, as months since year 0.
      std::vector<int> listed;
      // Months are counted as year*12 plus month-1. For trading date 20250120, first is 24300, and
      // it moves to 24301 (February 2025) because the 20th is past the 15th.
      int first = today.y * 12 + (today.m - 1);
      if (today.d > 15) ++first;  // this month's contract has expired (last trading day the 15th)
      if (p.monthsAhead == 0) {
        // Index futures: this month, next month and the next two quarter months.
        listed = {first, first + 1};
        int q = first + 2;
        while (static_cast<int>(listed.size()) < 4) {
          // Picks the quarter months 3, 6, 9 and 12: from a first month of February 2025, the
          // listing is February, March, June and September 2025.
          if ((q % 12 + 1) % 3 == 0) listed.push_back(q);
          ++q;
        }
      } else {
        // With kOdd, 12 months ahead and a first month of February 2025, this lists March, May,
        // July, September and November 2025 and January 2026.
        for (int k = first; k < first + p.monthsAhead; ++k) {
          int month = k % 12 + 1;
          bool ok = p.months.empty();
          for (int m : p.months) ok = ok || m == month;
          if (ok) listed.push_back(k);
        }
      }
      for (int k : listed) {
        int year = k / 12, month = k % 12 + 1;
        ContractRef c;
        c.code = ContractCode(p, year, month);
        char period[32];
        std::snprintf(period, sizeof period, "%02d%02d", year % 100, month);
        c.deliveryPeriod = period;
        c.nameGbk = p.nameGbk + period;
        // Every contract's last trading day is the 15th of its delivery month, which matches the
        // cut-off applied to the first month.
        c.lastTradeDay = JoinDate(year, month, 15);
        c.product = static_cast<int>(pi);
        c.exchange = FindExchange(p.exchange);
        out.push_back(std::move(c));
      }
    }
  }
  return out;
}

// Parses any well-formed code of a product, whether listed today or not. Products are tried in
// table order, and a wrong digit count moves on to the next, so cs2505 fails under c (digits
// s2505) and then matches cs; matching is case-sensitive.
std::optional<ContractRef> ContractFromCode(std::string_view code) {
  const auto& products = Products();
  for (size_t pi = 0; pi < products.size(); ++pi) {
    const ProductInfo& p = products[pi];
    if (code.size() <= p.code.size() || code.substr(0, p.code.size()) != p.code) continue;
    std::string_view digits = code.substr(p.code.size());
    bool czce = p.exchange == "CZCE";
    if (digits.size() != (czce ? 3u : 4u) || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    int month = std::stoi(std::string(digits.substr(digits.size() - 2)));
    if (month < 1 || month > 12) continue;
    int yy = std::stoi(std::string(digits.substr(0, digits.size() - 2)));
    // A one-digit CZCE year is taken in the decade of today's date or the next.
    int thisYear = std::stoi(TodayDate().substr(0, 4));
    // Other years are 2000 plus two digits. A CZCE digit is placed in the decade of the clock's
    // current year and moved one decade on when that falls more than a year back: in 2029, SR001
    // means 2030, and in 2025, SR508 means 2025.
    int year = czce ? thisYear - thisYear % 10 + yy : 2000 + yy;
    if (czce && year < thisYear - 1) year += 10;
    ContractRef c;
    c.code = std::string(code);
    char period[32];
    std::snprintf(period, sizeof period, "%02d%02d", year % 100, month);
    c.deliveryPeriod = period;
    c.nameGbk = p.nameGbk + period;
    c.lastTradeDay = JoinDate(year, month, 15);
    c.product = static_cast<int>(pi);
    c.exchange = FindExchange(p.exchange);
    return c;
  }
  return std::nullopt;
}

int PriceDecimals(const ProductInfo& p) {
  // Decimals needed to show the tick: 1000 gives 0, 200 gives 1, 20 gives 2 and 5 gives 3.
  if (p.tick % 1000 == 0) return 0;
  if (p.tick % 100 == 0) return 1;
  if (p.tick % 10 == 0) return 2;
  return 3;
}

// Cuts the thousandths to `decimals` digits, at most 3, without rounding: 3800250 with 1 decimal
// prints 3800.2. The sign is printed apart from the magnitude.
std::string FormatPrice(PriceM price, int decimals) {
  bool negative = price < 0;
  uint64_t v = static_cast<uint64_t>(negative ? -price : price);
  char buf[48];
  uint64_t whole = v / 1000, frac = v % 1000;
  if (decimals <= 0) {
    std::snprintf(buf, sizeof buf, "%s%llu", negative ? "-" : "", static_cast<unsigned long long>(whole));
  } else {
    static const uint64_t kDiv[] = {1, 100, 10, 1};
    static const char* kFormats[] = {"", "%s%llu.%01llu", "%s%llu.%02llu", "%s%llu.%03llu"};
    int d = decimals > 3 ? 3 : decimals;
    std::snprintf(buf, sizeof buf, kFormats[d], negative ? "-" : "", static_cast<unsigned long long>(whole),
                  static_cast<unsigned long long>(frac / kDiv[d]));
  }
  return buf;
}

// Accepts an optional sign, at most 12 whole digits and a fraction exact to the thousandth, with
// zeros allowed past the third decimal. 3800.25 gives 3800250, .5 gives 500 and 5. gives 5000,
// while 1.2345, a lone sign and any other character are refused.
std::optional<PriceM> ParsePrice(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  size_t i = 0;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  int64_t whole = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    if (digits >= 12) return std::nullopt;
    whole = whole * 10 + (text[i] - '0');
  }
  int64_t frac = 0;
  int fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (fracDigits < 3) {
        frac = frac * 10 + (text[i] - '0');
        ++fracDigits;
      } else if (text[i] != '0') {
        return std::nullopt;  // finer than a thousandth
      }
      ++digits;
    }
  }
  // Trailing text or no digit at all refuses; otherwise the fraction is scaled to thousandths, so
  // 25 becomes 250.
  if (i != text.size() || digits == 0) return std::nullopt;
  while (fracDigits < 3) {
    frac *= 10;
    ++fracDigits;
  }
  PriceM v = whole * 1000 + frac;
  return negative ? -v : v;
}

// Always two decimals: 12345 prints 123.45 and -5 prints -0.05.
std::string FormatCents(Cents c) {
  bool negative = c < 0;
  uint64_t v = static_cast<uint64_t>(negative ? -c : c);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "", static_cast<unsigned long long>(v / 100),
                static_cast<unsigned long long>(v % 100));
  return buf;
}

// Unsigned yuan with at most 12 whole digits and 2 decimals: 12.5 gives 1250, .5 gives 50 and 12.
// gives 1200, while an empty text, a lone dot or a sign is refused.
std::optional<Cents> ParseYuan(std::string_view s) {
  size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  auto digits = [](std::string_view d) { return d.find_first_not_of("0123456789") == std::string_view::npos; };
  if (whole.size() > 12 || frac.size() > 2 || !digits(whole) || !digits(frac) || (whole.empty() && frac.empty()))
    return std::nullopt;
  Cents c = 0;
  for (char ch : whole) c = c * 10 + (ch - '0');
  for (size_t i = 0; i < 2; ++i) c = c * 10 + (i < frac.size() ? frac[i] - '0' : 0);
  return c;
}

// std::llround rounds halves away from zero, so 0.125 yuan gives 13.
Cents ToCents(double yuan) { return static_cast<Cents>(std::llround(yuan * 100.0)); }

// Needs eight digits, a year from 1990 to 2200 and a real calendar day. The round trip through the
// day count moves 20250230 to March 2, so that date fails.
bool ValidDate(std::string_view s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  int y = std::stoi(std::string(s.substr(0, 4))), m = std::stoi(std::string(s.substr(4, 2))),
      d = std::stoi(std::string(s.substr(6, 2)));
  if (y < 1990 || y > 2200 || m < 1 || m > 12 || d < 1) return false;
  Ymd back = CivilFromDays(DaysFromCivil(y, m, d));
  return back.y == y && back.m == m && back.d == d;
}

std::string NextWeekday(const std::string& date) { return AddWeekdays(date, 1); }
std::string PreviousWeekday(const std::string& date) { return AddWeekdays(date, -1); }

// Calendar date of the local clock as YYYYMMDD.
std::string TodayDate() {
  std::tm tm = LocalNow();
  return JoinDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// For each exchange in table order, adds one code flagged true, made of that exchange's prefix and
// six digits of the customer number; SHFE and DCE also get one flagged false, made of 9, the
// digits and 1. Customer C0012345678 keeps 345678, giving 81345678 and 93456781 at SHFE.
std::vector<TradeCodeRef> DefaultTradeCodes(const std::string& customerNo) {
  // Six digits taken from the customer number (digits only, zero-padded).
  std::string digits;
  for (char c : customerNo)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.size() > 6) digits = digits.substr(digits.size() - 6);
  while (digits.size() < 6) digits.insert(digits.begin(), '0');
  std::vector<TradeCodeRef> out;
  static const char* kPrefix[] = {"81", "88", "01", "02", "03", "06"};
  const auto& ex = Exchanges();
  for (size_t i = 0; i < ex.size(); ++i) {
    out.push_back({ex[i].code, ex[i].seat, kPrefix[i] + digits, true});
    if (ex[i].code == "SHFE" || ex[i].code == "DCE") out.push_back({ex[i].code, ex[i].seat, "9" + digits + "1", false});
  }
  return out;
}

}  // namespace vk::sim
