/*
 * Builds the settings page: a label tab widget holding the custom-contract editor, the options
 * page, the shortcut editor and one page for each further tab text. A factory registered for a
 * SettingsTab can supply that tab's page. Without one, the first tab gets the built-in editor and
 * a later tab gets a greyed label with its name. The two editor widgets keep their state in an
 * editor object and copy it into their controls through Sync after each action. The options page
 * writes straight into the application settings, and ShowOptionValues reads them back whenever
 * that tab is shown.
 */
#include "client/views/ui/settings_page_widget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <map>

#include "client/link/ui/qt_text.h"
#include "client/shell/settings.h"
#include "client/views/page_frame.h"
#include "client/views/ui/list_page.h"
#include "client/views/ui/tab_labels.h"
#include "platform/gbk.h"

namespace vk {

namespace {

// A function-local static, so the registry is built on first use whatever the order of static
// initialisation. It holds one factory per tab.
std::map<SettingsTab, SettingsTabFactory>& Factories() {
  static std::map<SettingsTab, SettingsTabFactory> factories;
  return factories;
}

// Builds a list over the rows with headers that cannot be clicked and each column at its default
// width. The model is handed back through the reference and parented to the view, so it is deleted
// with the view.
QTreeView* RowsView(views::ListRows& rows, ListRowsModel*& model, QWidget* parent) {
  auto* view = new QTreeView(parent);
  model = new ListRowsModel(rows, view);
  view->setModel(model);
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setAllColumnsShowFocus(true);
  view->header()->setStretchLastSection(false);
  view->header()->setSectionsClickable(false);
  for (int c = 0; c < rows.columnCount(); ++c)
    view->header()->resizeSection(c, rows.columns()[static_cast<size_t>(c)].defaultWidth);
  return view;
}

void SelectViewRow(QTreeView* view, int row) {
  // Any row out of range, -1 included, clears the selection instead of making a row current.
  if (row < 0 || row >= view->model()->rowCount()) {
    view->clearSelection();
    return;
  }
  view->setCurrentIndex(view->model()->index(row, 0));
}

// A placeholder page whose text is centred and disabled, so it shows greyed.
QWidget* NamedPage(const QString& text, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* label = new QLabel(text, page);
  label->setAlignment(Qt::AlignCenter);
  label->setEnabled(false);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(label);
  return page;
}

}  // namespace

void SetSettingsTabFactory(SettingsTab tab, SettingsTabFactory factory) {
  // An empty factory erases the tab's entry, so the built-in page is used again.
  if (factory) Factories()[tab] = std::move(factory);
  else Factories().erase(tab);
}

// ---- "&1自选合约" ----------------------------------------------------------------

CustomContractEditorWidget::CustomContractEditorWidget(QWidget* parent) : QWidget(parent) {
  box_ = new QListWidget(this);
  up_ = new QPushButton(QStringLiteral("↑"), this);
  down_ = new QPushButton(QStringLiteral("↓"), this);
  list_ = RowsView(editor_.rows(), model_, this);
  code_ = new QLabel(this);
  QFont big = code_->font();
  big.setPixelSize(16);
  code_->setFont(big);
  lotsLabel_ = new QLabel(QStringLiteral("默认下单手数"), this);
  lots_ = new QLineEdit(this);
  confirm_ = new QPushButton(QStringLiteral("确认"), this);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);

  connect(box_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // Add reports whether the list changed, and only then are the controls synced.
    if (editor_.Add(ToGbk(item->text()))) Sync();
  });
  connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    editor_.Select(index.row());
    Sync();
    lots_->setFocus();
  });
  // A right-click on empty space does nothing. On a row it first selects the row, so the editor
  // state matches before the menu opens.
  connect(list_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
    QModelIndex index = list_->indexAt(at);
    if (!index.isValid()) return;
    editor_.Select(index.row());
    Sync();
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("删除"));
    remove->setData(views::kPopupMenuCommand);
    // exec returns the chosen action, or null when the menu is dismissed, so only choosing 删除
    // deletes.
    if (menu.exec(list_->viewport()->mapToGlobal(at)) == remove) {
      editor_.Delete(index.row());
      Sync();
    }
  });
  connect(confirm_, &QPushButton::clicked, this, [this] {
    // The shown code and the typed lots go into the editor before Confirm checks them. On failure,
    // focus goes back to the lots box for correction.
    editor_.shownCode = ToGbk(code_->text());
    editor_.lotsEdit = ToGbk(lots_->text());
    bool ok = editor_.Confirm();
    Sync();
    if (!ok) lots_->setFocus();
  });
  // Enter in the lots box acts as a click on 确认.
  connect(lots_, &QLineEdit::returnPressed, confirm_, &QPushButton::click);
  connect(up_, &QPushButton::clicked, this, [this] {
    editor_.MoveUp();
    Sync();
  });
  connect(down_, &QPushButton::clicked, this, [this] {
    editor_.MoveDown();
    Sync();
  });
  // Fills the controls from the editor's starting state.
  Sync();
}

