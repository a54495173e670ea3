// "&1自选合约" with the stop-order feature: the custom contract list with
// each contract's stop settings and the editor of the selected one (rules
// in views::StopSettingsEditor).
#pragma once

#include <QWidget>

#include "client/views/stop_settings_editor.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace vk {

class ListRowsModel;

class StopSettingsEditorWidget : public QWidget {
 public:
  explicit StopSettingsEditorWidget(QWidget* parent = nullptr);
  ~StopSettingsEditorWidget() override;
  views::StopSettingsEditor& editor() { return editor_; }
  // Mirrors the editor into the controls.
  void Sync();

  QListWidget* listBox() const { return box_; }
  QTreeView* list() const { return list_; }
  QPushButton* upButton() const { return up_; }
  QPushButton* downButton() const { return down_; }
  QLabel* codeLabel() const { return code_; }
  QCheckBox* enabledBox() const { return enabled_; }
  QLineEdit* lotsEdit() const { return lots_; }
  QLineEdit* stopLossSpreadEdit() const { return lossSpread_; }
  QLineEdit* takeProfitSpreadEdit() const { return profitSpread_; }
  QRadioButton* marketButton() const { return market_; }
  QRadioButton* limitButton() const { return limit_; }
  QLineEdit* ticksEdit() const { return ticks_; }
  QLabel* moneyLabel() const { return money_; }
  QPushButton* confirmButton() const { return confirm_; }

 private:
  void Take();  // the controls' texts into the editor
  views::StopSettingsEditor editor_;
  ListRowsModel* model_ = nullptr;
  QListWidget* box_;
  QTreeView* list_;
  QPushButton* up_;
  QPushButton* down_;
  QLabel* code_;
  QCheckBox* enabled_;
  QLineEdit* lots_;
  QLineEdit* lossSpread_;
  QLineEdit* profitSpread_;
  QRadioButton* market_;
  QRadioButton* limit_;
  QLineEdit* ticks_;
  QLabel* money_;
  QPushButton* confirm_;
};

}  // namespace vk
