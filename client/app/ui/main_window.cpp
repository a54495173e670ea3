#include "client/app/ui/main_window.h"

#include "client/app/command_line.h"

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "client/app/help_pages.h"
#include "client/app/startup.h"
#include "client/app/ui/help_page.h"
#include "client/conditional/ui/cond_order_page_view.h"
#include "client/conditional/ui/related_orders_page_view.h"
#include "client/funds/ui/money_views.h"
#include "client/funds/ui/parked_order_page_view.h"
#include "client/link/link.h"
#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"
#include "client/orders/trading_view.h"
#include "client/orders/quote_side.h"
#include "client/orders/quote_info.h"
#include "client/orders/ticket_sending.h"
#include "client/requests/parked_orders.h"
#include "client/views/page_hooks.h"
#include "client/orders/ui/quote_side_widgets.h"
#include "client/orders/ui/stop_order_page_view.h"
#include "client/views/settings_page.h"
#include "client/views/ui/stop_settings_editor_widget.h"
#include "client/orders/ui/stop_ticket_dialog.h"
#include "client/orders/ui/ticket_dialogs.h"
#include "client/views/page_hooks.h"
#include "client/orders/ui/trading_view_widget.h"
#include "client/app/ui/wait_dialog.h"
#include "client/shell/alerts.h"
#include "client/shell/hyperlink.h"
#include "client/views/settings_page.h"
#include "client/views/ui/history_page_widget.h"
#include "client/views/ui/settings_page_widget.h"
#include "client/views/ui/tab_labels.h"
#include "client/views/ui/settlement_page_widget.h"
#include "client/views/ui/trading_pages.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "client/shell/ui/global_hot_key.h"
#include "client/views/order_feed.h"
#include "client/views/page_hooks.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/prompts.h"

namespace vk {
namespace {

// A function-key label that shows its page when clicked.
class KeyLabel : public QLabel {
 public:
  KeyLabel(const QString& text, std::function<void()> clicked, QWidget* parent)
      : QLabel(text, parent), clicked_(std::move(clicked)) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setContentsMargins(2, 2, 2, 2);
    // Never squeezed below its text: the window grows instead.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && clicked_) clicked_();
    QLabel::mousePressEvent(event);
  }

 private:
  std::function<void()> clicked_;
};

// The link-state pictures: a lamp, green when connected, red when not, and
// two alternating amber pictures (bright, dim) while reconnecting.
QPixmap LinkStatePicture(shell::LinkPicture picture) {
  QColor fill(200, 40, 40);
  if (picture == shell::LinkPicture::kConnected) fill = QColor(40, 170, 60);
  if (picture == shell::LinkPicture::kReconnectingA) fill = QColor(250, 180, 20);
  if (picture == shell::LinkPicture::kReconnectingB) fill = QColor(150, 110, 40);
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(80, 80, 80), 1));
  p.setBrush(fill);
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  return pixmap;
}

// The alerts write to the notification log of the window's customer and
// trading day (the file the help page shows).
shell::AlertCenter::Services AlertServices(const MainWindowModel& model) {
  shell::AlertCenter::Services services;
  services.notificationPath = [customerNo = model.customerNo(), date = model.session().tradingDate] {
    return shell::NotificationLogPath(customerNo, date);
  };
  return services;
}

// The broker label opens the broker's web address.
shell::HyperlinkOps HyperlinkOperations() {
  shell::HyperlinkOps ops = shell::HostHyperlinkOps();
  ops.shellOpen = [](const std::string& address) {
    return QDesktopServices::openUrl(QUrl(FromGbk(address))) ? 33 : 31;
  };
  ops.beep = [] { QApplication::beep(); };
  return ops;
}

}  // namespace

// ---- targets -------------------------------------------------------------

MainWindowTargets::MainWindowTargets()
    : target_(std::make_unique<QtMessageTarget>(
          [this](unsigned m, uintptr_t w, intptr_t l) { return Handle(m, w, l); })) {}

MainWindowTargets::~MainWindowTargets() { Close(); }

MessageTarget& MainWindowTargets::target() { return *target_; }

void MainWindowTargets::Open(MainWindow* window) {
  window_ = window;
  SetStatusWindow(target_.get());
  RegisterPushWindow(target_.get(), kWmPushedRecords);
}

