// The settlement page ("F5:结算单"): the daily or monthly statement queried
// from the broker (5472), shown line by line, saved to a text file and
// printed through StatementPrinter. Texts are GBK.
#pragma once

#include <string>
#include <vector>

#include "client/views/statement_printer.h"

namespace vk::views {

enum class StatementKind { kDaily = 0, kMonthly = 1 };

class SettlementPage {
 public:
  // The entries of "打印字号": "8" ... "16".
  static const std::vector<std::string>& PrintSizes();
  static constexpr int kDefaultPrintSize = 2;  // "10"

  StatementKind kind = StatementKind::kDaily;  // "日结算单" / "月结算单"
  int printSizeIndex = kDefaultPrintSize;

  // "查询": the statement of the chosen kind (the screen waits for it). A
  // failure is shown in a box "系统信息". True on success.
  bool Query();
  // The statement shown (the lines of the last query).
  const std::vector<std::string>& lines() const;

  // Before "预览", "打印" and "另存文件": false, after the box "请先查询结算单！",
  // while there is no statement.
  bool CheckHasStatement() const;
  // "另存文件" once the file is chosen: every line and a line end, replacing
  // the file whole (atomically, readable by the owner only); "输出到文件 %s 成功"
  // or "另存文件失败" in a box. `hostPath` is the host's file name (UTF-8).
  bool SaveTo(const std::string& hostPath) const;

  // What the printer gets for a preview or print.
  PrintSettings PrinterSettings() const;
};

}  // namespace vk::views
