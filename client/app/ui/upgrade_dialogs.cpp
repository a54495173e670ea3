/*
 * Binds shell::UpgradeConfirmation to a Qt dialog. The model supplies the texts and note lines and
 * decides every button, key and check-box outcome. The dialog closes only when a model handler
 * returns true. QtVersionPromptUi shows this dialog and system messages with the start-up note
 * hidden, reads the choice back from the model, and starts the upgrade from the session's version
 * data.
 */
#include "client/app/ui/upgrade_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <optional>

#include "client/app/startup.h"
#include "client/app/ui/progress_note.h"
#include "client/views/ui/text_list.h"
#include "client/link/ui/qt_text.h"
#include "client/requests/session.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {

UpgradeConfirmDialog::UpgradeConfirmDialog(shell::UpgradeConfirmation& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), model_(model) {
  setWindowTitle(FromGbk(shell::UpgradeConfirmation::Caption()));

  notes_ = OneColumnList(FromGbk(shell::UpgradeConfirmation::ColumnTitle()), shell::UpgradeConfirmation::kColumnWidth,
                         this);
  // The minimum width is the column width plus 24 pixels.
  notes_->setMinimumSize(shell::UpgradeConfirmation::kColumnWidth + 24, 160);
  // NoFocus keeps the note list out of the tab chain set below.
  notes_->setFocusPolicy(Qt::NoFocus);
  for (const std::string& line : model_.noteLines()) new QTreeWidgetItem(notes_, QStringList{FromGbk(line)});

  installed_ = new QLabel(FromGbk(model_.installedLabel()), this);
  latest_ = new QLabel(FromGbk(model_.latestLabel()), this);
  // Issue texts come from the version file and the version reply.
  installed_->setTextFormat(Qt::PlainText);
  latest_->setTextFormat(Qt::PlainText);
  remind_ = new QCheckBox(FromGbk(shell::UpgradeConfirmation::RemindText()), this);
  upgradeNow_ = new QPushButton(QStringLiteral("立刻升级"), this);
  notNow_ = new QPushButton(QStringLiteral("暂不升级"), this);
  // Enter does nothing here: no button answers it.
  for (QPushButton* b : {upgradeNow_, notNow_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  // Each toggle is stored in the model first, then the button state is re-read from the model, so
  // the model alone decides whether "立刻升级" is enabled.
  connect(remind_, &QCheckBox::toggled, this, [this](bool checked) {
    model_.SetRemindChecked(checked);
    upgradeNow_->setEnabled(model_.UpgradeNowEnabled());
  });
  connect(upgradeNow_, &QPushButton::clicked, this, [this] {
    // The dialog closes only when the model accepts the choice; otherwise it stays open.
    if (model_.OnUpgradeNow()) accept();
  });
  connect(notNow_, &QPushButton::clicked, this, [this] {
    auto ask = [](const std::string& text, const std::string& title) {
      return GetPrompts().AskYesNo(text, title, PromptIcon::Warning);
    };
    // The model receives a Yes/No question callback, so it decides whether and what to ask.
    if (model_.OnNotNow(ask)) accept();
  });

  auto* versions = new QHBoxLayout;
  versions->addWidget(installed_);
  versions->addSpacing(24);
  versions->addWidget(latest_);
  versions->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(remind_);
  buttons->addStretch();
  buttons->addWidget(upgradeNow_);
  buttons->addWidget(notNow_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(notes_, 1);
  layout->addLayout(versions);
  layout->addLayout(buttons);
  setTabOrder(upgradeNow_, notNow_);
  setTabOrder(notNow_, remind_);
  upgradeNow_->setFocus();
}

// Escape lands here; the dialog closes through accept only when the model agrees, so it never ends
// as Rejected.
void UpgradeConfirmDialog::reject() {
  if (model_.OnEscape()) accept();
}

void UpgradeConfirmDialog::keyPressEvent(QKeyEvent* event) {
  // Return and Enter are consumed whatever the model answers, so QDialog's default-button handling
  // never runs.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (model_.OnEnter()) accept();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Ignoring the event keeps the dialog open when the window manager asks it to close.
void UpgradeConfirmDialog::closeEvent(QCloseEvent* event) {
  // There is no close box: a close request from outside is not a choice.
  event->ignore();
}

void QtVersionPromptUi::ShowMessage(const std::string& text) {
  // The optional makes hiding conditional on an attached note; its destructor shows the note again
  // on return.
  std::optional<ProgressNote::HiddenWhile> hidden;
  if (note_) hidden.emplace(*note_);
  GetPrompts().Message(text, GBK("系统信息"));
}

shell::UpgradeChoice QtVersionPromptUi::Confirm(shell::UpgradeConfirmation& model) {
  std::optional<ProgressNote::HiddenWhile> hidden;
  if (note_) hidden.emplace(*note_);
  UpgradeConfirmDialog dialog(model, QApplication::activeWindow());
  dialog.exec();
  // The exec result is unused; the answer is whatever the model recorded.
  return model.choice();
}

bool QtVersionPromptUi::StartUpgrade(std::string& error) {
  const SessionValues& session = Session();
  return shell::StartUpgrade(session.installedVersion, LoginAnnouncedVersions(),
                             static_cast<shell::VersionState>(session.versionState), error);
}

}  // namespace vk