void MainWindowTargets::Close() {
  if (!window_) return;
  window_ = nullptr;
  RegisterPushWindow(nullptr, 0);
  SetStatusWindow(nullptr);
  // A middleware callback that took the target just before it was
  // unregistered may still be sending to it and waiting for the screen
  // thread; let every such call land before the link is stopped.
  QElapsedTimer timer;
  timer.start();
  while (PushDeliveriesInFlight() > 0 && timer.elapsed() < 10000) {
    QCoreApplication::sendPostedEvents(target_.get(), QEvent::MetaCall);
    QThread::msleep(2);
  }
  QCoreApplication::sendPostedEvents(target_.get(), QEvent::MetaCall);
}

intptr_t MainWindowTargets::Handle(unsigned message, uintptr_t, intptr_t) {
  if (!window_) return 0;
  switch (message) {
    case kWmShowFirstPage: window_->OnShowFirstPage(); break;
    case kWmPushedRecords: window_->OnPushedRecords(); break;
    case kWmLinkReconnected: window_->OnLinkReconnected(); break;
    case kWmHideMainWindow: window_->HideToTray(); break;
    case kWmShowMainWindow: window_->ShowFromTray(); break;
    default: break;
  }
  return 0;
}

// ---- window --------------------------------------------------------------

MainWindow::MainWindow(MainWindowModel& model, MainWindowTargets& targets, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      model_(model),
      targets_(targets),
      alerts_(model.settings(), AlertServices(model)) {
  setWindowTitle(FromGbk(model_.Title()));
  setMinimumSize(MainWindowModel::kMinWidth, MainWindowModel::kMinHeight);

  auto* keyBar = new QHBoxLayout;
  keyBar->setSpacing(4);
  stack_ = new QStackedWidget(this);
  for (const auto& key : model_.Keys()) {
    const int code = key.page;
    auto* label = new KeyLabel(FromGbk(key.label), [this, code] { ShowPage(code); }, this);
    keyLabels_[code] = label;
    keyBar->addWidget(label);
    QWidget* w = BuildPage(code);
    pages_[code] = w;
    stack_->addWidget(w);
  }
  // F1 … F8 anywhere in the window, whichever page or control has the focus
  // (the board, a page's list, an edit, a combo box): the focus comes to the
  // window, which shows the key's page. A key without a page only takes the
  // focus, so it never reaches the control (F4 would open a combo box).
  for (int n = 1; n <= 8; ++n) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1 + (n - 1)), this);
    connect(shortcut, &QShortcut::activated, this, [this, n] {
      setFocus();
      OnFunctionKey(n);
    });
  }
  keyBar->addStretch();
  PaintKeyLabels();

  // Bottom line: the link-state button, the hint line, the broker label.
  linkState_ = new QToolButton(this);
  linkState_->setObjectName(QStringLiteral("linkStateButton"));
  linkState_->setIcon(QIcon(LinkStatePicture(shownPicture_)));
  connect(linkState_, &QToolButton::clicked, this, [this] { alerts_.ManualRelogin(); });
  linkState_->setFixedSize(22, 22);
  linkState_->setAutoRaise(true);
  linkState_->setFocusPolicy(Qt::NoFocus);
  // The hint line shows broker notices and the broker label a setting: both
  // outside texts, shown as they are, never as markup.
  hint_ = new QLabel(FromGbk(MainWindowModel::HintPlaceholder()), this);
  hint_->setTextFormat(Qt::PlainText);
  hint_->setFrameShape(QFrame::Panel);
  hint_->setFrameShadow(QFrame::Sunken);
  hint_->setMinimumWidth(120);
  broker_ = new QLabel(FromGbk(model_.BrokerName()), this);
  broker_->setTextFormat(Qt::PlainText);
  broker_->setFrameShape(QFrame::Panel);
  broker_->setFrameShadow(QFrame::Sunken);
  broker_->setCursor(Qt::PointingHandCursor);
  broker_->installEventFilter(this);
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(4);
  bottom->addWidget(linkState_);
  bottom->addWidget(hint_, 1);
  bottom->addWidget(broker_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addLayout(keyBar);
  layout->addWidget(stack_, 1);
  layout->addLayout(bottom);

  // Never smaller than 496 x 364, nor than what the function-key bar needs
  // with a larger screen font.
  setMinimumSize(QSize(MainWindowModel::kMinWidth, MainWindowModel::kMinHeight).expandedTo(layout->minimumSize()));

  const WindowPlacement p = model_.InitialPlacement();
  move(p.x, p.y);
  resize(p.width, p.height);
  if (p.state == kShowMaximised) setWindowState(Qt::WindowMaximized);
  if (p.state == kShowMinimised) setWindowState(Qt::WindowMinimized);

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &MainWindow::OnTimerTick);
  trayAvailable_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  tray_ = new QSystemTrayIcon(windowIcon(), this);
  tray_->setToolTip(FromGbk(shell::ClientTitle()));
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::DoubleClick) ShowFromTray();
  });
}

