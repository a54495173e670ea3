/*
 * Tests loading and saving the settings profile against a file written under each test's own data
 * root, which the DataRootTest fixture creates empty. The loading tests cover defaults when there
 * is no file, reading each key from its own section, computed window positions and the forced
 * single instance. The saving tests cover writing only written-back keys while keeping the other
 * lines, one-line values, an unwritable directory and the program name choosing the file.
 */
#include "client/shell/settings.h"

#include <gtest/gtest.h>

#include "client/shell/shell_test_support.h"
#include "platform/gbk.h"
#include "platform/profile.h"

namespace vk::shell {
namespace {

using Configuration = testing::DataRootTest;

TEST_F(Configuration, MissingFileGivesEveryDefault) {
  Settings s;
  // These members get non-default values first, so a pass proves that the load overwrites them
  // rather than leaving them.
  s.Sound = 9;
  s.NetName = "x";
  LoadConfiguration(s);
  const Settings d;
  struct {
    int got, want;
    const char* key;
  } ints[] = {{s.ViewVersion, 1, "ViewVersion"},        {s.ViewIssueDate, 1, "ViewIssueDate"},
              {s.ViewCustName, 1, "ViewCustName"},      {s.ViewCustNo, 0, "ViewCustNo"},
              {s.RemindFlag, 0, "RemindFlag"},          {s.SingleApp, 1, "SingleApp"},
              {s.UseCommandLine, 1, "UseCommandLine"},  {s.ClearHintMaxTime, 30000, "ClearHintMaxTime"},
              {s.ClearHintMinTime, 200, "ClearHintMinTime"}, {s.Sound, 2, "Sound"},
              {s.LogTrace, 0, "LogTrace"},              {s.HotKey, 123, "HotKey"},
              {s.TopWindow, 0, "TopWindow"},            {s.TransparentWindow, 0, "TransparentWindow"},
              {s.TransparentScale, 50, "TransparentScale"}, {s.OrderHotKey, 87, "OrderHotKey"},
              {s.OrderHotKeyMask, 1, "OrderHotKeyMask"}, {s.ZXHSYC, 1, "ZXHSYC"},
              {s.OrderErrorBox, 0, "OrderErrorBox"},    {s.WindowPx, 152, "WindowPx"},
              {s.WindowPy, 104, "WindowPy"},            {s.WindowWidth, 496, "WindowWidth"},
              {s.WindowHeight, 364, "WindowHeight"},    {s.WindowState, 1, "WindowState"},
              {s.PopupWindowPx, 176, "PopupWindowPx"},  {s.PopupWindowPy, 284, "PopupWindowPy"},
              {s.WTSpilitePosition, 136, "WTSpilitePosition"}, {s.WTXDUseCtrl, 0, "WTXDUseCtrl"},
              {s.WTHint, 0, "WTHint"},                  {s.SJWTHint, 0, "SJWTHint"},
              {s.SDCKKKP, 0, "SDCKKKP"},                {s.JGFirst, 1, "JGFirst"},
              {s.ClearAllAfterOrder, 1, "ClearAllAfterOrder"}, {s.ErrorContinue, 0, "ErrorContinue"}};
  // PopupWindowPx 176 and PopupWindowPy 284 are the computed 152 + 24 and 104 + 180; the key name
  // tags each failure.
  for (const auto& k : ints) EXPECT_EQ(k.got, k.want) << k.key;
  EXPECT_EQ(s.LoginBMPPathname, "");
  EXPECT_EQ(LoginPicturePath(s), ".\\res\\Login.bmp");
  EXPECT_EQ(s.RemindDate, "");
  EXPECT_EQ(s.NetName, "Tessaron");
  // Compared against a default-made Settings rather than a literal; the next check stops it from
  // passing on two empty strings.
  EXPECT_EQ(s.NetAddress, d.NetAddress);
  EXPECT_FALSE(s.NetAddress.empty());
  EXPECT_EQ(s.programTitle, GBK("Tessaron期货网上模拟交易系统"));
}

TEST_F(Configuration, ReadsEveryKeyFromItsSection) {
  // Each key set to a value other than its default, in its own section;
  // the same names in a wrong section must not count.
  Write("res/Velkora60.ini",
        "[System]\r\nViewVersion=0\r\nViewIssueDate=0\r\nViewCustName=0\r\nViewCustNo=1\r\n"
        "LoginBMPPathname=.\\res\\Other.bmp\r\nNetAddress=https://example.test/\r\nNetName=" +
            GBK("泰萨隆期货") +
            "\r\nSingleApp=0\r\nUseCommandLine=0\r\nClearHintMaxTime=1000\r\nClearHintMinTime=10\r\nSound=0\r\n"
            "LogTrace=1\r\nHotKey=0\r\nTopWindow=1\r\nTransparentWindow=1\r\nTransparentScale=70\r\n"
            "OrderHotKey=65\r\nOrderHotKeyMask=2\r\nZXHSYC=0\r\nOrderErrorBox=1\r\nWindowPx=10\r\nWindowPy=20\r\n"
            "WindowWidth=800\r\nWindowHeight=600\r\nWindowState=3\r\nPopupWindowPx=30\r\nPopupWindowPy=40\r\n"
            "WTHint=7\r\nRemindFlag=7\r\n"
            "[Upgrade]\r\nRemindFlag=1\r\nRemindDate=20040709\r\n"
            "[WT]\r\nWTSpilitePosition=200\r\nWTXDUseCtrl=1\r\nWTHint=1\r\nSJWTHint=1\r\nSDCKKKP=1\r\nJGFirst=0\r\n"
            "ClearAllAfterOrder=0\r\n"
            "[YMD]\r\nErrorContinue=1\r\n");
  // WTHint=7 and RemindFlag=7 under [System] are the decoys: the wanted value 1 must come from
  // [WT] and from [Upgrade].
  Settings s;
  LoadConfiguration(s);
  Settings want;
  want.ViewVersion = 0, want.ViewIssueDate = 0, want.ViewCustName = 0, want.ViewCustNo = 1;
  want.LoginBMPPathname = ".\\res\\Other.bmp", want.NetAddress = "https://example.test/";
  want.NetName = GBK("泰萨隆期货");
  want.SingleApp = 0, want.UseCommandLine = 0, want.ClearHintMaxTime = 1000, want.ClearHintMinTime = 10;
  want.Sound = 0, want.LogTrace = 1, want.HotKey = 0, want.TopWindow = 1, want.TransparentWindow = 1;
  want.TransparentScale = 70, want.OrderHotKey = 65, want.OrderHotKeyMask = 2, want.ZXHSYC = 0;
  want.OrderErrorBox = 1, want.WindowPx = 10, want.WindowPy = 20, want.WindowWidth = 800;
  want.WindowHeight = 600, want.WindowState = 3, want.PopupWindowPx = 30, want.PopupWindowPy = 40;
  want.RemindFlag = 1, want.RemindDate = "20040709";
  want.WTSpilitePosition = 200, want.WTXDUseCtrl = 1, want.WTHint = 1, want.SJWTHint = 1, want.SDCKKKP = 1;
  want.JGFirst = 0, want.ClearAllAfterOrder = 0, want.ErrorContinue = 1;
  want.programTitle = ProgramTitle();
  // The defaulted operator== compares every member, programTitle included, so a single misread key
  // fails the whole check.
  EXPECT_TRUE(s == want);
}

TEST_F(Configuration, NegativePositionsAreComputed) {
  struct Case {
    const char* file;
    int px, py, ppx, ppy;
  } cases[] = {
      {"WindowPx=-5\r\n", 152, 104, 176, 284},
      {"WindowPx=200\r\nPopupWindowPx=-1\r\n", 200, 104, 224, 284},
      {"WindowPx=-1\r\nWindowPy=-1\r\nPopupWindowPx=-1\r\nPopupWindowPy=-1\r\n", 152, 104, 176, 284},
      {"WindowPx=0\r\nWindowPy=0\r\n", 0, 0, 24, 180},  // zero is a position, not "computed"
      {"WindowPx=300\r\nWindowPy=-2\r\nPopupWindowPx=5\r\nPopupWindowPy=-9\r\n", 300, 104, 5, 284},
      {"WindowPy=50\r\n", 152, 50, 176, 230},
  };
  // Each case rewrites the file below a [System] header. In the fifth case, WindowPy=-2 falls back
  // to 104 and PopupWindowPy=-9 is then computed as 104 + 180 = 284, while PopupWindowPx=5 is
  // kept. The last case shows the ticket following a read WindowPy: 50 + 180 = 230.
  for (const auto& c : cases) {
    Write("res/Velkora60.ini", std::string("[System]\r\n") + c.file);
    Settings s;
    LoadConfiguration(s);
    EXPECT_EQ(s.WindowPx, c.px) << c.file;
    EXPECT_EQ(s.WindowPy, c.py) << c.file;
    EXPECT_EQ(s.PopupWindowPx, c.ppx) << c.file;
    EXPECT_EQ(s.PopupWindowPy, c.ppy) << c.file;
  }
}

TEST_F(Configuration, CommandLineInterfaceForcesSingleInstance) {
  struct Case {
    const char* file;
    int singleApp;
  } cases[] = {
      {"UseCommandLine=1\r\nSingleApp=0\r\n", 1},
      {"SingleApp=0\r\n", 1},  // UseCommandLine defaults to 1
      {"UseCommandLine=0\r\nSingleApp=0\r\n", 0},
      {"UseCommandLine=2\r\nSingleApp=0\r\n", 1},
      {"UseCommandLine=0\r\n", 1},
  };
  // Any non-zero UseCommandLine forces SingleApp to 1, as the case with 2 shows; with
  // UseCommandLine=0, SingleApp keeps its read value or its default of 1.
  for (const auto& c : cases) {
    Write("res/Velkora60.ini", std::string("[System]\r\n") + c.file);
    Settings s;
    LoadConfiguration(s);
    EXPECT_EQ(s.SingleApp, c.singleApp) << c.file;
  }
}

TEST_F(Configuration, SavesOnlyWrittenBackKeysAndKeepsTheRest) {
  // The file holds a leading comment line, an unknown key, the key spelt "sound" and a negative
  // WindowPx, and each is checked after the save below.
  Write("res/Velkora60.ini",
        "; broker's settings\r\n[System]\r\nNetName=Broker\r\nsound=1\r\nViewCustNo=1\r\nWindowPx=-5\r\n"
        "Custom=kept\r\n");
  Settings s;
  LoadConfiguration(s);
  s.Sound = 0;
  s.ViewCustNo = 0;      // not written back
  s.NetName = "Other";   // not written back
  s.SingleApp = 0;       // not written back
  s.RemindFlag = 1;
  s.RemindDate = "20040709";
  ASSERT_TRUE(SaveConfiguration(s));

  // Reads the saved file back directly, without going through LoadConfiguration.
  ProfileFile f(Host("res/Velkora60.ini").string());
  EXPECT_EQ(f.GetString("System", "NetName"), "Broker");
  EXPECT_EQ(f.GetInt("System", "ViewCustNo", -9), 1);
  EXPECT_EQ(f.GetString("System", "Custom"), "kept");
  // SingleApp, ViewVersion and LogTrace were never in the file and are not written back, so the
  // save must not add them.
  EXPECT_FALSE(f.Has("System", "SingleApp"));
  EXPECT_FALSE(f.Has("System", "ViewVersion"));
  EXPECT_FALSE(f.Has("System", "LogTrace"));
  // rfind at position 0 checks that the text still starts with the comment line.
  EXPECT_EQ(f.Text().rfind("; broker's settings\r\n", 0), 0u);
  EXPECT_NE(f.Text().find("\r\nSound=0\r\n"), std::string::npos) << "written as the key is spelt";
  // WindowPx=-5 became 152 on load, and on save that computed value replaces -5.
  EXPECT_EQ(f.GetInt("System", "WindowPx", 0), 152) << "the computed position is what is saved";

  // Every written-back key is there and reads back.
  struct {
    const char* section;
    const char* key;
    std::string want;
  } keys[] = {{"Upgrade", "RemindFlag", "1"},     {"Upgrade", "RemindDate", "20040709"},
              {"System", "Sound", "0"},           {"System", "HotKey", "123"},
              {"System", "TopWindow", "0"},       {"System", "TransparentWindow", "0"},
              {"System", "TransparentScale", "50"}, {"System", "ZXHSYC", "1"},
              {"System", "OrderErrorBox", "0"},   {"System", "WindowPy", "104"},
              {"System", "WindowWidth", "496"},   {"System", "WindowHeight", "364"},
              {"System", "WindowState", "1"},     {"System", "PopupWindowPx", "176"},
              {"System", "PopupWindowPy", "284"}, {"WT", "WTSpilitePosition", "136"},
              {"WT", "WTXDUseCtrl", "0"},         {"WT", "WTHint", "0"},
              {"WT", "SJWTHint", "0"},            {"WT", "SDCKKKP", "0"},
              {"WT", "JGFirst", "1"},             {"WT", "ClearAllAfterOrder", "1"},
              {"YMD", "ErrorContinue", "0"}};
  // The "missing" default makes an absent key fail with a readable value rather than an empty
  // string.
  for (const auto& k : keys) EXPECT_EQ(f.GetString(k.section, k.key, "missing"), k.want) << k.key;

  // A second load proves the round trip; NetName stays "Broker" because it is not written back.
  Settings again;
  LoadConfiguration(again);
  EXPECT_EQ(again.RemindFlag, 1);
  EXPECT_EQ(again.RemindDate, "20040709");
  EXPECT_EQ(again.Sound, 0);
  EXPECT_EQ(again.NetName, "Broker");
}

TEST_F(Configuration, ASavedValueStaysOneLine) {
  Settings s;
  // If written whole, the embedded line break and section header would add a SingleApp=0 line
  // under [System].
  s.RemindDate = "20040709\r\n[System]\r\nSingleApp=0";
  ASSERT_TRUE(SaveConfiguration(s));
  Settings back;
  LoadConfiguration(back);
  EXPECT_EQ(back.RemindDate, "20040709");
  EXPECT_FALSE(ProfileFile(Host("res/Velkora60.ini").string()).Has("System", "SingleApp"));
}

TEST_F(Configuration, UnwritableFileIsSkipped) {
  // With res removed, the save has no directory to write into; the test expects false and expects
  // res not to be recreated.
  std::filesystem::remove_all(Host("res"));
  Settings s;
  LoadConfiguration(s);
  EXPECT_FALSE(SaveConfiguration(s));
  EXPECT_FALSE(Exists("res"));
}

TEST_F(Configuration, ProgramNameNamesTheFile) {
  Write("res/Other.ini", "[System]\r\nHotKey=0\r\n");
  Settings s;
  LoadConfiguration(s, "Other");
  EXPECT_EQ(s.HotKey, 0);
  // The same object is reloaded from the default file, which does not exist here, so HotKey
  // returns to its default of 123.
  LoadConfiguration(s);
  EXPECT_EQ(s.HotKey, 123);
}

}  // namespace
}  // namespace vk::shell
