/*
 * Tests the settings page against the process-wide contract table, custom contract list, shortcut
 * key store and settings. Each test starts from a table of eight codes and an empty custom list.
 * It counts custom list notifications through the page hook and records prompts instead of showing
 * them. The editors write straight into these shared lists, so TearDown puts every list and hook
 * back before the next test.
 */
#include "client/views/settings_page.h"

#include <gtest/gtest.h>

#include "client/requests/trading_records.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "client/views/page_hooks.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk::views {
namespace {

class SettingsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrompts(&prompts_);
    ContractTable().clear();
    for (const char* code : {"rb2705", "cu2702", "m2705", "SR705", "IF2703", "au2706", "ag2706", "zn2702"}) {
      ContractInfo c;
      c.f[ContractInfo::kContract] = code;
      ContractTable().push_back(c);
    }
    shell::CustomContractList().clear();
    // Every successful add, delete or move goes through NotifyCustomContractsChanged, so changes_
    // counts them. Refused adds and moves leave it unchanged.
    PageHooks().customContractsChanged = [this] { ++changes_; };
  }
  void TearDown() override {
    // The hook captures this fixture, so it is cleared before the fixture goes away.
    PageHooks().customContractsChanged = nullptr;
    SetPrompts(nullptr);
    shell::CustomContractList().clear();
    ContractTable().clear();
    // ShortcutEditor::Confirm writes into the process-wide store, so the defaults are restored for
    // later tests.
    shell::ShortcutKeyStore() = shell::DefaultShortcutKeys();
  }
  std::vector<std::string> ListCodes() {
    std::vector<std::string> out;
    for (const auto& e : shell::CustomContractList()) out.push_back(e.contract);
    return out;
  }
  RecordingPrompts prompts_;
  int changes_ = 0;
};

using Codes = std::vector<std::string>;

TEST_F(SettingsPageTest, AddedContractsLeaveTheListBoxAndComeBackSorted) {
  shell::CustomContractInfo kept;
  kept.contract = "cu2702";
  kept.defaultLots = "3";
  shell::CustomContractList().push_back(kept);
  CustomContractEditor editor;
  // cu2702 is already in the list, so it is left out. The sort is by bytes, so the upper-case
  // codes IF2703 and SR705 come before every lower-case one.
  EXPECT_EQ(editor.available(), (Codes{"IF2703", "SR705", "ag2706", "au2706", "m2705", "rb2705", "zn2702"}));
  EXPECT_EQ(editor.selected(), 0);
  EXPECT_EQ(editor.shownCode, "cu2702");
  EXPECT_EQ(editor.lotsEdit, "3");

  // Through the contracts page's menu while the editor is open: the editor shows it.
  EXPECT_EQ(AddCustomContract("m2705"), 1);
  // Whether added from the contracts page or from the editor, the new row becomes the selection:
  // after rb2705 the selection is row 2 and its code is shown.
  EXPECT_EQ(editor.Add("rb2705"), 1);
  EXPECT_EQ(AddCustomContract("rb2705"), 0) << "already in the list";
  EXPECT_EQ(AddCustomContract("xx9999"), 0) << "not a contract of the table";
  EXPECT_EQ(ListCodes(), (Codes{"cu2702", "m2705", "rb2705"}));
  EXPECT_EQ(editor.rows().size(), 3u);
  EXPECT_EQ(editor.selected(), 2);
  EXPECT_EQ(editor.shownCode, "rb2705");
  // A new entry gets "D" as its close method, even though its stop fields stay empty.
  EXPECT_EQ(shell::CustomContractList()[2].closeMethod, "D");
  EXPECT_EQ(editor.available(), (Codes{"IF2703", "SR705", "ag2706", "au2706", "zn2702"}));
  // Two adds succeeded; the two refused ones sent no notification.
  EXPECT_EQ(changes_, 2);

  editor.Delete(1);
  EXPECT_EQ(ListCodes(), (Codes{"cu2702", "rb2705"}));
  EXPECT_EQ(editor.available(), (Codes{"IF2703", "SR705", "ag2706", "au2706", "m2705", "zn2702"}));
  // Deleting row 1 of three keeps the selection at row 1, which now holds rb2705. With only one
  // row left, the selection moves to row 0. Once the list is empty the selection is -1 and nothing
  // is shown.
  EXPECT_EQ(editor.selected(), 1) << "the row at the same position";
  EXPECT_EQ(editor.shownCode, "rb2705");
  editor.Delete(1);
  EXPECT_EQ(editor.selected(), 0) << "the last row";
  editor.Delete(0);
  EXPECT_EQ(editor.selected(), -1);
  EXPECT_EQ(editor.shownCode, "");
  // 2 adds + 3 deletes = 5 notifications, and no box was shown for any of them.
  EXPECT_EQ(changes_, 5);
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(SettingsPageTest, SeventhContractIsRefused) {
  CustomContractEditor editor;
  // The list is full at six entries. The seventh add is refused with one box, and the list box
  // keeps the two codes that are left, sorted.
  for (const char* code : {"rb2705", "cu2702", "m2705", "SR705", "IF2703", "au2706"}) ASSERT_EQ(editor.Add(code), 1);
  EXPECT_EQ(AddCustomContract("zn2702"), 0);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, GBK("自选合约最多只能加入6条！"));
  EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
  EXPECT_EQ(shell::CustomContractList().size(), 6u);
  EXPECT_EQ(editor.available(), (Codes{"ag2706", "zn2702"}));
}