MainWindow::~MainWindow() {
  SetTradingViewPushHandler(nullptr);
  views::PageHooks().customContractsChanged = nullptr;
  views::PageHooks().openOrder = nullptr;
  // The trading view goes before its model (a member, gone before the
  // window's children): it stores its settings on the way.
  delete trading_;
  trading_ = nullptr;
  shell::SetAlertCenter(nullptr);
  targets_.Close();
}

void MainWindow::SetUpHotKey() {
  shell::Settings& settings = model_.settings();
  if (settings.HotKey == 0) return;
  hotKey_ = new GlobalHotKey(this);
  connect(hotKey_, &GlobalHotKey::activated, this, &MainWindow::ToggleShown);
  if (!hotKey_->Register(settings.HotKey, GlobalHotKey::kAlt)) {
    settings.HotKey = 0;
    GetPrompts().Message(GBK("热键注册冲突！"), GBK("系统信息"));
  }
}

void MainWindow::OnTimerTick() {
  alerts_.Tick();
  QString hint = alerts_.hintText().empty() ? QString() : FromGbk(alerts_.hintText());
  if (hint_->text() != hint && !(hint.isEmpty() && hint_->text() == FromGbk(MainWindowModel::HintPlaceholder())))
    hint_->setText(hint);
  if (alerts_.linkPicture() != shownPicture_) {
    shownPicture_ = alerts_.linkPicture();
    linkState_->setIcon(QIcon(LinkStatePicture(shownPicture_)));
  }
}

void MainWindow::HideToTray() {
  if (!isVisible()) return;
  if (!trayAvailable_()) {
    // Nothing to bring a hidden window back: the task bar keeps it.
    if (!isMinimized()) showMinimized();
    return;
  }
  hide();
  tray_->show();
}

