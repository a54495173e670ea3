/*
 * Lays out the custom contract editor with stop settings: the list box of codes that can be added,
 * up/down buttons, the custom contract list through a ListRowsModel over the editor's rows, and
 * the selected entry's settings. Each control hands its action to views::StopSettingsEditor and
 * then calls Sync, which rewrites every control from the editor's state, including which edit
 * takes focus. Actions that depend on edited values call Take first, so texts typed but not yet
 * handed over reach the editor before it steps, switches or confirms; otherwise Sync would
 * overwrite the typed text with the editor's older values.
 */
#include "client/views/ui/stop_settings_editor_widget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "client/link/ui/qt_text.h"
#include "client/views/ui/list_page.h"

namespace vk {
namespace {

using Editor = views::StopSettingsEditor;

// Labels here never interpret their text as markup.
QLabel* Label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// A spread edit with its spin: up and down buttons stepping through the editor.
QWidget* Spin(QLineEdit* edit, const std::function<void(bool)>& step, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(edit);
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(0);
  for (bool up : {true, false}) {
    auto* b = new QToolButton(box);
    b->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
    b->setFixedSize(16, 11);
    // The step function is copied into each button's handler with its direction fixed: true for
    // the up arrow, false for the down arrow.
    QObject::connect(b, &QToolButton::clicked, box, [step, up] { step(up); });
    buttons->addWidget(b);
  }
  row->addLayout(buttons);
  return box;
}

}  // namespace

StopSettingsEditorWidget::StopSettingsEditorWidget(QWidget* parent) : QWidget(parent) {
  box_ = new QListWidget(this);
  box_->setFixedWidth(120);
  list_ = new QTreeView(this);
  // The model reads editor_.rows() in place, so it must be gone before editor_ is; the destructor
  // sees to that.
  model_ = new ListRowsModel(editor_.rows(), list_);
  list_->setModel(model_);
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setSectionsClickable(false);
  for (int c = 0; c < editor_.rows().columnCount(); ++c)
    list_->header()->resizeSection(c, Editor::Columns()[static_cast<size_t>(c)].defaultWidth);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  up_ = new QPushButton(QStringLiteral("↑"), this);
  down_ = new QPushButton(QStringLiteral("↓"), this);
  for (QPushButton* b : {up_, down_}) b->setFixedSize(22, 40);
  code_ = Label({}, this);
  QFont big = code_->font();
  big.setPixelSize(16);
  code_->setFont(big);
  enabled_ = new QCheckBox(QStringLiteral("默认启用止损止盈单"), this);
  lots_ = new QLineEdit(this);
  lossSpread_ = new QLineEdit(this);
  profitSpread_ = new QLineEdit(this);
  market_ = new QRadioButton(QStringLiteral("市价[反向涨跌停价发出]"), this);
  limit_ = new QRadioButton(QStringLiteral("限价[反向"), this);
  ticks_ = new QLineEdit(this);
  // Two characters at most, so no more than 99 ticks can be typed.
  ticks_->setMaxLength(2);
  ticks_->setFixedWidth(28);
  money_ = Label({}, this);
  confirm_ = new QPushButton(QStringLiteral("确认"), this);
  for (QLineEdit* e : {lots_, lossSpread_, profitSpread_}) e->setFixedWidth(72);

  auto* settings = new QVBoxLayout;
  settings->addWidget(code_);
  settings->addWidget(enabled_);
  auto* lotsRow = new QHBoxLayout;
  lotsRow->addWidget(Label(QStringLiteral("默认下单手数"), this));
  lotsRow->addWidget(lots_);
  lotsRow->addStretch();
  settings->addLayout(lotsRow);
  auto* trigger = new QGroupBox(QStringLiteral(" 行情触发条件 "), this);
  auto* tg = new QGridLayout(trigger);
  // Builds, for one spread control, the handler its spin calls: take the typed texts, step that
  // spread, resync. Taking first makes the step start from what was typed, so typing 3 and
  // pressing up shows 4, and the other typed values survive the Sync.
  auto step = [this](Editor::Control c) {
    return [this, c](bool up) {
      Take();
      editor_.StepSpread(c, up);
      Sync();
    };
  };
  tg->addWidget(Label(QStringLiteral("止损价与委托差价[元]"), trigger), 0, 0);
  tg->addWidget(Spin(lossSpread_, step(Editor::kStopLossSpread), trigger), 0, 1);
  tg->addWidget(Label(QStringLiteral("止盈价与委托差价[元]"), trigger), 1, 0);
  tg->addWidget(Spin(profitSpread_, step(Editor::kTakeProfitSpread), trigger), 1, 1);
  settings->addWidget(trigger);
  auto* close = new QGroupBox(QStringLiteral("止损止盈单触发后平仓使用 "), this);
  auto* cg = new QVBoxLayout(close);
  cg->addWidget(market_);
  auto* limitRow = new QHBoxLayout;
  limitRow->addWidget(limit_);
  limitRow->addWidget(ticks_);
  limitRow->addWidget(Label(QStringLiteral("个价位发出]"), close));
  limitRow->addWidget(money_);
  limitRow->addStretch();
  cg->addLayout(limitRow);
  settings->addWidget(close);
  settings->addWidget(confirm_, 0, Qt::AlignRight);
  settings->addStretch();

  auto* moves = new QVBoxLayout;
  moves->addWidget(up_);
  moves->addWidget(down_);
  moves->addStretch();
  auto* all = new QHBoxLayout(this);
  all->addWidget(box_);
  all->addLayout(moves);
  all->addWidget(list_, 1);
  all->addLayout(settings);

  connect(box_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // Sync runs only when Add accepts the code; Sync then refills the box from available().
    if (editor_.Add(ToGbk(item->text()))) Sync();
  });
  connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    editor_.Select(index.row());
    Sync();
  });
  connect(list_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
    // A right-click away from any row shows no menu; the row deleted is the one under the cursor,
    // which need not be the selected one.
    QModelIndex index = list_->indexAt(at);
    if (!index.isValid()) return;
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("删除"));
    if (menu.exec(list_->viewport()->mapToGlobal(at)) == remove) {
      editor_.Delete(index.row());
      Sync();
    }
  });
  connect(up_, &QPushButton::clicked, this, [this] {
    editor_.MoveUp();
    Sync();
  });
  connect(down_, &QPushButton::clicked, this, [this] {
    editor_.MoveDown();
    Sync();
  });
  connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
    Take();
    editor_.SetStopsEnabled(on);
    Sync();
  });
  connect(market_, &QRadioButton::clicked, this, [this] {
    Take();
    editor_.ChooseMarket();
    Sync();
  });
  connect(limit_, &QRadioButton::clicked, this, [this] {
    Take();
    editor_.ChooseLimit();
    Sync();
  });
  connect(ticks_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Typing updates the editor and the money label directly without a full Sync, so the edit
    // being typed in keeps its text, cursor and focus.
    editor_.SetTicks(ToGbk(text));
    money_->setText(FromGbk(editor_.TicksMoneyText()));
  });
  connect(confirm_, &QPushButton::clicked, this, [this] {
    // Take first, so the lots, spreads and ticks as typed are what gets confirmed.
    Take();
    editor_.Confirm();
    Sync();
  });
  Sync();
}