TEST_F(SettingsPageTest, WithoutAnEditorTheListStillTakesTheContract) {
  EXPECT_EQ(AddCustomContract("au2706"), 1);
  EXPECT_EQ(ListCodes(), (Codes{"au2706"}));
  EXPECT_EQ(changes_, 1);
}

TEST_F(SettingsPageTest, UpAndDownSwapOnlyInsideTheList) {
  CustomContractEditor editor;
  for (const char* code : {"rb2705", "cu2702", "m2705"}) editor.Add(code);
  // Only the moves below are counted.
  changes_ = 0;
  editor.Select(0);
  // MoveUp on the first row and MoveDown on the last row are no-ops. They change neither the list
  // nor the count.
  editor.MoveUp();
  editor.Select(2);
  editor.MoveDown();
  EXPECT_EQ(ListCodes(), (Codes{"rb2705", "cu2702", "m2705"}));
  EXPECT_EQ(changes_, 0);
  // Row 2 is still selected, so MoveUp swaps rows 1 and 2, and MoveDown then swaps them back. That
  // makes two notifications.
  editor.MoveUp();
  EXPECT_EQ(ListCodes(), (Codes{"rb2705", "m2705", "cu2702"}));
  EXPECT_EQ(editor.selected(), 1) << "the selection moves with the entry";
  EXPECT_EQ(editor.rows().cell(1, 0), "m2705");
  editor.MoveDown();
  EXPECT_EQ(ListCodes(), (Codes{"rb2705", "cu2702", "m2705"}));
  EXPECT_EQ(changes_, 2);
}

TEST_F(SettingsPageTest, ConfirmStoresLotsAndClearsStopSettings) {
  shell::CustomContractInfo e;
  e.contract = "cu2702";
  e.closeMethod = "1";
  e.reverseTicks = "2";
  e.stopLossSpread = "100";
  e.takeProfitSpread = "200";
  shell::CustomContractList().push_back(e);
  CustomContractEditor editor;
  editor.lotsEdit = "-1";
  // A negative lots value is refused with an error box, and the entry is left as it was.
  EXPECT_FALSE(editor.Confirm());
  EXPECT_EQ(prompts_.shown.back().text, GBK("默认下单手数不能小于零！"));
  EXPECT_EQ(prompts_.shown.back().icon, PromptIcon::Error);

  editor.lotsEdit = "5";
  ASSERT_TRUE(editor.Confirm());
  const auto& stored = shell::CustomContractList()[0];
  // Confirm stores the lots and resets the close method to "D". It also empties the reverse ticks
  // and both spreads.
  EXPECT_EQ(std::vector<std::string>({stored.defaultLots, stored.closeMethod, stored.reverseTicks, stored.stopLossSpread,
                                      stored.takeProfitSpread}),
            std::vector<std::string>({"5", "D", "", "", ""}));
  EXPECT_EQ(editor.rows().cell(0, 1), "5");
  // After a confirmation nothing is shown, so the next Confirm has no entry to write to.
  EXPECT_EQ(editor.shownCode, "");

  editor.lotsEdit = "2";
  EXPECT_FALSE(editor.Confirm()) << "nothing shown after a confirmation";
  EXPECT_EQ(prompts_.shown.back().text, GBK("请选择自选合约！"));
  EXPECT_EQ(prompts_.shown.back().caption, GBK("错误"));
}

