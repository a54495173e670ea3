// The funds page ("&4查资金"): the read-only fields of the last funds query,
// in the full layout or, for a back office whose version starts with 5, the
// compact one (fewer fields, two of them sums). A negative amount is drawn
// in RGB(255,0,128).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/requests/trading_records.h"

namespace vk {
class MessageTarget;
struct RequestSlot;
}  // namespace vk

namespace vk::views {

// The compact layout: the back-office version's first digit is 5.
bool CompactFundsLayout(const std::string& backOfficeVersion);
// "追保", "强平", "穿仓" for 1, 2, 3; "正常" for anything else.
const std::string& RiskLevelName(const std::string& code);
// Whether a field's text is drawn in RGB(255,0,128): read as a whole
// number it is below zero ("-0.50" reads as 0 and stays black).
bool DrawnAsNegative(const std::string& text);

struct FundsField {
  std::string label;  // "可用资金" ...
  std::string text;
};

// The fields of a layout, in screen order, with the texts of `funds`.
std::vector<FundsField> FundsFields(const FundInfo& funds, bool compact);

class FundsPage {
 public:
  static constexpr uint16_t kQueryTag = 1;
  static const std::string& HintText();  // "点击查询刷新资金信息" (full layout)
  static const std::string& CurrencyText();  // "人民币"

  // The fields follow the funds record when the account has been read
  // again (account_read.h).
  FundsPage(bool compact, MessageTarget* window);
  ~FundsPage();
  FundsPage(const FundsPage&) = delete;
  FundsPage& operator=(const FundsPage&) = delete;

  bool compact() const { return compact_; }
  // The fields as shown now (empty texts before the first query).
  const std::vector<FundsField>& fields() const { return fields_; }

  // The full layout turns the button off while the query runs; the compact
  // one leaves it alone.
  std::function<void(bool enabled)> setQueryEnabled;
  std::function<void()> fieldsChanged;

  void Query();
  void OnCompletion(const RequestSlot& slot);

 private:
  void EnableQuery();
  bool compact_;
  MessageTarget* window_;
  std::vector<FundsField> fields_;
  int accountReadId_ = 0;
};

}  // namespace vk::views
