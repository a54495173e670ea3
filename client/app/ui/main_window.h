// The main window: a modal dialog bound to MainWindowModel. The
// function-key bar (one label per page, the shown one in blue, F1 ... F8),
// one page per entry of the page list, the hint line and the link-state
// button, the broker label; its placement is written back to the settings
// and closing it asks the exit question. It receives pushed records
// (WM_USER+4) and link status posts (WM_USER+5) through MainWindowTargets.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "client/app/main_window_model.h"
#include "client/shell/alerts.h"
#include "platform/message_target.h"

class QLabel;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace vk {

class GlobalHotKey;
class HelpPage;
class SettingsPageWidget;
class ParkedOrderPageView;
class MainWindow;
class QtMessageTarget;
class TradingView;
class TradingViewWidget;
class QuoteSide;
class QuickOrderPanelView;
class QtBusyWaitUi;
class TicketGate;
struct TicketOpeners;

constexpr unsigned kWmShowFirstPage = kWmUser + 2;
constexpr unsigned kWmHideMainWindow = kWmUser + 6;
constexpr unsigned kWmShowMainWindow = kWmUser + 7;

// The window's message target. It outlives the window: the middleware's
// callbacks may still hold it until the link has stopped, so whoever runs
// the window keeps it until after StopLink.
class MainWindowTargets {
 public:
  MainWindowTargets();
  ~MainWindowTargets();
  MainWindowTargets(const MainWindowTargets&) = delete;
  MainWindowTargets& operator=(const MainWindowTargets&) = delete;

  MessageTarget& target();
  // Registers the window for pushed records and link status posts.
  void Open(MainWindow* window);
  // Unregisters, lets any call already on its way land (and be dropped),
  // and forgets the window.
  void Close();

 private:
  intptr_t Handle(unsigned message, uintptr_t wparam, intptr_t lparam);
  MainWindow* window_ = nullptr;
  std::unique_ptr<QtMessageTarget> target_;
};

class MainWindow : public QDialog {
 public:
  MainWindow(MainWindowModel& model, MainWindowTargets& targets, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Shows the window and runs it until it is done (the exit question
  // answered Yes, or the upgrade started). Unlike QDialog::exec(), hiding
  // the window into the tray does not end it.
  int Run();

  // The cancel action (Escape, the close box): the exit question.
  void reject() override;
  // Ends the window without the question (the upgrade program started).
  void EndForUpgrade();

  // Window messages.
  void OnShowFirstPage();
  void OnPushedRecords();
  void OnLinkReconnected();  // the link is back: the trading view registers its quotes again
  // A command a controlling program handed over (the 796-byte command
  // record): places its order, opens the quick-order panel with it or ends
  // the window; what it has to say goes to the log.
  void OnCommand(const std::array<uint8_t, 796>& record);

  // The 100 ms timer: the alerts' hint line and the link-state picture.
  void OnTimerTick();
  // Hide into the tray / show again (hot key, tray, WM_USER+6/+7). Without
  // a system tray the window is minimised instead: a hidden window could
  // not be brought back.
  void HideToTray();
  void ShowFromTray();
  void ToggleShown();
  shell::AlertCenter& alerts() { return alerts_; }
  QSystemTrayIcon* trayIcon() const { return tray_; }
  // Whether a system tray is there to hide into (asked at every hide;
  // replaceable for tests).
  void SetTrayAvailable(std::function<bool()> available) { trayAvailable_ = std::move(available); }

  // Fn (1..8) and the label clicks.
  void OnFunctionKey(int keyNumber);
  void ShowPage(int page);

  QLabel* keyLabel(int page) const;
  QWidget* page(int page) const;
  QWidget* currentPage() const;
  HelpPage* helpPage() const { return help_; }
  TradingViewWidget* tradingView() const { return trading_; }
  QLabel* hintLine() const { return hint_; }
  QLabel* brokerLabel() const { return broker_; }
  QToolButton* linkStateButton() const { return linkState_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetUpHotKey();
  QWidget* BuildPage(int page);
  void PlugQuoteSide();  // the quotes board and quick-order panel into the trading view
  void PlugStopOrderPage();  // the stop-order page as the trading view's seventh tab
  void RecordPlacement();
  void PaintKeyLabels();

  MainWindowModel& model_;
  MainWindowTargets& targets_;
  std::map<int, QLabel*> keyLabels_;
  std::map<int, QWidget*> pages_;
  QStackedWidget* stack_;
  HelpPage* help_ = nullptr;
  SettingsPageWidget* settingsPage_ = nullptr;
  ParkedOrderPageView* parkedPage_ = nullptr;
  TicketOpeners Openers();
  std::unique_ptr<TradingView> tradingModel_;
  TradingViewWidget* trading_ = nullptr;
  QuickOrderPanelView* quickPanel_ = nullptr;  // none in popup ticket mode
  std::unique_ptr<QuoteSide> quoteSide_;     // outlives the board and panel (children of trading_)
  std::unique_ptr<QtBusyWaitUi> busyWait_;   // the quick-order panel's wait before a send
  std::unique_ptr<TicketGate> ticketGate_;   // one popup ticket at a time
  QLabel* hint_;
  QLabel* broker_;
  QToolButton* linkState_;
  bool opened_ = false;
  shell::AlertCenter alerts_;
  QTimer* timer_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  GlobalHotKey* hotKey_ = nullptr;
  std::function<bool()> trayAvailable_;
  shell::LinkPicture shownPicture_ = shell::LinkPicture::kNotConnected;
};

}  // namespace vk
