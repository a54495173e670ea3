/*
 * Checks the stop settings editor against a fixed contract table of seven codes with their price
 * ticks and a custom list of three entries, one per close method: limit, market and off. The
 * prompts are recorded instead of shown, and the change hook counts notices. Each test can
 * therefore check which boxes were raised and how often the board would be rebuilt. TearDown
 * clears the shared list and unhooks the prompts and the hook.
 */
#include "client/views/stop_settings_editor.h"

#include <gtest/gtest.h>

#include "client/requests/trading_records.h"
#include "client/shell/local_files.h"
#include "client/views/page_hooks.h"
#include "client/views/settings_page.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk::views {
namespace {

using Entry = shell::CustomContractInfo;

class StopSettingsEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrompts(&prompts_);
    ContractTable().clear();
    // Ticks chosen to exercise decimals: 10 for cu2702, 0.02 for au2706, 0.2 for IF2703, and 1 for
    // the rest.
    for (auto [code, tick] : {std::pair{"cu2702", "10"}, {"au2706", "0.02"}, {"m2705", "1"}, {"rb2705", "1"},
                              {"SR705", "1"}, {"IF2703", "0.2"}, {"ag2706", "1"}}) {
      ContractInfo c;
      c.f[ContractInfo::kContract] = code;
      c.f[ContractInfo::kPriceTick] = tick;
      ContractTable().push_back(c);
    }
    // Aggregate order is contract, lots, close method, reverse ticks, stop-loss spread,
    // take-profit spread, as the row cells checked below bear out.
    shell::CustomContractList() = {Entry{"cu2702", "2", "1", "3", "20", "50"}, Entry{"au2706", "1", "0", "", "0.1", ""},
                                   Entry{"m2705", "", "D", "", "", ""}};
    PageHooks().customContractsChanged = [this] { ++changes_; };
  }
  void TearDown() override {
    PageHooks().customContractsChanged = nullptr;
    SetPrompts(nullptr);
    shell::CustomContractList().clear();
  }
  std::vector<std::string> Codes() const {
    std::vector<std::string> out;
    for (const auto& e : shell::CustomContractList()) out.push_back(e.contract);
    return out;
  }

  RecordingPrompts prompts_;
  int changes_ = 0;
};

TEST_F(StopSettingsEditorTest, SelectingShowsTheSettingsOfTheEntry) {
  StopSettingsEditor ed;
  EXPECT_EQ(ed.rows().row(0).cells, (std::vector<std::string>{"cu2702", "2", "20", "50", GBK("限价"), "3"}));
  EXPECT_EQ(ed.rows().cell(1, 4), GBK("市价"));
  EXPECT_EQ(ed.rows().cell(2, 4), GBK("不用"));
  // The available codes are the table's codes that are not in the custom list, expected in byte
  // order, capitals first.
  EXPECT_EQ(ed.available(), (std::vector<std::string>{"IF2703", "SR705", "ag2706", "rb2705"}));
  // Money text: cu2702 has N 3 at tick 10, giving 30; au2706 has no N, so 0 is shown with the
  // tick's two decimals; m2705 has tick 1, giving a plain 0.
  struct Case {
    int row;
    bool enabled, limit;
    const char* ticks;
    StopSettingsEditor::Control focus;
    const char* money;
  } cases[] = {{0, true, true, "3", StopSettingsEditor::kStopLossSpread, UTF8_TEXT("（30元）")},
               {1, true, false, "", StopSettingsEditor::kStopLossSpread, UTF8_TEXT("（0.00元）")},
               {2, false, false, "", StopSettingsEditor::kLots, UTF8_TEXT("（0元）")}};
  for (const auto& c : cases) {
    ed.Select(c.row);
    EXPECT_EQ(ed.stopsEnabled, c.enabled) << c.row;
    EXPECT_EQ(ed.spreadsEnabled(), c.enabled) << c.row;
    EXPECT_EQ(ed.limitChosen, c.limit) << c.row;
    EXPECT_EQ(ed.ticksEnabled(), c.limit) << c.row;
    EXPECT_EQ(ed.ticksEdit, c.ticks) << c.row;
    EXPECT_EQ(ed.focus(), c.focus) << c.row;
    EXPECT_EQ(ed.TicksMoneyText(), Utf8ToGbk(c.money)) << c.row;
  }
  ed.Select(1);
  ed.ChooseLimit();
  // Three characters are typed and two kept; 12 ticks of 0.02 give 0.24.
  ed.SetTicks("123");
  EXPECT_EQ(ed.ticksEdit, "12");
  EXPECT_EQ(ed.TicksMoneyText(), GBK("（0.24元）"));
  EXPECT_EQ(ed.focus(), StopSettingsEditor::kTicks);
  ed.ChooseMarket();
  EXPECT_EQ(ed.ticksEdit, "");
  EXPECT_FALSE(ed.ticksEnabled());
}

TEST_F(StopSettingsEditorTest, SpreadSpinsNeverShowASingleTick) {
  StopSettingsEditor ed;  // cu2702, tick 10
  ed.stopLossSpread = "";
  std::vector<std::string> seen;
  // From empty with tick 10: up to 20 (never a single tick), up to 30, down to 20, down to 10
  // which becomes 0, and a further step below 0 is ignored.
  for (bool up : {true, true, false, false, false}) {
    ed.StepSpread(StopSettingsEditor::kStopLossSpread, up);
    seen.push_back(ed.stopLossSpread);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"20", "30", "20", "0", "0"}));
  ed.Select(1);  // au2706, tick 0.02
  ed.takeProfitSpread = "0.1";
  // 0.1 minus 0.02 is 0.08 and stays; 0.04 minus 0.02 is one tick, so it becomes 0, printed as
  // 0.00.
  ed.StepSpread(StopSettingsEditor::kTakeProfitSpread, false);
  EXPECT_EQ(ed.takeProfitSpread, "0.08");
  ed.takeProfitSpread = "0.04";
  ed.StepSpread(StopSettingsEditor::kTakeProfitSpread, false);
  EXPECT_EQ(ed.takeProfitSpread, "0.00");
}

