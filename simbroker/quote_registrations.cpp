/*
 * Keeps, for each session, the set of listing indexes whose quotes it asked to receive, and sends
 * quote texts built by QuotePush to that session through PushHub. Register checks every item
 * before it changes the map, so a refused request leaves the stored set as it was, and a session
 * left with no contracts loses its entry. PushChanged serves the contracts that moved. Save and
 * Restore turn indexes into codes and back, so registrations survive a rebuilt listing.
 */
#include "simbroker/quote_registrations.h"

#include "client/link/message_record.h"
#include "platform/gbk.h"
#include "simbroker/server.h"
#include "simbroker/texts.h"
#include "simbroker/trading_layouts.h"

namespace vk::sim {

bool QuoteRegistrations::Register(uint64_t sessionId, const std::string& customerNo, const std::string& mode,
                                  const std::string& items, std::string& text) {
  if (mode != "-1" && mode != "-2" && mode != "-3") {
    text = GBK("注册方式无效");
    return false;
  }
  std::vector<int> listed;
  size_t start = 0;
  // The loop runs while start is at most the size, so the text after the last ';' is read too. For
  // "SHFE,cu2501;;DCE,m2505" it sees three pieces and skips the empty middle one, and an empty
  // `items` gives one empty piece and no contract.
  while (start <= items.size()) {
    size_t end = items.find(';', start);
    std::string item = items.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? items.size() + 1 : end + 1;
    std::string trimmed(TrimBlanks(item));
    if (trimmed.empty()) continue;
    size_t comma = trimmed.find(',');
    if (comma == std::string::npos) {
      text = Format(GBK("合约格式错误：%s"), trimmed);
      return false;
    }
    std::string exchange(TrimBlanks(trimmed.substr(0, comma))), code(TrimBlanks(trimmed.substr(comma + 1)));
    // Only the code picks the contract; an empty exchange part is accepted, and a given one must
    // match the contract's exchange.
    int idx = listing_.Find(code);
    if (idx < 0) {
      text = Format(GBK("合约不存在：%s"), code);
      return false;
    }
    if (!exchange.empty() && exchange != listing_.ExchangeOf(idx).code) {
      text = Format(GBK("交易所代码与合约不符：%s"), code);
      return false;
    }
    listed.push_back(idx);
  }
  // Adding and removing take exactly one item; the list form may have any number, and with none it
  // clears the session.
  if (mode != "-1" && listed.size() != 1) {
    text = GBK("合约格式错误：应为一个合约");
    return false;
  }
  Registration& reg = sessions_[sessionId];
  reg.customerNo = customerNo;
  std::vector<int> added;
  if (mode == "-3") {
    reg.contracts.erase(listed[0]);
  } else {
    // The list form builds from nothing and so replaces the set; the add form builds on a copy of
    // the current set, and `added` keeps only contracts not there before.
    std::set<int> next = mode == "-1" ? std::set<int>() : reg.contracts;
    for (int c : listed) {
      if (next.insert(c).second) added.push_back(c);
    }
    // The limit is checked on the result before it is stored, so a refusal keeps the old set.
    if (next.size() > kMaxPerSession) {
      if (reg.contracts.empty()) sessions_.erase(sessionId);
      text = Format(GBK("注册合约数量超过%s个"), std::to_string(kMaxPerSession));
      return false;
    }
    // For the list form, every contract of the new list gets an immediate push, including ones
    // already registered.
    if (mode == "-1") added.assign(next.begin(), next.end());
    reg.contracts = std::move(next);
  }
  if (reg.contracts.empty()) sessions_.erase(sessionId);
  for (int c : added) push_.PushToSession(sessionId, {QuotePush(listing_, c)});
  return true;
}

std::vector<std::string> QuoteRegistrations::Contracts(uint64_t sessionId) const {
  std::vector<std::string> out;
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return out;
  for (int c : it->second.contracts) out.push_back(listing_.contract(c).code);
  return out;
}

void QuoteRegistrations::Forget(uint64_t sessionId) { sessions_.erase(sessionId); }

void QuoteRegistrations::PushChanged(const std::vector<size_t>& changed) {
  if (sessions_.empty() || changed.empty()) return;
  // Flags the changed listing indexes; every index in `changed` must be below the listing's size.
  std::vector<bool> moved(listing_.size(), false);
  for (size_t i : changed) moved[i] = true;
  for (const auto& [session, reg] : sessions_) {
    std::vector<std::string> texts;
    for (int c : reg.contracts) {
      if (!moved[static_cast<size_t>(c)]) continue;
      texts.push_back(QuotePush(listing_, c));
      if (texts.size() == 30) {  // frames stay well below the client's frame limit
        push_.PushToSession(session, texts);
        texts.clear();
      }
    }
    if (!texts.empty()) push_.PushToSession(session, texts);
  }
}

std::map<uint64_t, std::vector<std::string>> QuoteRegistrations::Save() const {
  std::map<uint64_t, std::vector<std::string>> out;
  for (const auto& [session, reg] : sessions_) out[session] = Contracts(session);
  return out;
}

// Each saved code is looked up in the current listing, and codes it no longer has are dropped; the
// contract set of each saved session is rebuilt, while other sessions stay as they were.
void QuoteRegistrations::Restore(const std::map<uint64_t, std::vector<std::string>>& saved) {
  for (const auto& [session, codes] : saved) {
    Registration& reg = sessions_[session];
    reg.contracts.clear();
    for (const auto& code : codes) {
      int idx = listing_.Find(code);
      if (idx >= 0) reg.contracts.insert(idx);
    }
  }
}

}  // namespace vk::sim