TEST_F(SettingsPageTest, ShortcutEntryEditedByItsKey) {
  ShortcutEditor editor;
  // The first row is selected on opening, and its key is in the edit.
  EXPECT_EQ(editor.keyEdit, "0");
  editor.Select(3);
  editor.shortcutEdit = "cu0410";
  editor.nameEdit = GBK("铜");
  ASSERT_TRUE(editor.Confirm());
  EXPECT_EQ(shell::ShortcutKeyStore()[3].shortcut, "cu0410");
  EXPECT_EQ(shell::ShortcutKeyStore()[3].name, GBK("铜"));
  EXPECT_EQ(editor.rows().cell(3, 1), "cu0410");
  // A successful Confirm empties the key edit, so a second Confirm has no key and is refused.
  EXPECT_EQ(editor.keyEdit, "");
  EXPECT_FALSE(editor.Confirm());
  EXPECT_EQ(prompts_.shown.back().text, GBK("请选择快捷键！"));
  // A name longer than the file's field is cut on a character boundary.
  editor.Select(4);
  editor.nameEdit = GBK("一二三四五六七八九十一二三四五六");
  ASSERT_TRUE(editor.Confirm());
  // Sixteen double-byte characters (32 bytes) are stored as nine characters, which is 18 bytes.
  EXPECT_EQ(shell::ShortcutKeyStore()[4].name, GBK("一二三四五六七八九"));
}

TEST_F(SettingsPageTest, HotKeyChoiceRegistersOrFallsBackToNone) {
  int registered = 0, unregistered = 0;
  // Unregistering clears the recorded key and counts the call.
  auto unreg = [&] { registered = 0, ++unregistered; };
  // Every key except 0x7A is registered and recorded.
  auto reg = [&](int vk) { return vk == 0x7A ? false : (registered = vk, true); };  // Alt+F11 is taken
  const auto& choices = HotKeyChoices();
  // Eight keys from 0x7B down to 0x74, plus "不设热健" with key 0, make nine choices. Choice 3 is 0x7B
  // - 3 = 0x78.
  ASSERT_EQ(choices.size(), 9u);
  EXPECT_EQ(choices[3].label, "Alt+F9");

  EXPECT_TRUE(ChangeHotKey(choices[3].virtualKey, unreg, reg));
  EXPECT_EQ(registered, 0x78);
  EXPECT_EQ(shell::AppSettings().HotKey, 0x78);
  // Choice 8 has key 0: the old key is given up and none is registered.
  EXPECT_TRUE(ChangeHotKey(choices[8].virtualKey, unreg, reg));
  EXPECT_EQ(registered, 0) << "no key stays registered";
  EXPECT_EQ(shell::AppSettings().HotKey, 0);
  EXPECT_EQ(HotKeyChoiceIndex(0), 8);

  // A failed registration returns false, leaves HotKey at 0 and shows the conflict box.
  EXPECT_FALSE(ChangeHotKey(0x7A, unreg, reg));
  EXPECT_EQ(shell::AppSettings().HotKey, 0);
  EXPECT_EQ(prompts_.shown.back().text, GBK("热键注册冲突！"));
  // Each of the three ChangeHotKey calls gave up the old key first, whether or not the new one
  // registered.
  EXPECT_EQ(unregistered, 3);
  EXPECT_EQ(HotKeyChoiceIndex(0x7B), 0);
  shell::AppSettings().HotKey = 123;
}

}  // namespace
}  // namespace vk::views