CustomContractEditorWidget::~CustomContractEditorWidget() = default;

void CustomContractEditorWidget::Sync() {
  // The available list is rebuilt from scratch on every sync, so it always matches
  // editor_.available().
  box_->clear();
  for (const std::string& code : editor_.available()) box_->addItem(FromGbk(code));
  SelectViewRow(list_, editor_.selected());
  code_->setText(FromGbk(editor_.shownCode));
  lots_->setText(FromGbk(editor_.lotsEdit));
}

void CustomContractEditorWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int h = height();
  // Fixed layout. Available codes take the left 172 px, the arrows sit in a 20 px strip, and the
  // chosen list fills the rest from x 204. A 600 px wide widget gives the chosen list 392 px. The
  // top strip at y 12 holds the code, the label, an 80 px lots box and 确认.
  box_->setGeometry(4, 48, 172, std::max(0, h - 52));
  up_->setGeometry(180, 48, 20, 40);
  down_->setGeometry(180, 92, 20, 40);
  list_->setGeometry(204, 48, std::max(0, width() - 208), std::max(0, h - 52));
  code_->setGeometry(4, 12, 172, 24);
  lotsLabel_->setGeometry(204, 12, lotsLabel_->sizeHint().width(), 24);
  int x = 204 + lotsLabel_->sizeHint().width() + 6;
  lots_->setGeometry(x, 12, 80, 24);
  confirm_->setGeometry(x + 88, 12, 64, 24);
}

// ---- "&3品种快捷键" --------------------------------------------------------------

ShortcutEditorWidget::ShortcutEditorWidget(QWidget* parent) : QWidget(parent) {
  list_ = RowsView(editor_.rows(), model_, this);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  group_ = new QGroupBox(QStringLiteral(" 修改 "), this);
  auto* form = new QVBoxLayout(group_);
  key_ = new QLineEdit(group_);
  // The key box is read-only and filled from the selected row; only the shortcut and the name are
  // typed.
  key_->setReadOnly(true);
  key_->setMaxLength(4);
  shortcut_ = new QLineEdit(group_);
  shortcut_->setMaxLength(16);
  name_ = new QLineEdit(group_);
  name_->setMaxLength(16);
  confirm_ = new QPushButton(QStringLiteral("确认"), group_);
  form->addWidget(new QLabel(QStringLiteral("快捷键"), group_));
  form->addWidget(key_);
  form->addWidget(new QLabel(QStringLiteral("快捷方式"), group_));
  form->addWidget(shortcut_);
  form->addWidget(new QLabel(QStringLiteral("快捷名称"), group_));
  form->addWidget(name_);
  form->addWidget(confirm_);
  form->addStretch();
  // The filter on these five widgets drives the keyboard moves in eventFilter.
  for (QWidget* w : std::initializer_list<QWidget*>{list_, key_, shortcut_, name_, confirm_}) w->installEventFilter(this);

  connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& i) { SelectRow(i.row()); });
  connect(list_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
    QModelIndex i = list_->indexAt(at);
    if (i.isValid()) SelectRow(i.row());
  });
  connect(confirm_, &QPushButton::clicked, this, [this] { Confirm(); });
  Sync();
}

void ShortcutEditorWidget::Sync() {
  SelectViewRow(list_, editor_.selected());
  key_->setText(FromGbk(editor_.keyEdit));
  shortcut_->setText(FromGbk(editor_.shortcutEdit));
  name_->setText(FromGbk(editor_.nameEdit));
}

void ShortcutEditorWidget::SelectRow(int row) {
  editor_.Select(row);
  Sync();
  // Focus moves to the shortcut box, ready for editing.
  shortcut_->setFocus();
}

void ShortcutEditorWidget::Confirm() {
  editor_.keyEdit = ToGbk(key_->text());
  editor_.shortcutEdit = ToGbk(shortcut_->text());
  editor_.nameEdit = ToGbk(name_->text());
  // On a failed Confirm the boxes keep their text for correction. On success they are emptied and
  // focus returns to the list.
  if (!editor_.Confirm()) return;
  key_->clear();
  shortcut_->clear();
  name_->clear();
  list_->setFocus();
}

