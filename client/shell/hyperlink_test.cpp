/*
 * Tests the hyperlink opener through injected operations, so no desktop, browser or real prompt is
 * involved. The first test checks how a handler command line is cut at its placeholder and split
 * into arguments with the address kept whole. The second installs a recording prompt sink, drives
 * the open action, the web-page handler and the beep through stubs, and checks which of them run
 * and what box appears.
 */
#include "client/shell/hyperlink.h"

#include <gtest/gtest.h>

#include "platform/prompts.h"

namespace vk::shell {
namespace {

TEST(Hyperlink, HandlerCommandLineIsCutAndTheAddressIsOneArgument) {
  using V = std::vector<std::string>;
  // The space and the semicolon in the address show that it is passed on as a single element and
  // never split or interpreted.
  const std::string address = "https://broker.example/a b;rm -rf /";
  struct Case { std::string command; V want; } cases[] = {
      {"\"/opt/my browser/run\" -nohome \"%1\"", V{"/opt/my browser/run", "-nohome", address}},
      {"browser %1", V{"browser", address}},
      {"firefox-esr %u", V{"firefox-esr", address}},
      {"chromium --flag %U --later", V{"chromium", "--flag", address}},
      {"%1", V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(HandlerArguments(c.command, address), c.want) << c.command;
}

TEST(Hyperlink, FallsBackThenReportsTheOpenError) {
  RecordingPrompts prompts;
  SetPrompts(&prompts);
  std::vector<std::vector<std::string>> ran;
  int beeps = 0;
  HyperlinkOps ops;
  // Code 2 is not above 32, so the open action counts as failed and the registered handler is
  // tried next.
  ops.shellOpen = [](const std::string&) { return 2; };
  ops.webHandlerCommand = [] { return std::string("browser \"%1\""); };
  ops.run = [&](const std::vector<std::string>& argv) {
    ran.push_back(argv);
    return true;
  };
  ops.beep = [&] { ++beeps; };
  EXPECT_TRUE(OpenHyperlink("https://x/", ops));
  EXPECT_EQ(ran, (std::vector<std::vector<std::string>>{{"browser", "https://x/"}}));
  EXPECT_TRUE(prompts.shown.empty());

  // With the handler failing too, the box shows the text for the open action's code 2, not
  // anything from the handler.
  ops.run = [](const std::vector<std::string>&) { return false; };
  EXPECT_FALSE(OpenHyperlink("https://x/", ops));
  EXPECT_EQ(beeps, 1);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text, "Unable to open hyperlink:\n\nThe specified file was not found.");
  EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Warning);

  // 42 is above 32, so the handler is never consulted.
  ops.shellOpen = [](const std::string&) { return 42; };
  EXPECT_TRUE(OpenHyperlink("https://x/", ops)) << "above 32 is success";
  EXPECT_EQ(HyperlinkErrorText(77), "Unknown Error (77) occurred.");
  EXPECT_EQ(HyperlinkErrorText(26), "A sharing violation occurred. ");
  // Detaches the local recorder before it goes out of scope.
  SetPrompts(nullptr);
}

}  // namespace
}  // namespace vk::shell
