/*
 * Back ends for the settings page. The custom contract editor works on shell::CustomContractList,
 * the shortcut editor on ShortcutKeyStore, and the stealth hot key is chosen and registered here.
 * g_openEditor lets AddCustomContract, called from elsewhere, go through the editor on screen so
 * its rows and its sorted available_ codes stay in step with the list. Every change to the custom
 * list fires NotifyCustomContractsChanged, which calls the customContractsChanged page hook. Both
 * editors keep their ListRows in step: Reset when entries are added, removed or moved, Update when
 * one entry changes.
 */
#include "client/views/settings_page.h"

#include <algorithm>
#include <cstdio>

#include "client/requests/trading_records.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "client/views/page_hooks.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk::views {

namespace {

// The editor on screen, which shows what AddCustomContract adds.
CustomContractEditor* g_openEditor = nullptr;

// Skips spaces and tabs, takes one sign, then digits up to the first non-digit. It stops taking
// digits once the value reaches 100000000, so the result stays below 10^9: "123456789012" reads as
// 123456789.
long WholeNumber(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 100000000; ++i) v = v * 10 + (text[i] - '0');
  return negative ? -v : v;
}

// Strips spaces and tabs from both ends; all-blank text gives "".
std::string Trimmed(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

bool InCustomList(const std::string& code) {
  const auto& list = shell::CustomContractList();
  return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.contract == code; });
}

// The custom list's rule for a new entry; the entry appended on success.
bool AppendCustomContract(const std::string& code) {
  auto& list = shell::CustomContractList();
  // A full list is reported with a box before the code is even looked at, so any code gets that
  // message.
  if (list.size() >= shell::kMaxCustomContracts) {
    char text[128];
    std::snprintf(text, sizeof text, GBKC("自选合约最多只能加入%d条！"), static_cast<int>(shell::kMaxCustomContracts));
    GetPrompts().Message(text, GBK("系统信息"));
    return false;
  }
  const auto& table = ContractTable();
  bool listed = std::any_of(table.begin(), table.end(), [&](const ContractInfo& c) { return c.contract() == code; });
  // Empty codes, codes not in ContractTable and codes already listed are refused silently.
  if (code.empty() || !listed || InCustomList(code)) return false;
  shell::CustomContractInfo entry;
  entry.contract = code;
  list.push_back(entry);
  // Each successful append notifies the windows around the page.
  NotifyCustomContractsChanged();
  return true;
}

std::vector<std::string> EntryCells(const shell::CustomContractInfo& e) { return {e.contract, e.defaultLots}; }

}  // namespace

