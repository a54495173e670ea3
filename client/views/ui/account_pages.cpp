/*
 * Builds the Qt widgets of the trades, positions, funds and contracts pages and ties each to its
 * plain page object. A list page view first makes a QtMessageTarget, then the page that receives
 * that target and the list rows. It then fills the page's callbacks (query button state,
 * scrolling, headings) and connects buttons and radio groups to page methods, and a final Redraw
 * or SetView draws the starting rows. The funds view puts read-only edits in a grid of three
 * label/value pairs per row and rewrites them from the page's fields whenever fieldsChanged fires.
 * Double-clicks, menu commands and header clicks are passed on to the page.
 */
#include "client/views/ui/account_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include "client/link/request_worker.h"
#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"
#include "client/views/page_columns.h"
#include "platform/message_target.h"

namespace vk {

namespace {

// The message number a finished request comes back with, WM_USER+3.
constexpr unsigned kCompletion = kWmUser + 3;

// The page's message target: WM_USER+3 carries the finished slot.
std::unique_ptr<QtMessageTarget> CompletionTarget(QObject* owner, std::function<void(const RequestSlot&)> done) {
  return std::make_unique<QtMessageTarget>(
      [done = std::move(done)](unsigned message, uintptr_t, intptr_t lparam) -> intptr_t {
        // lparam carries a pointer to the finished RequestSlot. Other messages and a zero lparam
        // are ignored. The slot is only referenced for the length of the call.
        if (message == kCompletion && lparam) done(*reinterpret_cast<const RequestSlot*>(lparam));
        return 0;
      },
      owner);
}

// A hint drawn in blue on a transparent background.
void MakeBlue(QLabel* label) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 255));
  label->setPalette(p);
  // No background fill, so the parent shows through behind the blue text.
  label->setAutoFillBackground(false);
}

// Radio buttons in a row; the first checked.
QWidget* RadioRow(const std::vector<const char*>& texts, QButtonGroup*& group, QRadioButton** buttons) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  group = new QButtonGroup(row);
  for (size_t i = 0; i < texts.size(); ++i) {
    auto* b = new QRadioButton(QString::fromUtf8(texts[i]), row);
    group->addButton(b, static_cast<int>(i));
    layout->addWidget(b);
    buttons[i] = b;
  }
  buttons[0]->setChecked(true);
  return row;
}

}  // namespace

QColor FundsTextColour(const std::string& text) {
  return views::DrawnAsNegative(text) ? QColor(255, 0, 128) : QColor(0, 0, 0);
}

// ---- trades ------------------------------------------------------------------

TradesPageView::TradesPageView(QWidget* parent, shell::QueryLayout* memory)
    : ListPage(views::TradesColumns(), shell::kTradesList, parent, memory) {
  // window_ must exist before page_, which is built with window_.get(). The lambda reaches page_
  // only when a completion arrives, after construction.
  window_ = CompletionTarget(this, [this](const RequestSlot& slot) { page_->OnCompletion(slot); });
  page_ = std::make_unique<views::TradesPage>(rows(), window_.get());
  // query_ is assigned a few lines below; the lambda reads it only when the page calls it, and the
  // first call here is the Redraw at the end.
  page_->setQueryEnabled = [this](bool on) { query_->setEnabled(on); };
  page_->scrollTo = [this](size_t row) { list()->scrollTo(model()->index(static_cast<int>(row), 0)); };
  SetHelpText(views::TradesPage::HelpText());
  SetPopupEntry(QStringLiteral("设置止损止盈单"));
  query_ = AddButton(QStringLiteral("查询"));
  connect(query_, &QPushButton::clicked, this, [this] { page_->Query(); });
  QButtonGroup* group = nullptr;
  // modes_ receives the three buttons in order, so modeButton(kMergePrice) is the third one.
  SetLeadingControls(RadioRow({"明细", "同委托同价格合并", "同价格合并"}, group, modes_.data()));
  connect(group, &QButtonGroup::idClicked, this, [this](int mode) { page_->SetViewMode(mode); });
  // Draws TradeList as it stands now, in 明细, because checking the first radio button did not reach
  // SetViewMode.
  page_->Redraw();
}

