// The settings page on screen: the tabs "&1自选合约", "&2参数配置",
// "&3品种快捷键", "&4修改密码" and, with the reserved-withdrawal feature,
// "&5预约出金". Every control writes its setting when it is used.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "client/requests/session.h"
#include "client/views/settings_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QListWidget;
class QRadioButton;
class QTreeView;

namespace vk {

class LabelTabWidget;
class ListRowsModel;

enum class SettingsTab { kCustomContracts, kOptions, kShortcuts, kPassword, kReservedWithdrawal };
// The tabs whose pages belong to other parts of the client (the password
// change, the reserved withdrawals and, with the stop-order feature, the
// custom contract editor with stop settings) are made through a factory
// those parts install. Without one the tab names its page.
using SettingsTabFactory = std::function<QWidget*(QWidget* parent)>;
void SetSettingsTabFactory(SettingsTab tab, SettingsTabFactory factory);

// "&1自选合约" without the stop-order feature.
class CustomContractEditorWidget : public QWidget {
 public:
  explicit CustomContractEditorWidget(QWidget* parent = nullptr);
  ~CustomContractEditorWidget() override;
  views::CustomContractEditor& editor() { return editor_; }
  QListWidget* listBox() const { return box_; }
  QTreeView* list() const { return list_; }
  QLineEdit* lotsEdit() const { return lots_; }
  QPushButton* confirmButton() const { return confirm_; }
  QLabel* codeLabel() const { return code_; }
  // The editor's state onto the controls.
  void Sync();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  views::CustomContractEditor editor_;
  QListWidget* box_;
  QPushButton* up_;
  QPushButton* down_;
  QTreeView* list_;
  ListRowsModel* model_;
  QLabel* code_;
  QLabel* lotsLabel_;
  QLineEdit* lots_;
  QPushButton* confirm_;
};

// "&3品种快捷键".
class ShortcutEditorWidget : public QWidget {
 public:
  explicit ShortcutEditorWidget(QWidget* parent = nullptr);
  views::ShortcutEditor& editor() { return editor_; }
  QTreeView* list() const { return list_; }
  QLineEdit* shortcutEdit() const { return shortcut_; }
  QLineEdit* nameEdit() const { return name_; }
  QPushButton* confirmButton() const { return confirm_; }
  void Sync();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Confirm();
  void SelectRow(int row);
  views::ShortcutEditor editor_;
  QTreeView* list_;
  ListRowsModel* model_;
  QWidget* group_;
  QLineEdit* key_;
  QLineEdit* shortcut_;
  QLineEdit* name_;
  QPushButton* confirm_;
};

class SettingsPageWidget : public QWidget {
 public:
  struct HotKeyHooks {
    std::function<void()> unregisterKey;
    std::function<bool(int virtualKey)> registerAltKey;
  };
  SettingsPageWidget(const FeatureSet& features, HotKeyHooks hotKey, QWidget* parent = nullptr);

  LabelTabWidget* tabs() const { return tabs_; }
  // Selects tab `index` and shows it (nothing when there is none).
  void SelectSettingsTab(int index);
  CustomContractEditorWidget* customEditor() const { return custom_; }
  ShortcutEditorWidget* shortcutEditor() const { return shortcuts_; }
  QWidget* optionsPage() const { return options_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* BuildOptions(bool popupTicketMode);
  void ShowOptionValues();

  HotKeyHooks hotKey_;
  LabelTabWidget* tabs_;
  CustomContractEditorWidget* custom_ = nullptr;
  ShortcutEditorWidget* shortcuts_ = nullptr;
  QWidget* options_ = nullptr;
  QRadioButton* sound_[3] = {};
  QRadioButton* errorContinue_[2] = {};  // 继续, 停止
  QRadioButton* priceFirst_[2] = {};     // 价格在先, 数量在先
  QComboBox* hotKeyBox_ = nullptr;
};

}  // namespace vk
