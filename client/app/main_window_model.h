// The rules of the main window: its title, placement and minimum size with
// the write-back of the placement into the settings, the function-key bar
// (one page per entry of the page list, F2 ... F8 and F1, the label of the
// page shown in blue), the broker label and the exit question. The Qt
// window (ui/main_window.h) binds to this class. Texts are GBK.
#pragma once

#include <functional>

#include <string>
#include <string_view>
#include <vector>

#include "client/requests/session.h"

namespace vk {

namespace shell {
struct Settings;
}

// Show states as the settings store them.
enum WindowShowState { kShowNormal = 1, kShowMinimised = 2, kShowMaximised = 3 };

struct WindowPlacement {
  int x = 0, y = 0, width = 0, height = 0;
  int state = kShowNormal;
  bool operator==(const WindowPlacement&) const = default;
};

class MainWindowModel {
 public:
  static constexpr int kMinWidth = 496;
  static constexpr int kMinHeight = 364;

  // `settings` receives the placement; the session and the customer number
  // give the title and the page list.
  MainWindowModel(shell::Settings& settings, const SessionValues& session, std::string customerNo);

  const SessionValues& session() const { return session_; }
  shell::Settings& settings() { return settings_; }
  const std::string& customerNo() const { return customerNo_; }

  std::string Title() const;
  const std::string& BrokerName() const;        // setting NetName
  static const std::string& HintPlaceholder();  // "提示信息"

  // Placement from WindowPx/Py/Width/Height/State: a size below the minimum
  // is raised to it, a state other than 2 or 3 counts as 1.
  WindowPlacement InitialPlacement() const;
  // Moves are recorded only once the window has opened.
  void MarkOpened() { opened_ = true; }
  bool opened() const { return opened_; }
  // A move, resize or state change: maximised -> WindowState 3, minimised ->
  // WindowState 2, otherwise the rectangle and WindowState 1.
  void RecordPlacement(int state, int x, int y, int width, int height);

  // ---- function keys and pages ----
  struct FunctionKey {
    int page;           // page code
    int keyNumber;      // n of the key Fn
    std::string label;  // "F2:委托" ...
  };
  // The labels of the pages in the page list, left to right.
  const std::vector<FunctionKey>& Keys() const { return keys_; }
  static const std::string& PageLabel(int page);
  // Fn -> page code (F2..F8 -> 0..6, F1 -> 7), or -1 when that page is not
  // in the page list.
  int PageForKey(int keyNumber) const;
  bool HasPage(int page) const;
  // Shows a present page; false (nothing changes) for an absent one.
  bool ShowPage(int page);
  int currentPage() const { return current_; }  // -1 before the first page is shown
  bool IsLabelBlue(int page) const { return page == current_; }

  // The cancel action: asks "真要退出网上交易系统？" (退出确认, Yes/No, question
  // icon). Yes: unregisters the order quotes (5450 with an empty list; a
  // failure shows its text in a "系统信息" box) and returns true: the window
  // closes. No: returns false and nothing happens.
  bool ConfirmExit();

 private:
  shell::Settings& settings_;
  const SessionValues& session_;
  std::string customerNo_;
  std::vector<FunctionKey> keys_;
  int current_ = -1;
  bool opened_ = false;
};

// Pushed records (WM_USER+4): takes every queued record at once and hands
// each, in order, to DispatchPushedRecord. Returns the number taken.
int TakeAndDispatchPushedRecords();
// Where one pushed record goes by its code (field 4): broker notices
// (15006) and messages (15007) to the alerts; quotes and order, cancel and
// trade reports (15001, 15002, 15004, 15005) to the trading view when one
// is installed; every other code is dropped.
void DispatchPushedRecord(std::string_view record);
// The trading view's entry for its pushed records (null: dropped). The
// record lives only during the call.
void SetTradingViewPushHandler(std::function<void(std::string_view record)> handler);

}  // namespace vk