bool ShortcutEditorWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  // Down in the shortcut or name box counts as Enter and moves on to the next box.
  if (key->key() == Qt::Key_Down && (watched == shortcut_ || watched == name_)) enter = true;
  if (key->key() == Qt::Key_Up) {
    if (watched == confirm_) return name_->setFocus(), true;
    if (watched == name_) return shortcut_->setFocus(), true;
    // Up anywhere else is not swallowed, so the list still moves its current row.
    return false;
  }
  // Other keys go on to the widget untouched.
  if (!enter) return false;
  // Enter on the list selects its current row, the same as a click.
  if (watched == list_) {
    QModelIndex i = list_->currentIndex();
    if (i.isValid()) SelectRow(i.row());
    return true;
  }
  if (watched == confirm_) {
    Confirm();
    return true;
  }
  // Enter steps focus from key to shortcut to name to 确认, and the key is swallowed.
  if (watched == key_) shortcut_->setFocus();
  else if (watched == shortcut_) name_->setFocus();
  else if (watched == name_) confirm_->setFocus();
  return true;
}

void ShortcutEditorWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  list_->setGeometry(160, 4, std::max(0, width() - 164), std::max(0, height() - 8));
  // The edit group is at most 260 px tall and stays at the left of the list.
  group_->setGeometry(4, 4, 148, std::min(std::max(0, height() - 8), 260));
}

// ---- the page ------------------------------------------------------------------

