// The start-up's modal dialogs: the settlement statement confirmation
// "确认结算单" and the login information "登录信息".
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "client/app/startup.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace vk {

// Lists the statement lines under the column "结算单"; "确认" (default)
// accepts, "取消" and Escape reject. Opens maximised; restored it is
// 488 x 352. The list fills the dialog 4 pixels from the left, right and
// bottom edges and 48 from the top.
class StatementConfirmDialog : public QDialog {
 public:
  static constexpr int kRestoredWidth = 488;
  static constexpr int kRestoredHeight = 352;

  explicit StatementConfirmDialog(const std::vector<std::string>& lines, QWidget* parent = nullptr);

  QTreeWidget* list() const { return list_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTreeWidget* list_;
  QPushButton* confirm_;
  QPushButton* cancel_;
};

// The customer's login data and the notice rows; "确认" closes it.
class LoginInfoDialog : public QDialog {
 public:
  explicit LoginInfoDialog(const LoginInformation& info, QWidget* parent = nullptr);

  // The text shown beside a label ("客户姓名", "客 户 号", the state label,
  // "风险度", "上次登录IP", "上次登录日期", "上次登录时间", "上次登录方式").
  QString ValueOf(const QString& label) const;
  QTreeWidget* noticeList() const { return notices_; }
  QPushButton* confirmButton() const { return confirm_; }

 private:
  QTreeWidget* notices_;
  QPushButton* confirm_;
};

}  // namespace vk
