// The money pages on screen: the bank-futures transfer page (F6), the
// reserved-withdrawal page and the password page (tabs of the settings
// page). Each binds its widgets to the page's plain class: an action
// copies the boxes into the class, runs it, and shows what it holds after;
// the completions of its requests arrive through its window target.
#pragma once

#include <QComboBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "client/funds/password_page.h"
#include "client/funds/reservation_page.h"
#include "client/funds/transfer_page.h"

// Forward declarations suffice because the views hold only pointers to these widgets.
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace vk {

class QtMessageTarget;

// A combo box that says when its drop-down closes.
class ClosingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Runs after the popup has closed; it is empty unless set.
  std::function<void()> onClose;
  void hidePopup() override;
};

// The transfer form: an account list, read-only account details, kind, password and amount inputs,
// and a list of transfers.
class TransferPageView : public QWidget {
 public:
  // `alert`: empty for the shell's alerts.
  explicit TransferPageView(QWidget* parent = nullptr, std::function<void(const std::string&, int)> alert = {});
  ~TransferPageView() override;

  // Gives direct access to the page object and to the widgets, so callers can drive the form and
  // read what it shows.
  TransferPage& page() { return *page_; }
  QTreeWidget* accountList() const { return accounts_; }
  QTreeWidget* transferList() const { return transfers_; }
  QComboBox* kindBox() const { return kind_; }
  QLineEdit* fundsPasswordBox() const { return funds_; }
  QLineEdit* bankPasswordBox() const { return bank_; }
  QLineEdit* amountBox() const { return amount_; }
  QLineEdit* transferableBox() const { return transferable_; }
  QLineEdit* bankCodeBox() const { return code_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* queryButton() const { return query_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Returning false means Tab and Backtab never move focus between children, in line with the
  // event filter.
  bool focusNextPrevChild(bool) override { return false; }  // Tab is swallowed
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Pull();
  void Show();
  QWidget* FocusWidget(TransferPage::Focus f) const;
  TransferPage::Focus FocusOf(QObject* w) const;

  // Declared before page_ so it is destroyed after page_, which keeps a pointer to it in its
  // hooks.
  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<TransferPage> page_;
  QTreeWidget* accounts_;
  QTreeWidget* transfers_;
  QLineEdit* code_;
  QLineEdit* name_;
  QLineEdit* account_;
  QLineEdit* transferable_;
  // A ClosingComboBox, so closing its drop-down can move focus to the funds password.
  ClosingComboBox* kind_;
  QLineEdit* funds_;
  QLineEdit* bank_;
  QLineEdit* amount_;
  QPushButton* send_;
  QPushButton* query_;
};

// The reserved-withdrawal form: one tab to enter or revoke reservations for a customer, another to
// query them by date range and serial number.
class ReservationPageView : public QWidget {
 public:
  // customerNo and today go to the page object; today is what the start date box shows first.
  ReservationPageView(const std::string& customerNo, const std::string& today, QWidget* parent = nullptr,
                      std::function<void(const std::string&, int)> alert = {});
  ~ReservationPageView() override;

  ReservationPage& page() { return *page_; }
  QTabWidget* tabs() const { return tabs_; }
  QTreeWidget* accountList() const { return accounts_; }
  QTreeWidget* reservationList() const { return list_; }
  QTreeWidget* rangeList() const { return rangeList_; }
  QLineEdit* fundsPasswordBox() const { return funds_; }
  QLineEdit* amountBox() const { return amount_; }
  QLineEdit* withdrawableBox() const { return withdrawable_; }
  QLineEdit* startDateBox() const { return start_; }
  QLineEdit* endDateBox() const { return end_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* revokeButton() const { return revoke_; }
  QPushButton* refreshButton() const { return refresh_; }
  QPushButton* withdrawableButton() const { return refreshWithdrawable_; }
  QPushButton* queryButton() const { return query_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* BuildCurrent();
  QWidget* BuildRange();
  void Pull();
  void Show();
  void LayOutCurrent();
  void LayOutRange();

  // As in the transfer view, the target outlives the page that points to it.
  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<ReservationPage> page_;
  QTabWidget* tabs_;
  // The two tab pages, whose resizes drive LayOutCurrent and LayOutRange.
  QWidget* current_ = nullptr;
  QWidget* range_ = nullptr;
  QLineEdit* customer_ = nullptr;
  QLineEdit* funds_ = nullptr;
  QLineEdit* amount_ = nullptr;
  QLineEdit* code_ = nullptr;
  QLineEdit* account_ = nullptr;
  QLineEdit* withdrawable_ = nullptr;
  QTreeWidget* accounts_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QPushButton* revoke_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* refreshWithdrawable_ = nullptr;
  QLineEdit* start_ = nullptr;
  QLineEdit* end_ = nullptr;
  // Read-only and set once from the customer number; Pull does not read it back.
  QLineEdit* rangeCustomer_ = nullptr;
  QLineEdit* serial_ = nullptr;
  QPushButton* query_ = nullptr;
  QTreeWidget* rangeList_ = nullptr;
};

// The password change form: a type, the old password, a new one and its confirmation.
class PasswordPageView : public QWidget {
 public:
  explicit PasswordPageView(QWidget* parent = nullptr, std::function<void(const std::string&, int)> alert = {});
  ~PasswordPageView() override;

  PasswordPage& page() { return *page_; }
  QComboBox* typeBox() const { return type_; }
  QLineEdit* oldBox() const { return old_; }
  QLineEdit* newBox() const { return new_; }
  QLineEdit* confirmationBox() const { return confirmation_; }
  QPushButton* confirmButton() const { return confirm_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Selecting the tab resets the page.
  void showEvent(QShowEvent* event) override;

 private:
  void Show();
  QWidget* FocusWidget(PasswordPage::Focus f) const;
  PasswordPage::Focus FocusOf(QObject* w) const;

  std::unique_ptr<QtMessageTarget> window_;
  std::unique_ptr<PasswordPage> page_;
  // A plain combo box; Up on it is left to the box itself.
  QComboBox* type_;
  QLineEdit* old_;
  QLineEdit* new_;
  QLineEdit* confirmation_;
  QPushButton* confirm_;
};

}  // namespace vk
