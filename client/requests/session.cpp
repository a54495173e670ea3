/*
 * Holds the process-wide session values in one function-local static and derives account settings
 * from login texts: the history range from the limits text, the version without its letter, and
 * the pages and flags from the rights text. Only the trading date is read and written under a
 * mutex; the other fields of Session() are used without locking.
 */
#include "client/requests/session.h"

#include <cstdlib>
#include <mutex>

#include "client/link/message_record.h"

namespace vk {
namespace {

// Guards tradingDate alone.
std::mutex g_dateMutex;

}  // namespace

SessionValues& Session() {
  static SessionValues values;
  return values;
}

std::string GetTradingDate() {
  std::lock_guard lock(g_dateMutex);
  return Session().tradingDate;
}

void SetTradingDate(const std::string& date) {
  std::lock_guard lock(g_dateMutex);
  Session().tradingDate = date;
}

int HistoryRangeFromLimits(const std::string& limitsText) {
  // The appended comma guarantees a second field: "30" becomes "30," with an empty second value
  // and gives 30, while "30,90," gives 90. A non-numeric value gives 0 from strtol.
  std::string second = GetField(limitsText + ",", 2, ',');
  if (TrimBlanks(second).empty()) return 30;
  return static_cast<int>(std::strtol(second.c_str(), nullptr, 10));
}

std::string StripVersionLetter(const std::string& version) {
  if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) return version.substr(1);
  return version;
}

FeatureSet DeriveFeatureSet(const std::string& systemCode, const std::string& backOfficeVersion,
                            const std::string& rightsText, bool& tradingRight) {
  FeatureSet fs;
  tradingRight = true;
  // This system code gets a fixed page list with the trading right and ignores the rights text.
  if (systemCode == "svelQHDH") {
    fs.pageList = {kPageOrders, kPageStatement, kPageTransfer, kPageHistory, kPageSettings, kPageHelp};
    return fs;
  }
  const std::string& t = rightsText;
  std::string bare = StripVersionLetter(backOfficeVersion);
  // A version counts as generation 6 when it starts with '6' after one letter is stripped, so "v6"
  // and "6.2" both qualify.
  bool generation6 = !bare.empty() && bare[0] == '6';
  bool transfer, history, parked, stopPage;
  if (generation6) {
    // Flags by position: 0 trading, 1 transfer, 4 popup, 5 parked, 6 history, 7 stop page; a
    // position past the end reads as off.
    auto at = [&](size_t i) { return i < t.size() && t[i] == '1'; };
    tradingRight = at(0);
    fs.popupTicketMode = at(4);
    parked = at(5);
    stopPage = at(7);
    transfer = at(1);
    history = at(6);
  } else {
    // Two-character tokens anywhere in the text.
    auto has = [&](const char* token) { return t.find(token) != std::string::npos; };
    tradingRight = has("A1");
    fs.popupTicketMode = has("G1");
    parked = has("K1");
    stopPage = has("H1");
    transfer = has("C1");
    history = has("I1");
    fs.reservedWithdrawalFeature = has("Y1");
  }
  // Without the trading right every flag is cleared and no page is listed, whatever else the text
  // grants.
  if (!tradingRight) return FeatureSet{};
  // A stop page also needs popup ticket mode, so stopPage alone gives neither the feature nor the
  // conditional page.
  fs.stopOrderFeature = stopPage && fs.popupTicketMode;
  // Pages are appended in PageCode order, so the list is always ascending.
  fs.pageList.push_back(kPageOrders);
  if (parked) fs.pageList.push_back(kPageParked);
  if (fs.stopOrderFeature) fs.pageList.push_back(kPageConditional);
  fs.pageList.push_back(kPageStatement);
  if (transfer) fs.pageList.push_back(kPageTransfer);
  if (history) fs.pageList.push_back(kPageHistory);
  fs.pageList.push_back(kPageSettings);
  fs.pageList.push_back(kPageHelp);
  return fs;
}

}  // namespace vk