TradesPageView::~TradesPageView() = default;

void TradesPageView::OnRowDoubleClicked(int row, int) { page_->DoubleClick(row); }

// The command index is ignored: the menu has the single entry "设置止损止盈单".
void TradesPageView::OnPopupCommand(int, int row) { page_->PopupCommand(row); }

void TradesPageView::OnHeaderClicked(int column) { page_->HeaderClicked(column); }

bool TradesPageView::WantsPopup(int row) {
  if (!page_->WantsPopup(row)) return false;
  // Making the right-clicked row current makes it the selected row the menu command then acts on.
  list()->setCurrentIndex(model()->index(row, 0));
  return true;
}

// ---- positions ----------------------------------------------------------------

PositionsPageView::PositionsPageView(QWidget* parent, shell::QueryLayout* memory)
    : ListPage(views::PositionsColumns(), shell::kPositionsList, parent, memory) {
  window_ = CompletionTarget(this, [this](const RequestSlot& slot) { page_->OnCompletion(slot); });
  page_ = std::make_unique<views::PositionsPage>(rows(), window_.get());
  page_->setQueryEnabled = [this](bool on) { query_->setEnabled(on); };
  // Lets the page make the model read the headings again, e.g. 总买 becoming 昨买 when "显示总仓" is
  // unticked.
  page_->headingsChanged = [this] { model()->HeadingsChanged(); };
  SetHelpText(views::PositionsPage::HelpText());
  query_ = AddButton(QStringLiteral("查询"));
  connect(query_, &QPushButton::clicked, this, [this] { page_->Query(); });
  MakeBlue(SetHint(FromGbk(views::PositionsPage::HintText())));
  total_ = new QCheckBox(QStringLiteral("显示总仓"));
  // Ticked before the connect below, so no toggled signal reaches the page during construction.
  total_->setChecked(true);
  connect(total_, &QCheckBox::toggled, this, [this](bool on) { page_->SetShowTotal(on); });
  SetLeadingControls(total_);
  page_->Redraw();
}

PositionsPageView::~PositionsPageView() = default;

void PositionsPageView::OnRowDoubleClicked(int row, int column) { page_->DoubleClick(row, column); }

// ---- funds ---------------------------------------------------------------------