StopSettingsEditorWidget::~StopSettingsEditorWidget() {
  // The list and its model read the editor's rows: they go first (a window
  // closing on the way out still asks the list for its header).
  delete list_;
}

void StopSettingsEditorWidget::Take() {
  editor_.lotsEdit = ToGbk(lots_->text());
  editor_.stopLossSpread = ToGbk(lossSpread_->text());
  editor_.takeProfitSpread = ToGbk(profitSpread_->text());
  // Ticks go in through SetTicks, the same path typing in the ticks edit takes.
  editor_.SetTicks(ToGbk(ticks_->text()));
}

void StopSettingsEditorWidget::Sync() {
  // Rebuilt on every Sync, so a code just added to the list leaves the box at once.
  box_->clear();
  for (const std::string& code : editor_.available()) box_->addItem(FromGbk(code));
  int row = editor_.selected();
  // A selection outside the model's rows, such as -1 with no entry chosen, clears the list's
  // selection instead of pointing at a missing row.
  if (row >= 0 && row < model_->rowCount()) {
    list_->setCurrentIndex(model_->index(row, 0));
  } else {
    list_->clearSelection();
  }
  code_->setText(FromGbk(editor_.shownCode));
  enabled_->setChecked(editor_.stopsEnabled);
  lots_->setText(FromGbk(editor_.lotsEdit));
  lossSpread_->setText(FromGbk(editor_.stopLossSpread));
  profitSpread_->setText(FromGbk(editor_.takeProfitSpread));
  // The editor decides whether the spreads and the ticks can be edited; the radio buttons always
  // show its limitChosen choice.
  lossSpread_->setEnabled(editor_.spreadsEnabled());
  profitSpread_->setEnabled(editor_.spreadsEnabled());
  market_->setChecked(!editor_.limitChosen);
  limit_->setChecked(editor_.limitChosen);
  ticks_->setText(FromGbk(editor_.ticksEdit));
  ticks_->setEnabled(editor_.ticksEnabled());
  money_->setText(FromGbk(editor_.TicksMoneyText()));
  // The editor names the control to focus; any other value leaves focus where it is.
  switch (editor_.focus()) {
    case Editor::kLots: lots_->setFocus(); break;
    case Editor::kStopLossSpread: lossSpread_->setFocus(); break;
    case Editor::kTakeProfitSpread: profitSpread_->setFocus(); break;
    case Editor::kTicks: ticks_->setFocus(); break;
    default: break;
  }
}

}  // namespace vk
