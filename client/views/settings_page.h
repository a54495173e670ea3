// The settings page ("F8:设置"): its tabs, the custom contract list editor,
// the product shortcut key editor and the stealth hot key. Every change takes
// effect at once in the process-wide settings and lists (client/shell),
// which are written to their files at exit. Texts are GBK.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/views/list_rows.h"

namespace vk::views {

// ---- tabs ---------------------------------------------------------------------

// "&1自选合约", "&2参数配置", "&3品种快捷键", "&4修改密码" and, with the
// reserved-withdrawal feature, "&5预约出金".
std::vector<std::string> SettingsTabTexts(bool reservedWithdrawalFeature);

// ---- custom contract list -------------------------------------------------------

// Every edit of the custom contract list (this page's editors, the
// contracts page's menu) ends here: PageHooks().customContractsChanged tells
// the trading view, whose board and contracts page show the list.
void NotifyCustomContractsChanged();

// Appends `code` to the custom contract list with empty default lots and no
// stop settings: 0 when the list is full (after the box "自选合约最多只能加入%d条！"),
// when the contract table lacks the code or the list holds it already. An
// open editor shows the new row selected. Used by the editor's list box and
// by the contracts page's menu.
int AddCustomContract(const std::string& code);
// The codes of the contract table that the custom list does not hold, sorted
// (the list box of the custom contract editors).
std::vector<std::string> AvailableCodes();

class CustomContractEditor {
 public:
  // Fills the list from the custom contract list (first row selected and
  // shown) and the list box with the other codes of the contract table.
  CustomContractEditor();
  ~CustomContractEditor();
  CustomContractEditor(const CustomContractEditor&) = delete;
  CustomContractEditor& operator=(const CustomContractEditor&) = delete;

  static const std::vector<ColumnSpec>& Columns();  // "自选合约", "下单手数"

  const std::vector<std::string>& available() const { return available_; }  // sorted
  ListRows& rows() { return rows_; }
  int selected() const { return selected_; }
  // The contract shown above the edit and the edit "默认下单手数".
  std::string shownCode, lotsEdit;

  int Add(const std::string& code);  // a double-click in the list box
  void Select(int row);              // a click on a row: shown, focus to the edit
  void Delete(int row);              // the menu entry "删除"
  bool Confirm();                    // "确认"
  void MoveUp();                     // "↑"
  void MoveDown();                   // "↓"

 private:
  void Fill();
  void Show(int row);
  void Swap(int a, int b);

  std::vector<std::string> available_;
  ListRows rows_;
  int selected_ = -1;
};

// ---- product shortcut keys ------------------------------------------------------

class ShortcutEditor {
 public:
  ShortcutEditor();  // one row per key, the first selected and in the edits

  ListRows& rows() { return rows_; }
  int selected() const { return selected_; }
  std::string keyEdit, shortcutEdit, nameEdit;

  void Select(int row);  // a click or right-click: the row into the edits
  // "确认": the edits into the entry their key names; "请选择快捷键！" when
  // there is no key. True when an entry changed.
  bool Confirm();

 private:
  void Redraw();
  ListRows rows_;
  int selected_ = -1;
};

// ---- stealth hot key ------------------------------------------------------------

struct HotKeyChoice {
  std::string label;  // "Alt+F12" ... "Alt+F5", "不设热健"
  int virtualKey;     // 0x7B ... 0x74, 0
};
const std::vector<HotKeyChoice>& HotKeyChoices();
// The entry that shows `virtualKey` (the last, "不设热健", for 0 or another).
int HotKeyChoiceIndex(int virtualKey);

// A new choice of 隐身热健: the old key given up, the new one stored in
// `HotKey` and registered with Alt. When registration fails `HotKey` becomes
// 0 and "热键注册冲突！" is shown. True when the choice holds.
bool ChangeHotKey(int virtualKey, const std::function<void()>& unregisterKey,
                  const std::function<bool(int virtualKey)>& registerAltKey);

}  // namespace vk::views