FundsPageView::FundsPageView(bool compact, QWidget* parent) : QWidget(parent) {
  window_ = CompletionTarget(this, [this](const RequestSlot& slot) { page_->OnCompletion(slot); });
  page_ = std::make_unique<views::FundsPage>(compact, window_.get());
  query_ = new QPushButton(QStringLiteral("查询"), this);
  query_->setAutoDefault(false);
  connect(query_, &QPushButton::clicked, this, [this] { page_->Query(); });
  page_->setQueryEnabled = [this](bool on) { query_->setEnabled(on); };
  page_->fieldsChanged = [this] { ShowFields(); };
  // The hint exists only in the full layout. In the compact one hint_ stays null, and resizeEvent
  // checks for that.
  if (!compact) {
    hint_ = new QLabel(FromGbk(views::FundsPage::HintText()), this);
    hint_->setTextFormat(Qt::PlainText);
    MakeBlue(hint_);
  }

  grid_ = new QWidget(this);
  auto* grid = new QGridLayout(grid_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  // Pair i goes to grid row i/3, with its label in column (i%3)*2 and its value in the next
  // column. For example, i=4 gives row 1, columns 2 and 3.
  constexpr int kPairsPerRow = 3;
  auto place = [&](int i, QWidget* label, QWidget* value) {
    grid->addWidget(label, i / kPairsPerRow, (i % kPairsPerRow) * 2, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(value, i / kPairsPerRow, (i % kPairsPerRow) * 2 + 1);
  };
  auto* currency = new QComboBox(grid_);
  currency->addItem(FromGbk(views::FundsPage::CurrencyText()));
  currency->setCurrentIndex(0);
  auto* currencyLabel = new QLabel(QStringLiteral("币种"), grid_);
  currencyLabel->setTextFormat(Qt::PlainText);
  // The currency box takes slot 0, so field i sits in slot i+1. The first field is in row 0,
  // columns 2 and 3.
  place(0, currencyLabel, currency);
  const auto& fields = page_->fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    auto* label = new QLabel(FromGbk(fields[i].label), grid_);
    label->setTextFormat(Qt::PlainText);
    auto* edit = new QLineEdit(grid_);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setAlignment(Qt::AlignRight);
    edit->setMinimumWidth(110);
    // Transparent background: the page shows through, only the text is coloured.
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(p);
    // edits_ follows the order of page_->fields(); ShowFields pairs them by index.
    edits_.push_back(edit);
    place(static_cast<int>(i) + 1, label, edit);
  }
  // Only the value columns (1, 3, 5) take extra width; the label columns keep their size.
  for (int c = 0; c < kPairsPerRow; ++c) grid->setColumnStretch(c * 2 + 1, 1);
  ShowFields();
}

FundsPageView::~FundsPageView() = default;

void FundsPageView::ShowFields() {
  const auto& fields = page_->fields();
  // Bounded by both sizes, so a field list longer than the edits is cut off, not overrun.
  for (size_t i = 0; i < fields.size() && i < edits_.size(); ++i) {
    QLineEdit* edit = edits_[i];
    edit->setText(FromGbk(fields[i].text));
    QPalette p = edit->palette();
    // The colour is worked out again on every refresh, so a field that turns negative changes
    // colour.
    p.setColor(QPalette::Text, FundsTextColour(fields[i].text));
    edit->setPalette(p);
  }
}

void FundsPageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Width clamped to 56..200 and height fixed at 22. A hint of 40×30 becomes 56×30, then 56×22.
  const QSize button = query_->sizeHint().expandedTo(QSize(56, 22)).boundedTo(QSize(200, 22));
  // Without a hint, an invalid QSize (-1×-1) is passed as the hint size.
  const QSize hint = hint_ ? hint_->sizeHint() : QSize();
  const views::PageLayout l =
      views::LayOutPage(width(), height(), 1, {button.width(), button.height()}, {hint.width(), hint.height()});
  query_->setGeometry(l.buttons[0].x, l.buttons[0].y, l.buttons[0].width, l.buttons[0].height);
  if (hint_) hint_->setGeometry(l.hint.x, l.hint.y, l.hint.width, l.hint.height);
  const QSize g = grid_->sizeHint();
  // The grid sits at (8,34). Its width is at least the page width less 8 pixels each side, and its
  // height is its own hint.
  grid_->setGeometry(8, 34, std::max(g.width(), width() - 16), g.height());
}

void FundsPageView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // a page never closes
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- contracts -----------------------------------------------------------------

ContractsPageView::ContractsPageView(QWidget* parent, shell::QueryLayout* memory)
    : ListPage(views::ContractsColumns(), shell::kContractsList, parent, memory), page_(rows()) {
  SetHelpText(views::ContractsPage::HelpText());
  SetPopupEntry(QStringLiteral("加入自选合约"));
  QButtonGroup* group = nullptr;
  SetLeadingControls(RadioRow({"全部合约", "自选合约"}, group, views_.data()));
  connect(group, &QButtonGroup::idClicked, this, [this](int view) { page_.SetView(view); });
  // Draws the full contract list at start, since checking 全部合约 emits nothing.
  page_.SetView(views::ContractsPage::kAll);
}

void ContractsPageView::OnRowDoubleClicked(int row, int) { page_.DoubleClick(row); }

void ContractsPageView::OnPopupCommand(int, int row) {
  page_.PopupCommand(row);
}

}  // namespace vk