SettingsPageWidget::SettingsPageWidget(const FeatureSet& features, HotKeyHooks hotKey, QWidget* parent)
    : QWidget(parent), hotKey_(std::move(hotKey)) {
  setObjectName(QStringLiteral("SettingsPage"));
  tabs_ = new LabelTabWidget(this);
  // Returns null when no factory is registered for the tab.
  auto made = [&](SettingsTab tab) -> QWidget* {
    auto it = Factories().find(tab);
    return it == Factories().end() ? nullptr : it->second(tabs_);
  };
  // The texts are indexed by SettingsTab value; the first three are the built-in tabs.
  std::vector<std::string> texts = views::SettingsTabTexts(features.reservedWithdrawalFeature);
  // The factory for the first tab is asked only with the stop-order feature. custom_ is set only
  // when the built-in editor is used, so it stays null beside a factory page.
  QWidget* first = features.stopOrderFeature ? made(SettingsTab::kCustomContracts) : nullptr;
  if (!first) first = custom_ = new CustomContractEditorWidget(tabs_);
  tabs_->AddPage(first, FromGbk(texts[0]));
  options_ = BuildOptions(features.popupTicketMode);
  tabs_->AddPage(options_, FromGbk(texts[1]));
  shortcuts_ = new ShortcutEditorWidget(tabs_);
  tabs_->AddPage(shortcuts_, FromGbk(texts[2]));
  for (size_t i = 3; i < texts.size(); ++i) {
    // Tab i from 3 on is cast straight to SettingsTab, so the order of the texts must follow the
    // enum values.
    auto tab = static_cast<SettingsTab>(i);
    QWidget* page = made(tab);
    QString text = FromGbk(texts[i]);
    // The placeholder drops every '&' and then the first character, so a text like "&4名称" shows
    // 名称.
    if (!page) page = NamedPage(QString(text).remove(QLatin1Char('&')).mid(1), tabs_);
    tabs_->AddPage(page, text);
  }
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    // The options page rereads the settings each time it is shown, and the custom editor syncs
    // again, so the controls match the current state.
    if (tabs_->widget(index) == options_) ShowOptionValues();
    if (custom_ && tabs_->widget(index) == custom_) custom_->Sync();
  });
  // Texts here come from records and files too: never read as markup.
  for (QLabel* label : findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

QWidget* SettingsPageWidget::BuildOptions(bool popupTicketMode) {
  shell::Settings& s = shell::AppSettings();
  auto* page = new QWidget(tabs_);
  // Two columns: sound, hot key and order of entry on the left; the check
  // boxes on the right.
  auto* columns = new QHBoxLayout(page);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  // The lambdas capture layout by reference, so switching it to the right column below sends the
  // later groups there.
  QVBoxLayout* layout = left;
  auto radios = [&](const QString& title, std::initializer_list<QString> texts, QRadioButton** out,
                    std::function<void(int)> chosen) {
    auto* box = new QGroupBox(title, page);
    auto* row = new QHBoxLayout(box);
    auto* group = new QButtonGroup(box);
    int i = 0;
    for (const QString& t : texts) {
      auto* b = new QRadioButton(t, box);
      group->addButton(b, i);
      row->addWidget(b);
      // out receives one button pointer per text, at the button's id.
      out[i++] = b;
    }
    row->addStretch();
    connect(group, &QButtonGroup::idClicked, page, std::move(chosen));
    layout->addWidget(box);
  };
  // The box starts from the setting's current value and writes 1 or 0 into it on each click. The
  // reference points into AppSettings.
  auto check = [&](QWidget* parentBox, QLayout* into, const QString& text, int& key) {
    auto* b = new QCheckBox(text, parentBox);
    b->setChecked(key != 0);
    connect(b, &QCheckBox::clicked, page, [&key](bool on) { key = on ? 1 : 0; });
    into->addWidget(b);
  };

  radios(QStringLiteral("提示声"), {QStringLiteral("禁止"), QStringLiteral("PC喇叭"), QStringLiteral("多媒体喇叭")}, sound_,
         [](int id) { shell::AppSettings().Sound = id; });

  auto* hotRow = new QHBoxLayout;
  hotRow->addWidget(new QLabel(QStringLiteral("隐身热健"), page));
  hotKeyBox_ = new QComboBox(page);
  for (const views::HotKeyChoice& c : views::HotKeyChoices()) hotKeyBox_->addItem(FromGbk(c.label));
  hotKeyBox_->setCurrentIndex(views::HotKeyChoiceIndex(s.HotKey));
  hotRow->addWidget(hotKeyBox_);
  hotRow->addStretch();
  layout->addLayout(hotRow);
  connect(hotKeyBox_, &QComboBox::activated, page, [this](int index) {
    views::ChangeHotKey(views::HotKeyChoices()[static_cast<size_t>(index)].virtualKey, hotKey_.unregisterKey,
                        hotKey_.registerAltKey);
    // After the change is attempted, the box reads the setting back. If the key did not change,
    // the previous choice shows again.
    hotKeyBox_->setCurrentIndex(views::HotKeyChoiceIndex(shell::AppSettings().HotKey));
  });

  // In popup-ticket mode this group is not built, and ShowOptionValues skips it when its first
  // pointer is null.
  if (!popupTicketMode)
    radios(QStringLiteral("委托输入次序"), {QStringLiteral("价格在先"), QStringLiteral("数量在先")}, priceFirst_,
           [](int id) { shell::AppSettings().JGFirst = id == 0 ? 1 : 0; });
  radios(QStringLiteral("预埋单 批量发出如遇不成功"), {QStringLiteral("继续"), QStringLiteral("停止")}, errorContinue_,
         [](int id) { shell::AppSettings().ErrorContinue = id == 0 ? 1 : 0; });

  left->addStretch();
  layout = right;
  check(page, layout, QStringLiteral("最小化时隐藏"), s.ZXHSYC);
  if (popupTicketMode) check(page, layout, QStringLiteral("手动查可开可平"), s.SDCKKKP);
  else check(page, layout, QStringLiteral("委托、撤单报错使用提示框"), s.OrderErrorBox);

  auto* orders = new QGroupBox(QStringLiteral("委托设置"), page);
  auto* ordersLayout = new QVBoxLayout(orders);
  check(orders, ordersLayout, QStringLiteral("发出指令启用CTRL保护"), s.WTXDUseCtrl);
  check(orders, ordersLayout, QStringLiteral("发出委托不出现确认提示"), s.WTHint);
  if (popupTicketMode)
    check(orders, ordersLayout, QStringLiteral("发出市价委托不出现\"忽略止损止盈保护\"提示"), s.SJWTHint);
  else check(orders, ordersLayout, QStringLiteral("委托下单后清除全部信息"), s.ClearAllAfterOrder);
  layout->addWidget(orders);
  layout->addStretch();
  ShowOptionValues();
  return page;
}

void SettingsPageWidget::ShowOptionValues() {
  const shell::Settings& s = shell::AppSettings();
  // A Sound value outside 0..2 changes no button.
  if (s.Sound >= 0 && s.Sound <= 2) sound_[s.Sound]->setChecked(true);
  errorContinue_[s.ErrorContinue ? 0 : 1]->setChecked(true);
  if (priceFirst_[0]) priceFirst_[s.JGFirst ? 0 : 1]->setChecked(true);
}

void SettingsPageWidget::SelectSettingsTab(int index) {
  // Indexes out of range are ignored. Focus moves onto the chosen page so the keyboard works there
  // at once.
  if (index < 0 || index >= tabs_->count()) return;
  tabs_->setCurrentIndex(index);
  tabs_->currentWidget()->setFocus();
}

void SettingsPageWidget::keyPressEvent(QKeyEvent* event) {
  // Escape is accepted and dropped, so the page never closes.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  // Only Alt on its own counts. Alt+1 to Alt+9 give indexes 0 to 8; Alt+3 gives 2, the shortcut
  // editor.
  if (event->modifiers() == Qt::AltModifier && event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
    SelectSettingsTab(event->key() - Qt::Key_1);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SettingsPageWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The tabs fill the page, leaving a 4 px margin on every side.
  tabs_->setGeometry(4, 4, std::max(0, width() - 8), std::max(0, height() - 8));
}

}  // namespace vk
