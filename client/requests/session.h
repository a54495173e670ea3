// Process-wide values of the logged-in session, set by the start-up and read
// by the screens: who is logged in, the trading date, the back office, the
// login time, the installed version and the feature set of the account.
#pragma once

#include <string>
#include <vector>

#include "verlift/verlift.h"

namespace vk {

// Page codes of the main window, in key order F2 ... F8, F1.
enum PageCode {
  kPageOrders = 0, kPageParked = 1, kPageConditional = 2, kPageStatement = 3, kPageTransfer = 4,
  kPageHistory = 5, kPageSettings = 6, kPageHelp = 7,
};

struct FeatureSet {
  std::vector<int> pageList;
  bool popupTicketMode = false;
  bool stopOrderFeature = false;
  bool reservedWithdrawalFeature = false;
};

// The feature set of the account's rights text. `tradingRight` is false when
// the account may not trade online (the login ends then).
FeatureSet DeriveFeatureSet(const std::string& systemCode, const std::string& backOfficeVersion,
                            const std::string& rightsText, bool& tradingRight);

struct SessionValues {
  std::string customerName;
  std::string tradingDate = "20031110";  // before login
  std::string backOfficeVersion;         // without one leading "v"/"V"
  int historyRange = 30;                 // longest history query range in days
  long loginTime = 0;                    // seconds since midnight
  VersionEntry installedVersion{};
  int versionState = -1;
  FeatureSet features;
};

// The session (user-interface thread; request builders read the trading
// date through GetTradingDate).
SessionValues& Session();
std::string GetTradingDate();
void SetTradingDate(const std::string& date);

// Second comma-separated value of the limits text; 30 when missing.
int HistoryRangeFromLimits(const std::string& limitsText);
// "V6.1" -> "6.1"; only one leading letter goes.
std::string StripVersionLetter(const std::string& version);

}  // namespace vk
