// The end of the trading day (exchange cancels, settlement of every
// account, the next day's listing) and the simulated history of a new
// account.
#include <cstdio>
#include <map>

#include "platform/gbk.h"
#include "simbroker/server.h"
#include "simbroker/settlement.h"
#include "simbroker/trading.h"

namespace vk::sim {
namespace {

std::string Time(int seconds) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buf;
}

uint64_t Hash(const std::string& s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

bool TradingCore::RollDay() {
  const std::string date = tradingDate_;
  // The day's settlement prices are fixed once, on their own: a roll that
  // is repeated after a failure settles at the same prices.
  std::map<std::string, PriceM> prices = store_.SettlePrices(date);
  if (prices.empty()) {
    prices = listing_.LastPrices();
    Transaction tx(db_);
    if (!tx.ok() || !store_.FixSettlePrices(date, prices) || !tx.Commit()) return false;
  }
  auto settlePrice = [&prices](const std::string& code) -> PriceM {
    auto it = prices.find(code);
    return it != prices.end() ? it->second : -1;
  };
  // The exchange cancels, every account's settlement and the next day are
  // stored as one.
  Transaction tx(db_);
  bool ok = tx.ok();
  std::vector<Order> cancelled;
  for (Order o : store_.OpenOrders()) {
    o.status = 'q';
    o.cancelTime = "15:00:00";
    o.frozenMargin = o.frozenFee = 0;
    ok = ok && store_.SaveOrder(o);
    cancelled.push_back(o);
  }
  // Reserved withdrawals are paid out before the accounts are settled, so
  // the day's statement shows them.
  ok = ok && bank_.PayReservations(date);
  for (const auto& c : store_.Customers()) ok = ok && SettleAccount(store_, listing_, c, date, settlePrice);
  const std::string next = NextWeekday(date);
  ok = ok && store_.SetState("trading_date", next);
  if (!ok || !tx.Commit()) return false;

  for (const Order& o : cancelled) push_.Push(o.customerNo, {OrderReport(o, false, {})});
  auto registered = quotes_.Save();
  tradingDate_ = next;
  listing_.Open(tradingDate_, options_.marketSeed, store_.ContractsInUse(), prices);
  quotes_.Restore(registered);
  return true;
}

bool TradingCore::SimulateHistory(const std::string& customerNo, int days) {
  bool stored = true;
  auto fill = [&](const std::string& code, const std::string& buySell, const std::string& openClose, int n,
                  PriceM price, const std::string& date, const std::string& time) {
    stored = stored && BookFilledOrder(customerNo, code, buySell, openClose, n, price, date, time) != Filled::kNotStored;
  };
  std::vector<std::string> dates;
  std::string d = tradingDate_;
  for (int i = 0; i < days; ++i) {
    d = PreviousWeekday(d);
    dates.insert(dates.begin(), d);
  }
  Rng rng(options_.marketSeed ^ Hash(customerNo));
  // One contract of each of a few busy products: the second month listed.
  std::vector<int> picks;
  for (const char* product : {"cu", "rb", "m", "SR", "IF", "au"}) {
    int first = -1, second = -1;
    for (size_t i = 0; i < listing_.size(); ++i) {
      if (Products()[static_cast<size_t>(listing_.contracts()[i].product)].code != product) continue;
      if (first < 0) {
        first = static_cast<int>(i);
      } else if (second < 0) {
        second = static_cast<int>(i);
      }
    }
    if (second >= 0 || first >= 0) picks.push_back(second >= 0 ? second : first);
  }
  if (picks.empty()) return true;
  // Settlement prices walked back from today's previous settlement.
  std::vector<std::vector<PriceM>> settle(picks.size(), std::vector<PriceM>(static_cast<size_t>(days)));
  for (size_t j = 0; j < picks.size(); ++j) {
    PriceM tick = listing_.ProductOf(picks[j]).tick;
    PriceM p = listing_.QuoteOf(picks[j]).preSettle;
    for (int k = days - 1; k >= 0; --k) {
      settle[j][static_cast<size_t>(k)] = p;
      int64_t step = rng.Between(-150, 150);  // hundredths of a percent
      p = std::max(tick, (p * (10000 - step) / 10000) / tick * tick);
    }
  }
  auto lots = [&](size_t j) { return listing_.ProductOf(picks[j]).code == "IF" ? 1 : static_cast<int>(1 + rng.Below(3)); };
  for (int k = 0; k < days; ++k) {
    const std::string& date = dates[static_cast<size_t>(k)];
    int clock = 9 * 3600 + 2 * 60 + static_cast<int>(rng.Below(300));
    if (k == 0) stored = stored && BookCash(customerNo, 20000000, date, UTF8_TEXT("银期转帐入金"), UTF8_TEXT("工商银行"), "6");
    if (days > 2 && k == days / 2)
      stored = stored && BookCash(customerNo, -5000000, date, UTF8_TEXT("银期转帐出金"), UTF8_TEXT("工商银行"), "6");
    int actions = 2 + static_cast<int>(rng.Below(2));
    for (int a = 0; a < actions; ++a) {
      size_t j = static_cast<size_t>(rng.Below(picks.size()));
      int idx = picks[j];
      PriceM tick = listing_.ProductOf(idx).tick;
      PriceM price = std::max(tick, settle[j][static_cast<size_t>(k)] + rng.Between(-3, 3) * tick);
      std::string code = listing_.contracts()[static_cast<size_t>(idx)].code;
      std::optional<Position> held;
      for (const auto& p : store_.Positions(customerNo))
        if (p.contract == code && p.ydLots > 0) held = p;
      clock += 60 + static_cast<int>(rng.Below(1800));
      // A careful trader: above 40% of the equity in margin, close before
      // opening more.
      FundsView funds = Funds(customerNo);
      bool heavy = funds.margin() * 10 > funds.equity * 4;
      if (heavy && !held) {
        for (const auto& p : store_.Positions(customerNo)) {
          int other = listing_.Find(p.contract);
          for (size_t pj = 0; pj < picks.size() && !held; ++pj) {
            if (picks[pj] == other && p.ydLots > 0) {
              held = p;
              j = pj;
              idx = other;
              code = p.contract;
              tick = listing_.ProductOf(idx).tick;
              price = std::max(tick, settle[j][static_cast<size_t>(k)] + rng.Between(-3, 3) * tick);
            }
          }
        }
      }
      if (held && (heavy || rng.Below(2) == 0)) {
        int n = heavy ? held->ydLots : std::min(held->ydLots, lots(j));
        fill(code, held->direction == 0 ? "1" : "0", "1", n, price, date, Time(clock));
        continue;
      }
      std::string side = rng.Below(2) ? "0" : "1";
      // Two orders at the same price: the history page shows them merged.
      fill(code, side, "0", lots(j), price, date, Time(clock));
      fill(code, side, "0", 1, price, date, Time(clock + 7));
      if (rng.Below(3) == 0) {
        // A day trade: part of it closed again the same day.
        PriceM exit = std::max(tick, price + rng.Between(-4, 6) * tick);
        std::string close = listing_.ExchangeOf(idx).closeTodayRule ? "2" : "1";
        bool hadYd = held.has_value();
        if (!hadYd || close == "2") {
          fill(code, side == "0" ? "1" : "0", close, 1, exit, date, Time(clock + 600));
        }
      }
    }
    stored = stored && SettleAccount(store_, listing_, customerNo, date, [&](const std::string& contract) -> PriceM {
      for (size_t j = 0; j < picks.size(); ++j)
        if (listing_.contracts()[static_cast<size_t>(picks[j])].code == contract) return settle[j][static_cast<size_t>(k)];
      return -1;
    });
  }
  return stored;
}

}  // namespace vk::sim