// Codes from ContractTable that are not in the custom list, sorted and de-duplicated. Add relies
// on this sort for binary_search and lower_bound.
std::vector<std::string> AvailableCodes() {
  std::vector<std::string> codes;
  for (const ContractInfo& c : ContractTable())
    if (!c.contract().empty() && !InCustomList(c.contract())) codes.push_back(c.contract());
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// ---- tabs ---------------------------------------------------------------------

std::vector<std::string> SettingsTabTexts(bool reservedWithdrawalFeature) {
  // The reserved-withdrawal tab exists only with its feature, and always as the fifth tab.
  std::vector<std::string> tabs = {GBK("&1自选合约"), GBK("&2参数配置"), GBK("&3品种快捷键"), GBK("&4修改密码")};
  if (reservedWithdrawalFeature) tabs.push_back(GBK("&5预约出金"));
  return tabs;
}

// ---- custom contract list -------------------------------------------------------

void NotifyCustomContractsChanged() {
  if (PageHooks().customContractsChanged) PageHooks().customContractsChanged();
}

int AddCustomContract(const std::string& code) {
  // With an editor on screen its rows and available_ are updated too; without one only the list
  // changes.
  if (g_openEditor) return g_openEditor->Add(code);
  return AppendCustomContract(code) ? 1 : 0;
}

const std::vector<ColumnSpec>& CustomContractEditor::Columns() {
  static const std::vector<ColumnSpec> columns = {
      {GBK("自选合约"), 80, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("下单手数"), 80, ColumnAlign::kRight, SortAs::kNone},
  };
  return columns;
}

CustomContractEditor::CustomContractEditor() : rows_(Columns()) {
  Fill();
  // Fill runs first, and the latest editor built becomes the target of AddCustomContract.
  g_openEditor = this;
}

CustomContractEditor::~CustomContractEditor() {
  // Only unregisters when still the registered editor, since a later editor may have replaced it.
  if (g_openEditor == this) g_openEditor = nullptr;
}

void CustomContractEditor::Fill() {
  const auto& list = shell::CustomContractList();
  std::vector<ListRow> rows;
  for (size_t i = 0; i < list.size(); ++i) rows.push_back({i, EntryCells(list[i])});
  rows_.Reset(std::move(rows));
  available_ = AvailableCodes();
  // The first entry is selected, or nothing for an empty list.
  Show(list.empty() ? -1 : 0);
}

void CustomContractEditor::Show(int row) {
  const auto& list = shell::CustomContractList();
  // An out-of-range row clears the selection and both edit texts.
  selected_ = row >= 0 && row < static_cast<int>(list.size()) ? row : -1;
  if (selected_ < 0) {
    shownCode.clear();
    lotsEdit.clear();
    return;
  }
  shownCode = list[static_cast<size_t>(selected_)].contract;
  lotsEdit = list[static_cast<size_t>(selected_)].defaultLots;
}

int CustomContractEditor::Add(const std::string& code) {
  // Only a code of the list box can be added.
  if (shell::CustomContractList().size() < shell::kMaxCustomContracts &&
      !std::binary_search(available_.begin(), available_.end(), code))
    return 0;
  if (!AppendCustomContract(code)) return 0;
  // Reached only when the list was below its limit, so the code passed binary_search and
  // lower_bound finds it.
  available_.erase(std::lower_bound(available_.begin(), available_.end(), code));
  const auto& list = shell::CustomContractList();
  // The new row's record index is the entry's place at the end of the list.
  rows_.Append(list.size() - 1, EntryCells(list.back()));
  Show(static_cast<int>(list.size()) - 1);
  return 1;
}

void CustomContractEditor::Select(int row) { Show(row); }

void CustomContractEditor::Delete(int row) {
  auto& list = shell::CustomContractList();
  if (row < 0 || row >= static_cast<int>(list.size())) return;
  std::string code = list[static_cast<size_t>(row)].contract;
  // Erasing shifts every later entry's index, so all rows are rebuilt instead of one being
  // removed.
  list.erase(list.begin() + row);
  // The code goes back to its sorted place (when the contract table has it).
  available_ = AvailableCodes();
  std::vector<ListRow> rows;
  for (size_t i = 0; i < list.size(); ++i) rows.push_back({i, EntryCells(list[i])});
  rows_.Reset(std::move(rows));
  NotifyCustomContractsChanged();
  // The selection stays at the same index, or moves to the new last entry when the last one was
  // deleted.
  Show(list.empty() ? -1 : std::min(row, static_cast<int>(list.size()) - 1));
}

bool CustomContractEditor::Confirm() {
  // Only a negative number is refused; text that is not a number reads as 0 and passes.
  if (WholeNumber(lotsEdit) < 0) {
    GetPrompts().Message(GBK("默认下单手数不能小于零！"), GBK("错误"), PromptIcon::Error);
    return false;
  }
  auto& list = shell::CustomContractList();
  // The entry is found by the shown code, not by selected_; an empty shownCode matches nothing.
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return !shownCode.empty() && e.contract == shownCode; });
  if (it == list.end()) {
    GetPrompts().Message(GBK("请选择自选合约！"), GBK("错误"), PromptIcon::Error);
    return false;
  }
  it->defaultLots = Trimmed(lotsEdit);
  // Confirming also resets the entry's stop settings: close method "D", with reverse ticks and
  // both spreads cleared.
  it->closeMethod = "D";
  it->reverseTicks.clear();
  it->stopLossSpread.clear();
  it->takeProfitSpread.clear();
  size_t index = static_cast<size_t>(it - list.begin());
  rows_.Update(index, EntryCells(*it));
  // The edits are cleared on success, so a second Confirm without a new selection reports
  // "请选择自选合约！".
  shownCode.clear();
  lotsEdit.clear();
  return true;
}

// Callers pass valid indexes (MoveUp and MoveDown check them). The selection follows the moved
// entry to `b`.
void CustomContractEditor::Swap(int a, int b) {
  auto& list = shell::CustomContractList();
  std::swap(list[static_cast<size_t>(a)], list[static_cast<size_t>(b)]);
  std::vector<ListRow> rows;
  for (size_t i = 0; i < list.size(); ++i) rows.push_back({i, EntryCells(list[i])});
  rows_.Reset(std::move(rows));
  Show(b);
  NotifyCustomContractsChanged();
}

void CustomContractEditor::MoveUp() {
  if (selected_ > 0) Swap(selected_, selected_ - 1);
}

