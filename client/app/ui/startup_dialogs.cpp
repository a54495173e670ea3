/*
 * Builds two modal start-up dialogs from GBK text. The statement dialog places its buttons by
 * fixed coordinates, opens maximised and refits its list on every resize. The login dialog puts
 * read-only labelled fields in a two-pair-per-row grid above a notice list. Callers reach the
 * widgets through accessors, and ValueOf finds a field through the object name copied from its
 * label.
 */
#include "client/app/ui/startup_dialogs.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/views/ui/text_list.h"
#include "client/link/ui/qt_text.h"

namespace vk {

StatementConfirmDialog::StatementConfirmDialog(const std::vector<std::string>& lines, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("确认结算单"));
  confirm_ = new QPushButton(QStringLiteral("确认"), this);
  cancel_ = new QPushButton(QStringLiteral("取消"), this);
  // Both buttons sit 12 pixels from the top, spanning x 4–84 and 92–172; the list begins at y 48
  // below them.
  confirm_->setGeometry(4, 12, 80, 26);
  cancel_->setGeometry(92, 12, 80, 26);
  confirm_->setDefault(true);
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  list_ = OneColumnList(QStringLiteral("结算单"), 1024, this);
  // The lines are laid out with blanks: a fixed-pitch font keeps the columns.
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  for (const std::string& line : lines) new QTreeWidgetItem(list_, QStringList{FromGbk(line)});
  // Tab moves from confirm to cancel, then to the list.
  setTabOrder(confirm_, cancel_);
  setTabOrder(cancel_, list_);
  confirm_->setFocus();

  // Resizing before maximising sets the size the window returns to when restored.
  resize(kRestoredWidth, kRestoredHeight);
  setWindowState(Qt::WindowMaximized);
}

void StatementConfirmDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // At the restored 488 x 352 the list lands at (4, 48) and measures 480 x 300; std::max keeps
  // both sizes at zero or more when the dialog is narrower than 8 or shorter than 52.
  list_->setGeometry(4, 48, std::max(0, width() - 8), std::max(0, height() - 52));
}

LoginInfoDialog::LoginInfoDialog(const LoginInformation& info, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("登录信息"));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  // An empty state label in the login reply falls back to "风险级别".
  const QString stateLabel = info.stateLabel.empty() ? QStringLiteral("风险级别") : FromGbk(info.stateLabel);
  const std::pair<QString, std::string> rows[] = {
      {QStringLiteral("客户姓名"), info.customerName},     {QStringLiteral("客 户 号"), info.customerNo},
      {stateLabel, info.stateText},                         {QStringLiteral("风险度"), info.riskDegree},
      {QStringLiteral("上次登录IP"), info.lastLoginIp},     {QStringLiteral("上次登录日期"), info.lastLoginDate},
      {QStringLiteral("上次登录时间"), info.lastLoginTime}, {QStringLiteral("上次登录方式"), info.lastLoginChannel},
  };
  int row = 0;
  for (const auto& [label, value] : rows) {
    auto* name = new QLabel(label, this);
    name->setTextFormat(Qt::PlainText);  // the state label comes from the login reply
    auto* field = new QLineEdit(FromGbk(value), this);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::ClickFocus);
    // Putting the cursor at the start shows the beginning of a value longer than the field.
    field->setCursorPosition(0);
    field->setMinimumWidth(220);
    // The label text doubles as the object name, which is how ValueOf finds the field.
    field->setObjectName(label);
    name->setBuddy(field);
    // Entry n goes to grid row n / 2, using columns 0–1 when n is even and 2–3 when odd; for
    // example, entry 4, "上次登录IP", lands in row 2, columns 0 and 1.
    grid->addWidget(name, row / 2, (row % 2) * 2);
    grid->addWidget(field, row / 2, (row % 2) * 2 + 1);
    ++row;
  }

  notices_ = OneColumnList(QStringLiteral("重要通知"), 384, this);
  notices_->header()->setStretchLastSection(true);
  for (const std::string& line : info.noticeRows) new QTreeWidgetItem(notices_, QStringList{FromGbk(line)});
  notices_->setMinimumHeight(180);

  confirm_ = new QPushButton(QStringLiteral("确认"), this);
  confirm_->setDefault(true);
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(confirm_);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  // Stretch factor 1 gives the notice list all spare height.
  layout->addWidget(notices_, 1);
  layout->addLayout(buttons);
  confirm_->setFocus();
}

// Returns an empty QString when no field carries that label.
QString LoginInfoDialog::ValueOf(const QString& label) const {
  auto* field = findChild<QLineEdit*>(label);
  return field ? field->text() : QString();
}

}  // namespace vk
