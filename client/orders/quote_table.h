// The trading view's quote side: the local quote table fed by pushed quotes,
// the board list (the custom contracts shown on the quotes board), the
// order quote (the one contract a ticket or the quick-order panel watches)
// and the registrations (5450) that make the broker push them.
//
// User-interface thread only. The registrations are synchronous; their
// failures are shown through the prompt interface ("系统信息").
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/orders/quote_info.h"

namespace vk {

// (exchange code, contract code)
struct QuoteKey {
  std::string exchange, contract;
  bool empty() const { return exchange.empty() && contract.empty(); }
  bool operator==(const QuoteKey&) const = default;
};

class QuoteTable {
 public:
  // Called with the quote whenever a board contract's quote arrives.
  std::function<void(const QuoteInfo&)> onBoardQuote;
  // Called with the board's contract codes whenever its rows are rebuilt.
  std::function<void(const std::vector<std::string>&)> onBoardRebuilt;

  // ---- pushed quotes ----
  // A 15001 record: replaces a known quote or adds one of a board contract
  // or of the order quote; anything else is dropped. True when kept. The
  // record is read once, straight into the table's entry (whose texts keep
  // their memory from one tick to the next). Every tick lands here, in
  // order; onBoardQuote is called with the entry for a board contract.
  bool OnQuotePush(std::string_view record);
  bool OnQuote(const QuoteInfo& quote);
  // Null when the table has no quote for the pair.
  const QuoteInfo* Find(const std::string& exchange, const std::string& contract) const;
  const std::vector<QuoteInfo>& quotes() const { return quotes_; }
  // Position of an entry of quotes() (stable until the board is
  // registered again, which empties the table and rebuilds the rows).
  size_t IndexOf(const QuoteInfo& entry) const { return static_cast<size_t>(&entry - quotes_.data()); }

  // ---- order quote ----
  // Makes (exchange, contract) the order quote; true only when a new 5450
  // registration was made. A board contract needs none (its quotes come
  // anyway); a previous order quote that is not on the board is
  // unregistered first.
  bool RegisterOrderQuote(const std::string& exchange, const std::string& contract);
  const QuoteKey& orderQuote() const { return orderQuote_; }

  // ---- board ----
  const std::vector<QuoteKey>& boardList() const { return board_; }
  bool IsOnBoard(const QuoteKey& key) const;
  // The custom contract list changed (or the view starts): the next
  // refresh registers the board again.
  void MarkRebuild() { rebuild_ = true; }
  bool rebuildPending() const { return rebuild_; }
  // Runs the board registration when it is due.
  void RefreshBoard() {
    if (rebuild_) RegisterBoard();
  }
  // Rebuilds the board list from the custom contract list and registers it
  // with the order quote (one 5450 list request). A failure keeps the
  // rebuild flag, so the next refresh tries again.
  void RegisterBoard();
  // The link came back: the broker has forgotten this session's
  // registrations. Everything is emptied and the board registered at once;
  // the order quote comes back when a ticket or the panel asks for it.
  void OnLinkReconnected();

 private:
  static std::string KeyText(std::string_view exchange, std::string_view contract) {
    std::string key;
    SetKeyText(key, exchange, contract);
    return key;
  }
  static void SetKeyText(std::string& key, std::string_view exchange, std::string_view contract) {
    key.assign(exchange);
    key += '\x1f';
    key += contract;
  }
  // The entry for (exchange, contract): its position, or none when the pair
  // is neither in the table nor wanted (on the board or the order quote).
  // `key` is the pair's KeyText.
  bool EntryFor(const std::string& key, std::string_view exchange, std::string_view contract, size_t& at);
  void ClearQuotes();

  std::vector<QuoteInfo> quotes_;
  std::vector<bool> onBoard_;  // by position in quotes_
  std::unordered_map<std::string, size_t> index_;  // KeyText -> position in quotes_
  std::string keyScratch_;  // the key of the push being read, its memory kept
  std::vector<QuoteKey> board_;
  std::unordered_map<std::string, size_t> boardIndex_;
  QuoteKey orderQuote_;
  bool rebuild_ = true;
  bool everListed_ = false;  // a custom contract has been listed since start
};

}  // namespace vk
