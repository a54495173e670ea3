/*
 * Keeps the latest quote of each board contract and of the single order-quote contract, together
 * with their push registration. quotes_ and onBoard_ are parallel vectors reached through index_
 * by key text, and boardIndex_ maps board keys to their place in board_. RegisterBoard rebuilds
 * the board from the custom contract list and registers it with the order quote.
 * RegisterOrderQuote swaps the order quote, and OnLinkReconnected drops everything and registers
 * the board again.
 */
#include "client/orders/quote_table.h"

#include "client/orders/quote_registration.h"
#include "client/requests/trading_records.h"
#include "client/shell/local_files.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {

// An entry is created on first sight only for a board key or the current order quote, so any other
// quote is dropped. Its on-board flag is fixed when the entry is created.
bool QuoteTable::EntryFor(const std::string& key, std::string_view exchange, std::string_view contract, size_t& at) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    at = it->second;
    return true;
  }
  bool onBoard = boardIndex_.count(key) != 0;
  if (!onBoard && !(exchange == orderQuote_.exchange && contract == orderQuote_.contract))
    return false;  // neither on the board nor the order quote
  at = quotes_.size();
  index_.emplace(key, at);
  quotes_.emplace_back();
  onBoard_.push_back(onBoard);
  return true;
}

bool QuoteTable::OnQuotePush(std::string_view record) {
  QuoteFieldViews fields = QuotePushFields(record);
  // keyScratch_ is reused across pushes, which arrive many times a second.
  SetKeyText(keyScratch_, fields[QuoteInfo::kExchange], fields[QuoteInfo::kContract]);
  size_t at;
  if (!EntryFor(keyScratch_, fields[QuoteInfo::kExchange], fields[QuoteInfo::kContract], at)) return false;
  QuoteInfo& entry = quotes_[at];
  // Assigning from the views copies into the entry's existing strings.
  for (size_t i = 0; i < QuoteInfo::kFields; ++i) entry.f[i].assign(fields[i]);
  if (onBoard_[at] && onBoardQuote) onBoardQuote(entry);
  return true;
}

bool QuoteTable::OnQuote(const QuoteInfo& quote) {
  SetKeyText(keyScratch_, quote.exchange(), quote.contract());
  size_t at;
  if (!EntryFor(keyScratch_, quote.exchange(), quote.contract(), at)) return false;
  quotes_[at] = quote;
  if (onBoard_[at] && onBoardQuote) onBoardQuote(quotes_[at]);
  return true;
}

const QuoteInfo* QuoteTable::Find(const std::string& exchange, const std::string& contract) const {
  auto it = index_.find(KeyText(exchange, contract));
  // The pointer stays valid only until a new entry is appended or the quotes are cleared, because
  // quotes_ may reallocate.
  return it == index_.end() ? nullptr : &quotes_[it->second];
}

bool QuoteTable::IsOnBoard(const QuoteKey& key) const {
  return boardIndex_.count(KeyText(key.exchange, key.contract)) != 0;
}

bool QuoteTable::RegisterOrderQuote(const std::string& exchange, const std::string& contract) {
  QuoteKey wanted{exchange, contract};
  // Returns true only when a new registration was sent. An order quote on the board needs none,
  // because the board list already registers it.
  if (wanted == orderQuote_) return false;
  std::string message;
  // The old order quote is unregistered only when it is off the board, so no board contract is
  // unregistered here. If that step fails, the old quote stays.
  if (!orderQuote_.empty() && !IsOnBoard(orderQuote_)) {
    if (!UnregisterOrderQuote(orderQuote_.exchange, orderQuote_.contract, message)) {
      GetPrompts().Message(message, GBK("系统信息"));
      return false;
    }
  }
  // The order quote is cleared before registering, so a failed registration leaves none set.
  orderQuote_ = QuoteKey{};
  if (IsOnBoard(wanted)) {
    orderQuote_ = wanted;
    return false;
  }
  if (!vk::RegisterOrderQuote(exchange, contract, message)) {
    GetPrompts().Message(message, GBK("系统信息"));
    return false;
  }
  orderQuote_ = wanted;
  return true;
}

void QuoteTable::ClearQuotes() {
  quotes_.clear();
  onBoard_.clear();
  index_.clear();
}

void QuoteTable::RegisterBoard() {
  const auto& custom = shell::CustomContractList();
  // Once any custom list has been seen, an emptied list still goes through and sends an empty
  // list. Before that, an empty board sends nothing.
  if (!custom.empty()) everListed_ = true;
  if (!everListed_ && board_.empty()) return;

  ClearQuotes();
  board_.clear();
  boardIndex_.clear();
  std::vector<std::string> rows;
  std::vector<std::pair<std::string, std::string>> items;
  if (!orderQuote_.exchange.empty() && !orderQuote_.contract.empty())
    items.emplace_back(orderQuote_.exchange, orderQuote_.contract);
  for (const auto& entry : custom) {
    ContractInfo info;
    // The exchange is left empty when the contract is not found.
    QuoteKey key{FindContract(entry.contract, info) ? info.f[ContractInfo::kExchange] : std::string(), entry.contract};
    boardIndex_.emplace(KeyText(key.exchange, key.contract), board_.size());
    board_.push_back(key);
    rows.push_back(entry.contract);
    // The order quote already heads the list, so it is not added twice.
    if (!(key == orderQuote_)) items.emplace_back(key.exchange, key.contract);
  }
  if (onBoardRebuilt) onBoardRebuilt(rows);

  std::string message;
  if (RegisterOrderQuoteList(items, message)) {
    // On failure rebuild_ stays as it was.
    rebuild_ = false;
  } else {
    GetPrompts().Message(message, GBK("系统信息"));
  }
}

void QuoteTable::OnLinkReconnected() {
  board_.clear();
  boardIndex_.clear();
  ClearQuotes();
  // Clearing the order quote keeps it out of RegisterBoard's list. It also means the next
  // RegisterOrderQuote for that contract is not skipped as unchanged and registers it again.
  orderQuote_ = QuoteKey{};
  RegisterBoard();
}

}  // namespace vk
