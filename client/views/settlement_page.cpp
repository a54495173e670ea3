#include "client/views/settlement_page.h"

#include <algorithm>

#include "client/views/statement_requests.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"

namespace vk::views {

const std::vector<std::string>& SettlementPage::PrintSizes() {
  static const std::vector<std::string> sizes = {"8", "9", "10", "11", "12", "13", "14", "15", "16"};
  return sizes;
}

bool SettlementPage::Query() {
  std::string message;
  if (!QueryStatement(kind == StatementKind::kMonthly ? "2" : "1", message)) {
    GetPrompts().Message(message, GBK("系统信息"));
    return false;
  }
  return true;
}

const std::vector<std::string>& SettlementPage::lines() const { return StatementLines(); }

bool SettlementPage::CheckHasStatement() const {
  if (!StatementLines().empty()) return true;
  GetPrompts().Message(GBK("请先查询结算单！"), GBK("提示"), PromptIcon::Error);
  return false;
}

bool SettlementPage::SaveTo(const std::string& hostPath) const {
  // The statement's own bytes (GBK), one line each. The file holds the
  // customer's account: it is replaced whole and readable by the owner only,
  // so a crash or a full disk never leaves half a statement behind.
  std::string bytes;
  for (const std::string& line : StatementLines()) {
    bytes += line;
    bytes += '\n';
  }
  if (!ReplaceFile(hostPath, bytes)) {
    GetPrompts().Message(GBK("另存文件失败"), GBK("错误"), PromptIcon::Error);
    return false;
  }
  GetPrompts().Message(GBK("输出到文件 ") + Utf8ToGbk(hostPath) + GBK(" 成功"), GBK("提示"), PromptIcon::Information);
  return true;
}

PrintSettings SettlementPage::PrinterSettings() const {
  PrintSettings s;
  for (const std::string& line : StatementLines()) {
    s.text += line;
    s.text += '\n';
  }
  s.fontName = GBK("宋体");
  int index = std::clamp(printSizeIndex, 0, static_cast<int>(PrintSizes().size()) - 1);
  s.fontSize = 8 + index;
  return s;
}

}  // namespace vk::views