void CustomContractEditor::MoveDown() {
  if (selected_ >= 0 && selected_ + 1 < static_cast<int>(shell::CustomContractList().size()))
    Swap(selected_, selected_ + 1);
}

// ---- product shortcut keys ------------------------------------------------------

namespace {
const std::vector<ColumnSpec>& ShortcutEditorColumns() {
  static const std::vector<ColumnSpec> columns = {
      {GBK("快捷键"), 56, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("快捷方式"), 80, ColumnAlign::kLeft, SortAs::kNone},
      {GBK("快捷名称"), 80, ColumnAlign::kLeft, SortAs::kNone},
  };
  return columns;
}
}  // namespace

ShortcutEditor::ShortcutEditor() : rows_(ShortcutEditorColumns()) {
  Redraw();
  // Starts with the first key selected when the store has one.
  Select(0);
}

void ShortcutEditor::Redraw() {
  const shell::ShortcutKeys& keys = shell::ShortcutKeyStore();
  std::vector<ListRow> rows;
  // Row i shows key i; Confirm relies on this when it uses the key number as the row to update.
  for (size_t i = 0; i < keys.size(); ++i) rows.push_back({i, {keys[i].keyText, keys[i].shortcut, keys[i].name}});
  rows_.Reset(std::move(rows));
}

void ShortcutEditor::Select(int row) {
  // An out-of-range row leaves the selection and edits as they were.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  selected_ = row;
  keyEdit = rows_.cell(static_cast<size_t>(row), 0);
  shortcutEdit = rows_.cell(static_cast<size_t>(row), 1);
  nameEdit = rows_.cell(static_cast<size_t>(row), 2);
}

bool ShortcutEditor::Confirm() {
  long key = WholeNumber(keyEdit);
  // The key edit is read-only: it holds a row's key or nothing.
  if (Trimmed(keyEdit).empty() || key < 0 || key >= static_cast<long>(shell::kShortcutKeyCount)) {
    GetPrompts().Message(GBK("请选择快捷键！"), GBK("系统信息"));
    return false;
  }
  shell::ShortcutKey& entry = shell::ShortcutKeyStore()[static_cast<size_t>(key)];
  // What the file can hold (20 bytes with the closing NUL).
  entry.keyText = keyEdit.substr(0, GbkSafePrefix(keyEdit, 9));
  entry.shortcut = Trimmed(shortcutEdit).substr(0, GbkSafePrefix(Trimmed(shortcutEdit), 19));
  entry.name = nameEdit.substr(0, GbkSafePrefix(nameEdit, 19));
  // The key number is also the row, since Redraw puts key i on row i.
  rows_.Update(static_cast<size_t>(key), {entry.keyText, entry.shortcut, entry.name});
  keyEdit.clear();
  shortcutEdit.clear();
  nameEdit.clear();
  return true;
}

// ---- stealth hot key ------------------------------------------------------------

const std::vector<HotKeyChoice>& HotKeyChoices() {
  // The last choice is "none" with key 0; HotKeyChoiceIndex relies on it being last.
  static const std::vector<HotKeyChoice> choices = {
      {"Alt+F12", 0x7B}, {"Alt+F11", 0x7A}, {"Alt+F10", 0x79}, {"Alt+F9", 0x78}, {"Alt+F8", 0x77},
      {"Alt+F7", 0x76},  {"Alt+F6", 0x75},  {"Alt+F5", 0x74},  {GBK("不设热健"), 0},
  };
  return choices;
}

int HotKeyChoiceIndex(int virtualKey) {
  const auto& c = HotKeyChoices();
  // The last entry is skipped, so 0 or any key not offered maps to the last index, 8.
  for (size_t i = 0; i + 1 < c.size(); ++i)
    if (c[i].virtualKey == virtualKey) return static_cast<int>(i);
  return static_cast<int>(c.size()) - 1;
}

bool ChangeHotKey(int virtualKey, const std::function<void()>& unregisterKey,
                  const std::function<bool(int virtualKey)>& registerAltKey) {
  // The old key is released first, and the new value stored before the attempt to register it.
  if (unregisterKey) unregisterKey();
  shell::AppSettings().HotKey = virtualKey;
  // 0 means no hot key: stored and done.
  if (virtualKey == 0) return true;
  if (registerAltKey && registerAltKey(virtualKey)) return true;
  // A refused registration stores 0, so the app is left with no hot key at all.
  shell::AppSettings().HotKey = 0;
  GetPrompts().Message(GBK("热键注册冲突！"), GBK("系统信息"));
  return false;
}

}  // namespace vk::views
