// The parked-order page (F3 "预埋单"): the parked orders the broker holds,
// with a check box in every row, the left group " 预埋单发送 " where one
// order is sent with a new price and quantity or deleted, and the batches
// over the checked rows (delete checked, send checked with its summary).
// A sent order's record joins the orders page through the order feed.
//
// The rows come from ParkedOrderList(); each row's record index is its
// store index, and its check box is kept here by that index. The Qt page
// (ui/parked_order_page_view.h) copies the left group's boxes into this
// class before an action and shows what it holds afterwards. Everything
// runs on the user-interface thread. Texts are GBK.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/funds/money_page.h"
#include "client/requests/parked_orders.h"
#include "client/views/list_rows.h"

namespace vk {

class ParkedOrderPage {
 public:
  // What a request of the page is for (its caller tag).
  enum Purpose : uint16_t {
    kQuery = 1, kDeleteOne = 2, kSendOne = 3, kDeleteAll = 4, kSendAll = 5, kQueryAfterSendAll = 6,
  };
  // The controls of the left group that take the focus by key, and the list.
  enum class Focus { kNone, kPrice, kQuantity, kSend, kList };
  enum class Key { kEnter, kDown, kUp };

  // The 15 columns: 12 shown (kept in the list layout file), 3 hidden flags.
  static std::vector<views::ColumnSpec> Columns();
  static std::vector<std::string> Cells(const ParkedOrderInfo& order);
  // Where a key in a left-group control moves the focus (kNone: it stays).
  static Focus KeyMove(Focus at, Key key);

  ParkedOrderPage(views::ListRows& rows, MoneyPageHooks hooks);

  // The left group (GBK). Price and quantity are typed; the others come
  // from the row double-clicked.
  std::string parkedNo, seat, tradeCode, contract, hedgeText, buySellText, openCloseText, price, quantity;

  // Whether the price row stands above the quantity row (JGFirst).
  static bool PriceRowFirst();
  // Where the last action wants the focus; the screen takes it once.
  Focus focus() const { return focus_; }
  Focus TakeFocus() { return std::exchange(focus_, Focus::kNone); }
  bool showSent() const { return showSent_; }

  // Row check boxes (rows as shown now).
  bool Checked(size_t row) const;
  void SetChecked(size_t row, bool checked);
  // "全选" / "全清".
  void CheckAll(bool checked);

  // "显示已发预埋单".
  void SetShowSent(bool show);
  // Rows again from the store: sent orders only with "显示已发预埋单"; every
  // check box cleared.
  void Refill();

  // Double click inside row `row`: its order into the left group.
  void Select(int row);
  // Left "发送" / "删除" / "取消".
  void SendOne();
  void DeleteOne();
  void CancelEdit();
  // Right "删除" / "发送" / "查询".
  void DeleteChecked();
  void SendChecked();
  void Query();

  // The completion message of a request started here.
  void OnRequestDone(RequestSlot& slot);
  // The follow-up the page posted itself (kWmMoneyFollowUp): the request
  // that comes after the reply just handled.
  void OnFollowUp();

 private:
  enum class FollowUp { kNone, kDeleteSent, kQuery, kQueryAfterSendAll, kQueryOrders };

  long StoreIndexOf(const std::string& number) const;
  void ClearGroup();
  void Error(const std::string& text, Focus focus);
  void PostFollowUp(FollowUp what);
  // Removes store entry `index`, its row and its check box; the rows after
  // it keep their place and check boxes.
  void RemoveEntry(size_t index);
  void EmptyStoreAndList();
  void StartDelete(const std::string& number);
  void StartQuery(uint16_t purpose);

  views::ListRows& rows_;
  MoneyPageHooks hooks_;
  std::vector<bool> checks_;  // by store index
  bool showSent_ = false;
  Focus focus_ = Focus::kNone;
  FollowUp followUp_ = FollowUp::kNone;
  std::string followUpNo_;  // the sent order that "Yes" deletes
};

}  // namespace vk