void MainWindow::ShowFromTray() {
  if (isVisible() && !isMinimized()) return;
  tray_->hide();
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::ToggleShown() {
  if (isVisible() && !isMinimized()) {
    HideToTray();
  } else {
    ShowFromTray();
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == broker_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      broker_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
    shell::OpenHyperlink(model_.settings().NetAddress, HyperlinkOperations());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

QWidget* MainWindow::BuildPage(int code) {
  if (code == kPageHelp) {
    const SessionValues& session = model_.session();
    help_ = new HelpPage([customerNo = model_.customerNo(), date = session.tradingDate] {
                           return shell::NotificationLogPath(customerNo, date);
                         },
                         VersionPage(session.installedVersion, LoginAnnouncedVersions(),
                                     static_cast<shell::VersionState>(session.versionState)),
                         [this] { EndForUpgrade(); }, stack_);
    return help_;
  }
  if (code == kPageOrders) {
    tradingModel_ = std::make_unique<TradingView>(model_.session().features, model_.settings());
    PlugStopOrderPage();
    trading_ = new TradingViewWidget(*tradingModel_, stack_);
    PlugQuoteSide();
    return trading_;
  }
  if (code == kPageParked) {
    parkedPage_ = new ParkedOrderPageView(stack_);
    parkedPage_->setObjectName(QStringLiteral("ParkedOrderPage"));
    return parkedPage_;
  }
  if (code == kPageTransfer) return new TransferPageView(stack_);
  // The conditional orders check prices against the trading view's quotes;
  // the stop-order right decides whether their list waits for the stop
  // orders' (the page chain).
  if (code == kPageConditional)
    return new CondOrderPageView(quoteSide_ ? &quoteSide_->table() : nullptr, model_.session().features.stopOrderFeature,
                                 stack_);
  if (code == kPageStatement) return new SettlementPageWidget(stack_);
  if (code == kPageHistory) return new HistoryPageWidget(stack_);
  if (code == kPageSettings) {
    SettingsPageWidget::HotKeyHooks hotKey;
    hotKey.unregisterKey = [this] {
      if (hotKey_) hotKey_->Unregister();
    };
    hotKey.registerAltKey = [this](int virtualKey) {
      if (!hotKey_) {
        hotKey_ = new GlobalHotKey(this);
        connect(hotKey_, &GlobalHotKey::activated, this, &MainWindow::ToggleShown);
      }
      return hotKey_->Register(virtualKey, GlobalHotKey::kAlt);
    };
    // With the stop-order feature the custom contracts are edited with their
    // stop settings.
    SetSettingsTabFactory(SettingsTab::kCustomContracts, [](QWidget* parent) { return new StopSettingsEditorWidget(parent); });
    // The password page and the reserved withdrawals are the money pages'.
    SetSettingsTabFactory(SettingsTab::kPassword, [](QWidget* parent) { return new PasswordPageView(parent); });
    SetSettingsTabFactory(SettingsTab::kReservedWithdrawal, [customerNo = model_.customerNo()](QWidget* parent) {
      return new ReservationPageView(customerNo, FormatLocalNow("%Y%m%d"), parent);
    });
    settingsPage_ = new SettingsPageWidget(model_.session().features, std::move(hotKey), stack_);
    return settingsPage_;
  }
  // The pages of the other keys come with their own screens; until then an
  // empty page named by its label.
  auto* w = new QWidget(stack_);
  w->setObjectName(FromGbk(MainWindowModel::PageLabel(code)));
  auto* name = new QLabel(FromGbk(MainWindowModel::PageLabel(code)), w);
  name->setTextFormat(Qt::PlainText);
  name->setAlignment(Qt::AlignCenter);
  name->setEnabled(false);
  auto* l = new QVBoxLayout(w);
  l->addWidget(name);
  return w;
}

int MainWindow::Run() {
  QEventLoop loop;
  bool ended = false;
  connect(this, &QDialog::finished, &loop, [&] {
    ended = true;
    loop.quit();
  });
  setWindowModality(Qt::ApplicationModal);
  show();
  if (!ended) loop.exec(QEventLoop::DialogExec);
  return result();
}

void MainWindow::reject() {
  if (model_.ConfirmExit()) {
    timer_->stop();
    SetTradingViewPushHandler(nullptr);
    shell::SetAlertCenter(nullptr);
    targets_.Close();
    QDialog::reject();
  }
}

void MainWindow::EndForUpgrade() {
  timer_->stop();
  SetTradingViewPushHandler(nullptr);
  shell::SetAlertCenter(nullptr);
  targets_.Close();
  QDialog::done(QDialog::Accepted);
}

void MainWindow::OnCommand(const std::array<uint8_t, 796>& record) {
  cmdline::CommandActions actions;
  actions.placeOrder = [this](const OrderRequest& order, std::string& message) {
    MessageTarget* window = tradingModel_ ? tradingModel_->engine().window() : nullptr;
    return PlaceOrder(window, kWmUser + 3, 1, message, order);
  };
  actions.openQuickOrder = [this](const std::array<std::string, cmdline::kOrderValues>& v) {
    if (!quickPanel_) return;
    ContractInfo info;
    FindContract(v[cmdline::kContract], info);
    ShowPage(kPageOrders);
    trading_->ShowOrderPanel();
    // Every value of the command, its trading code as the only entry.
    quickPanel_->panel().OpenClose(v[cmdline::kContract], v[cmdline::kHedge], v[cmdline::kBuySell],
                                   v[cmdline::kOpenClose], v[cmdline::kQuantity], v[cmdline::kPrice],
                                   TradeCodeInfo{v[cmdline::kTradeCode], info.f[ContractInfo::kSeat],
                                                 info.f[ContractInfo::kExchange], false});
    quickPanel_->Refresh();
    quickPanel_->FocusCurrent();
  };
  // The quit command ends the window the way the upgrade does: without the
  // exit question.
  actions.quit = [this] { EndForUpgrade(); };
  cmdline::HandleCommand(record, model_.session().features.popupTicketMode, actions);
}

void MainWindow::OnShowFirstPage() { ShowPage(kPageOrders); }

void MainWindow::OnPushedRecords() { TakeAndDispatchPushedRecords(); }

void MainWindow::PlugQuoteSide() {
  quoteSide_ = std::make_unique<QuoteSide>(tradingModel_->popupTicketMode());
  busyWait_ = std::make_unique<QtBusyWaitUi>();
  QuoteSideHooks hooks;
  hooks.showPanel = [this] { trading_->ShowOrderPanel(); };
  hooks.focusView = [this] { trading_->setFocus(); };
  // The custom contract settings page, the order ticket, the orders page
  // and parked orders come with their own screens; until then these stay
  // unbound.
  // The board's "设置"/"增加": the custom contract page (with its stop
  // settings when the account has stop orders) with the row's contract
  // selected; "删除": that page's own delete of the row, the board then
  // rebuilt and registered again.
  auto customContract = [this](const std::string& contract, bool remove) {
    const auto& list = shell::CustomContractList();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.contract == contract; });
    if (!settingsPage_ || it == list.end()) return false;
    const int row = static_cast<int>(it - list.begin());
    if (auto* stop = dynamic_cast<StopSettingsEditorWidget*>(settingsPage_->tabs()->widget(0))) {
      remove ? stop->editor().Delete(row) : stop->editor().Select(row);
      stop->Sync();
    } else if (CustomContractEditorWidget* lots = settingsPage_->customEditor()) {
      remove ? lots->editor().Delete(row) : lots->editor().Select(row);
      lots->Sync();
    } else {
      return false;
    }
    return true;
  };
  hooks.settings = [this, customContract](const std::string& contract) {
    if (!model_.HasPage(kPageSettings)) return;
    ShowPage(kPageSettings);
    if (!settingsPage_) return;
    settingsPage_->SelectSettingsTab(0);
    if (!contract.empty()) customContract(contract, false);
  };
  hooks.removeContract = [customContract](const std::string& contract) { return customContract(contract, true); };
  hooks.panel.showFirstTab = [this] { trading_->SelectTab(0); };
  hooks.panel.mergeOrder = [](const OrderInfo& placed) { views::MergePlacedOrder(placed); };
  hooks.panel.busyWait = busyWait_.get();
  // The popup tickets: the order ticket (board, menus, hot key), the
  // close-position ticket (positions page), the cancel/price-change ticket
  // (orders page); the trading view sends what they return.
  ticketGate_ = std::make_unique<TicketGate>();
  // A parked order that the broker took joins the parked-order list and its
  // page.
  auto parked = [this](RequestSlot&) {
    {
      std::lock_guard lock(ParkedOrderListMutex());
      ParkedOrderList().push_back(ParkedOrderResult());
    }
    if (parkedPage_) parkedPage_->Refresh();
    return ParkedOrderResult().f[ParkedOrderInfo::kParkedOrderNo];
  };
  tradingModel_->engine().hooks().parkedOrderAdded = parked;
  hooks.panel.parkedOrderAdded = parked;
  hooks.openTicket = [this](const OrderOpening& o) { Openers().OpenOrder(o); };
  QuoteSideWidgets widgets = MakeQuoteSideWidgets(*quoteSide_, std::move(hooks), trading_);
  trading_->SetQuotesBoard(widgets.board);
  if (widgets.panel) trading_->SetQuickOrderPanel(widgets.panel);
  quickPanel_ = widgets.panel;
  if (tradingModel_->popupTicketMode()) {
    views::PageHooks().openCloseTicket = [this](const PositionInfo& p, bool today) { Openers().OpenClose(p, today); };
    views::PageHooks().openCancelTicket = [this](const OrderInfo& o) { Openers().OpenCancel(o); };
  } else if (QuickOrderPanelView* panel = widgets.panel) {
    // Without popup tickets a position to close goes to the quick-order
    // panel, priced from a quote asked for now (the ask for a buy, the bid
    // for a sell; empty when the quote cannot be had).
    views::PageHooks().openCloseTicket = [this, panel](const PositionInfo& p, bool today) {
      CloseTicketOpening v;
      std::string seat;
      if (!CloseValuesForPosition(p, today, v, seat)) return;
      ContractInfo info;
      FindContract(v.contract, info);
      const std::string& exchange = info.f[ContractInfo::kExchange];
      QuoteInfo quote;
      std::string message, price;
      if (QueryQuoteNow(exchange, v.contract, quote, message))
        price = FormatPrice(quote.f[v.buySell == "0" ? QuoteInfo::kAskPrice : QuoteInfo::kBidPrice],
                            ContractTick(v.contract));
      trading_->ShowOrderPanel();
      panel->panel().OpenClose(v.contract, v.hedge, v.buySell, v.openClose, v.lots, price,
                               TradeCodeInfo{v.tradeCode, seat, exchange, false});
      panel->Refresh();
      panel->FocusCurrent();
    };
  }
  QuoteSide* side = quoteSide_.get();
  // The pages' "an order for this contract" (the shortcut list, the
  // contracts page): the ticket or the quick-order panel.
  views::PageHooks().openOrder = [side](const std::string& contract) { side->OpenContract(contract); };
  tradingModel_->SetQuotePushHandler([side](std::string_view record) { side->OnPushedRecord(record); });
  tradingModel_->SetLinkReconnectedHandler([side] { side->OnLinkReconnected(); });
  tradingModel_->SetUpperAreaRefreshHandler([side] { side->RefreshUpperArea(); });
  // Any edit of the custom contract list (the settings page's editors, the
  // contracts page's menu): the board is rebuilt at once when the trading
  // page is on screen, else when it is shown next (ShowPage refreshes its
  // upper area); the contracts page's custom view is drawn again.
  views::PageHooks().customContractsChanged = [this, side] {
    side->CustomContractsChanged();
    trading_->RefreshCurrentTab();
    if (model_.currentPage() == kPageOrders) side->RefreshUpperArea();
  };
}

void MainWindow::PlugStopOrderPage() {
  // The contracts page adds a custom contract through the list's one rule
  // (the limit of 6), whether or not the settings page was opened yet.
  views::PageHooks().addStopCustomContract = [](const std::string& code) { return views::AddCustomContract(code); };
  auto openStopTicket = [this](const StopTicketOpening& v, MessageTarget* page) {
    OpenStopTicket(Openers(), v, tradingModel_->engine().window(), page);
  };
  InstallStopOrderPage(*tradingModel_, openStopTicket);
  // "&8查关联委托": the chain of one opening order.
  InstallRelatedOrdersPage(openStopTicket);
  // "查询关联委托" from the orders and stop-order pages is bound by the
  // trading view itself (the eighth tab, then the page takes the number).
}

TicketOpeners MainWindow::Openers() {
  TicketOpeners o;
  o.quotes = &quoteSide_->table();
  o.engine = &tradingModel_->engine();
  o.mainWindow = &targets_.target();
  o.gate = ticketGate_.get();
  o.parent = this;
  return o;
}

void MainWindow::OnLinkReconnected() {
  if (tradingModel_) tradingModel_->OnLinkReconnected();
}

void MainWindow::OnFunctionKey(int keyNumber) {
  int code = model_.PageForKey(keyNumber);
  if (code >= 0) ShowPage(code);
}

void MainWindow::ShowPage(int code) {
  if (!model_.ShowPage(code)) return;
  QWidget* w = pages_.at(code);
  stack_->setCurrentWidget(w);
  PaintKeyLabels();
  // The trading page refreshes its upper area whenever it is shown.
  if (code == kPageOrders && tradingModel_) tradingModel_->RefreshUpperArea();
  // The focus goes into the page shown (a page names its first field as its
  // focus proxy), else to the window itself.
  if (w->focusProxy()) {
    w->setFocus();
  } else {
    setFocus();
  }
}

void MainWindow::PaintKeyLabels() {
  for (auto& [code, label] : keyLabels_)
    label->setStyleSheet(model_.IsLabelBlue(code) ? QStringLiteral("color: blue;") : QStringLiteral("color: black;"));
}

QLabel* MainWindow::keyLabel(int code) const {
  auto it = keyLabels_.find(code);
  return it == keyLabels_.end() ? nullptr : it->second;
}

QWidget* MainWindow::page(int code) const {
  auto it = pages_.find(code);
  return it == pages_.end() ? nullptr : it->second;
}

QWidget* MainWindow::currentPage() const { return stack_->currentWidget(); }

void MainWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (opened_) return;
  opened_ = true;
  model_.MarkOpened();
  shell::SetAlertCenter(&alerts_);
  timer_->start(100);
  SetUpHotKey();
  // Quotes and order reports among the pushed records go to the trading view.
  if (tradingModel_)
    SetTradingViewPushHandler([view = tradingModel_.get()](std::string_view record) { view->HandlePushedRecord(record); });
  targets_.Open(this);
  targets_.target().Post(kWmShowFirstPage, 0, 0);
}

void MainWindow::RecordPlacement() {
  if (!opened_) return;
  const Qt::WindowStates s = windowState();
  const int state = s & Qt::WindowMinimized ? kShowMinimised : s & Qt::WindowMaximized ? kShowMaximised : kShowNormal;
  model_.RecordPlacement(state, pos().x(), pos().y(), width(), height());
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  RecordPlacement();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  RecordPlacement();
}

void MainWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // With ZXHSYC the minimise button hides the window into the tray (when
  // there is one; otherwise it stays minimised).
  if (opened_ && (windowState() & Qt::WindowMinimized) && model_.settings().ZXHSYC != 0 && trayAvailable_()) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    QTimer::singleShot(0, this, &MainWindow::HideToTray);
    return;
  }
  RecordPlacement();
}

}  // namespace vk