TEST_F(StopSettingsEditorTest, ConfirmWritesTheShownSettingsOrRefuses) {
  // In the market case N 2 is typed after choosing market, yet Confirm writes it empty; in the off
  // case all typed spreads and N are dropped.
  struct Case {
    const char* what;
    bool enabled, limit;
    const char* lots;
    const char* loss;
    const char* profit;
    const char* ticks;
    const char* box;  // null: written
    Entry want;
  } cases[] = {
      {"limit", true, true, "4", "30", "", "2", nullptr, {"cu2702", "4", "1", "2", "30", ""}},
      {"market", true, false, "4", "", "40", "2", nullptr, {"cu2702", "4", "0", "", "", "40"}},
      {"off", false, false, "", "30", "40", "2", nullptr, {"cu2702", "", "D", "", "", ""}},
      {"no spread", true, false, "1", " ", "", "", UTF8_TEXT("使用止损止损下单功能时，止损或止盈价差至少应填入一个！"), {}},
      {"negative lots", false, false, "-1", "", "", "", UTF8_TEXT("默认下单手数不能小于零！"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case restores the first entry and builds a fresh editor on it. A refusal must leave the
    // entry untouched and raise exactly one box.
    shell::CustomContractList()[0] = Entry{"cu2702", "2", "1", "3", "20", "50"};
    StopSettingsEditor ed;
    prompts_.shown.clear();
    int before = changes_;
    ed.stopsEnabled = c.enabled;
    c.limit ? ed.ChooseLimit() : ed.ChooseMarket();
    ed.lotsEdit = c.lots;
    ed.stopLossSpread = c.loss;
    ed.takeProfitSpread = c.profit;
    ed.ticksEdit = c.ticks;
    EXPECT_EQ(ed.Confirm(), c.box == nullptr);
    if (c.box) {
      ASSERT_EQ(prompts_.shown.size(), 1u);
      EXPECT_EQ(prompts_.shown[0].text, Utf8ToGbk(c.box));
      EXPECT_EQ(prompts_.shown[0].caption, GBK("系统信息"));
      EXPECT_EQ(shell::CustomContractList()[0], (Entry{"cu2702", "2", "1", "3", "20", "50"}));
    } else {
      EXPECT_EQ(shell::CustomContractList()[0], c.want);
      EXPECT_EQ(ed.rows().row(0).cells[4], StopSettingsEditor::CloseMethodName(c.want.closeMethod));
    }
    EXPECT_EQ(changes_, before) << "confirming does not rebuild the board";
  }
  StopSettingsEditor ed;
  // A code that is not in the custom list is refused with the no-contract box.
  ed.shownCode = "zn2702";
  EXPECT_FALSE(ed.Confirm());
  EXPECT_EQ(prompts_.shown.back().text, GBK("没有选定合约！"));
}

TEST_F(StopSettingsEditorTest, AddingRemovingAndReorderingRebuildTheBoard) {
  StopSettingsEditor ed;
  // Added with close method D, so stops are off; each of the three adds counts as one change
  // notice.
  EXPECT_EQ(ed.Add("rb2705"), 1);
  EXPECT_EQ(ed.selected(), 3);
  EXPECT_EQ(ed.shownCode, "rb2705");
  EXPECT_EQ(shell::CustomContractList()[3].closeMethod, "D");
  EXPECT_FALSE(ed.stopsEnabled);
  EXPECT_EQ(ed.Add("SR705"), 1);
  EXPECT_EQ(ed.Add("ag2706"), 1);
  EXPECT_EQ(changes_, 3);
  // The list already holds six, so a seventh is refused with the limit box and the list stays at
  // six.
  EXPECT_EQ(ed.Add("IF2703"), 0) << "a seventh";
  EXPECT_EQ(prompts_.shown.back().text, GBK("自选合约最多只能加入6条！"));
  EXPECT_EQ(Codes().size(), 6u);

  ed.Select(5);
  ed.MoveDown();  // the last cannot move down
  EXPECT_EQ(changes_, 3);
  // SR705 at index 5 swaps with ag2706, and the selection follows it to 4.
  ed.MoveUp();
  EXPECT_EQ(Codes(), (std::vector<std::string>{"cu2702", "au2706", "m2705", "rb2705", "ag2706", "SR705"}));
  EXPECT_EQ(ed.selected(), 4);
  EXPECT_EQ(changes_, 4);
  ed.Delete(5);
  EXPECT_EQ(ed.selected(), 4) << "the last entry went: the new last is selected";
  // Deleting index 0 keeps the selection at 0, which now holds au2706. Three adds, one move and
  // two deletes make 6 notices.
  ed.Delete(0);
  EXPECT_EQ(ed.shownCode, "au2706") << "the next entry is selected";
  EXPECT_EQ(changes_, 6);
  // After the deletes, cu2702 and SR705 are free again and join IF2703 in the available list.
  EXPECT_EQ(ed.available(), (std::vector<std::string>{"IF2703", "SR705", "cu2702"}));
  ed.Select(0);
  ed.MoveUp();  // the first cannot move up
  EXPECT_EQ(changes_, 6);
}

}  // namespace
}  // namespace vk::views
