/*
 * Settles one customer's day in one Transaction: positions are valued at their settlement prices,
 * their profit and margin are summed into a SettlementRow, and each is saved back as yesterday's
 * lots. The funds row completes the balance, which is stored and then started as the next day's
 * funds. Every store call feeds `ok`, and Commit runs only if all of them succeeded.
 */
#include "simbroker/settlement.h"

#include <cmath>

namespace vk::sim {

bool SettleAccount(TradingStore& store, const Listing& listing, const std::string& customerNo,
                   const std::string& date, const SettlePriceOf& settlePrice) {
  Transaction tx(store.db());
  bool ok = tx.ok();
  SettlementRow s;
  s.date = date;
  std::vector<SettledPosition> settled;
  for (Position p : store.Positions(customerNo)) {
    int idx = listing.Find(p.contract);
    int64_t cost = p.ydCost + p.todayCost;
    int lots = p.lots();
    PriceM settle = settlePrice(p.contract);
    if (settle <= 0 || idx < 0) settle = cost / lots;
    double multiplier = idx >= 0 ? listing.ProductOf(idx).multiplier : 1.0;
    double rate = idx >= 0 ? listing.ProductOf(idx).marginRate : 0.0;
    int64_t value = settle * lots;
    // Worked case: direction 0, 2 lots, cost 1000, settle 520, multiplier 5, rate 0.1 gives value
    // 1040, pnl round(40*5/10) = 20 and margin round(1040*5*0.1/10) = 52. Any other direction
    // takes cost - value instead.
    Cents pnl = std::llround(static_cast<double>(p.direction == 0 ? value - cost : cost - value) * multiplier / 10.0);
    Cents m = std::llround(static_cast<double>(value) * multiplier * rate / 10.0);
    s.positionPnl += pnl;
    s.margin += m;
    settled.push_back({p.contract, p.direction, p.hedge, lots, p.todayLots, p.openCost, settle, pnl, m});
    // Marked to the settlement: tomorrow these are yesterday's lots at the
    // settlement price.
    p.ydLots = lots;
    p.todayLots = 0;
    p.ydCost = value;
    p.todayCost = 0;
    ok = ok && store.SavePosition(p);
  }
  FundsRow f = store.LoadFunds(customerNo).value_or(FundsRow{});
  s.pre = f.preBalance;
  s.deposit = f.deposit;
  s.withdraw = f.withdraw;
  s.closePnl = f.closePnl;
  s.fees = f.fees;
  s.balance = s.pre + s.deposit - s.withdraw + s.closePnl + s.positionPnl - s.fees;
  ok = ok && store.SaveSettlement(customerNo, s, settled);
  ok = ok && store.StartFunds(customerNo, s.balance);
  return ok && tx.Commit();
}

}  // namespace vk::sim
