/*
 * Puts views::HistoryPage on screen: a trades tab and a cash-flow tab, two date edits and the
 * trading date. Before every query, paging check or date completion, ReadDates copies the edit
 * texts into the model. Replies come back through two QtMessageTarget objects whose callbacks hand
 * the RequestSlot to the model, which writes into the rows of the tabs. The event filter completes
 * dates on Enter or Tab and asks for the next trade page once the selection reaches the last row;
 * geometry is set by hand in the resize events.
 */
#include "client/views/ui/history_page_widget.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>

#include "client/link/request_worker.h"
#include "client/link/ui/qt_message_target.h"
#include "client/link/ui/qt_text.h"
#include "client/requests/session.h"
#include "client/views/ui/list_page.h"
#include "client/views/ui/tab_labels.h"
#include "platform/gbk.h"

namespace vk {

namespace {

// A tab of the page: a list page whose radio buttons stand at the left of
// its button row.
class RadioListPage : public ListPage {
 public:
  using ListPage::ListPage;
  // The radio is a child of the page and is placed only by resizeEvent.
  QRadioButton* AddRadio(const QString& text) {
    auto* b = new QRadioButton(text, this);
    radios_.push_back(b);
    return b;
  }

 protected:
  // After ListPage places its children, the radios go left to right from x = 8 with 8 px gaps,
  // each centred in a 22 px band from y = 4; a hint 16 px high gives y = 4 + 3 = 7.
  void resizeEvent(QResizeEvent* event) override {
    ListPage::resizeEvent(event);
    int x = 8;
    for (QRadioButton* b : radios_) {
      QSize s = b->sizeHint();
      b->setGeometry(x, 4 + (22 - s.height()) / 2, s.width(), s.height());
      x += s.width() + 8;
    }
  }

 private:
  std::vector<QRadioButton*> radios_;
};

}  // namespace

HistoryPageWidget::HistoryPageWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HistoryPage"));
  start_ = new QLineEdit(this);
  end_ = new QLineEdit(this);
  for (QLineEdit* e : {start_, end_}) {
    // Eight characters: the length of a full date.
    e->setMaxLength(8);
    // Both edits are filtered for Enter and Tab.
    e->installEventFilter(this);
  }
  auto* startLabel = new QLabel(QStringLiteral("起始日期"), this);
  auto* endLabel = new QLabel(QStringLiteral("结束日期"), this);
  // The names let resizeEvent find the labels again.
  startLabel->setObjectName(QStringLiteral("startLabel"));
  endLabel->setObjectName(QStringLiteral("endLabel"));
  today_ = new QLabel(this);

  tabs_ = new LabelTabWidget(this);
  auto* trades = new RadioListPage(views::HistoryTradeColumns(), shell::kHistoryTradesList, tabs_);
  auto* cash = new RadioListPage(views::CashFlowColumns(), shell::kCashFlowList, tabs_);
  trades_ = trades;
  cash_ = cash;
  trades->SetHelpText(GBK("查询历史成交：\n    输入起始日期和结束日期，按\"查询\"\n    明细：每笔成交一行，"
                          "选中最后一行时接着取下一页\n    合并：同合约、买卖、开平、投保、价格和日期的成交合为一行\n"));
  cash->SetHelpText(GBK("查询出入金：\n    输入起始日期和结束日期，选择全部、入金或出金，按\"查询\"\n"));
  // AddButton appends after the help button, so each "查询" is buttons()[1].
  QPushButton* queryTrades = trades->AddButton(QStringLiteral("查询"));
  QPushButton* queryCash = cash->AddButton(QStringLiteral("查询"));
  detail_ = trades->AddRadio(QStringLiteral("明细"));
  merged_ = trades->AddRadio(QStringLiteral("合并"));
  all_ = cash->AddRadio(QStringLiteral("全部"));
  in_ = cash->AddRadio(QStringLiteral("入金"));
  out_ = cash->AddRadio(QStringLiteral("出金"));
  detail_->setChecked(true);
  all_->setChecked(true);
  // One group per tab, so exactly one radio of each tab stays checked.
  auto* viewGroup = new QButtonGroup(trades);
  viewGroup->addButton(detail_);
  viewGroup->addButton(merged_);
  auto* directionGroup = new QButtonGroup(cash);
  for (QRadioButton* b : {all_, in_, out_}) directionGroup->addButton(b);
  tabs_->AddPage(trades, QStringLiteral("&1查历史成交"));
  tabs_->AddPage(cash, QStringLiteral("&2查出入金"));

  tradesTarget_ = new QtMessageTarget(
      [this](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
        // The lparam carries the RequestSlot pointer; model_ is set only after both targets exist,
        // but replies come only after the queries it sends.
        model_->OnTradesReply(*reinterpret_cast<RequestSlot*>(lp));
        return 0;
      },
      this);
  cashTarget_ = new QtMessageTarget(
      [this](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
        model_->OnCashFlowsReply(*reinterpret_cast<RequestSlot*>(lp));
        return 0;
      },
      this);
  // The model gets both targets and the rows of both tabs, and writes its results into those rows.
  model_ = std::make_unique<views::HistoryPage>(tradesTarget_, cashTarget_, &trades->rows(), &cash->rows());
  start_->setText(FromGbk(model_->startDate));
  end_->setText(FromGbk(model_->endDate));
  today_->setText(FromGbk(GBK("当天系统日期：") + Session().tradingDate));

  connect(queryTrades, &QPushButton::clicked, this, [this] {
    ReadDates();
    model_->QueryTrades();
  });
  connect(queryCash, &QPushButton::clicked, this, [this] {
    ReadDates();
    // The direction is read from the radios at query time; with neither 入金 nor 出金 checked it is
    // all.
    model_->direction = in_->isChecked()    ? views::CashDirection::kIn
                        : out_->isChecked() ? views::CashDirection::kOut
                                            : views::CashDirection::kAll;
    model_->QueryCashFlows();
  });
  connect(detail_, &QRadioButton::clicked, this, [this] { model_->SetView(views::HistoryView::kDetail); });
  connect(merged_, &QRadioButton::clicked, this, [this] { model_->SetView(views::HistoryView::kMerged); });
  // A mouse click on a row checks paging as well.
  connect(trades_->list(), &QTreeView::clicked, this, [this] { CheckPaging(); });
  trades_->list()->installEventFilter(this);
  // Texts here come from records and files too: never read as markup.
  for (QLabel* label : findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

HistoryPageWidget::~HistoryPageWidget() {
  // The targets go first: a completion on its way is dropped, never handed
  // to a page that is going.
  delete tradesTarget_;
  delete cashTarget_;
}

void HistoryPageWidget::ReadDates() {
  model_->startDate = ToGbk(start_->text());
  model_->endDate = ToGbk(end_->text());
}

// With no current row nothing happens; otherwise the model is given the row index and decides
// whether to fetch the next page.
void HistoryPageWidget::CheckPaging() {
  QModelIndex current = trades_->list()->currentIndex();
  if (!current.isValid()) return;
  ReadDates();
  model_->OnRowReached(static_cast<size_t>(current.row()));
}

bool HistoryPageWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == trades_->list()) {
    // Page Down, End and Down move the selection first; then the last row
    // fetches the next page.
    if (key->key() == Qt::Key_PageDown || key->key() == Qt::Key_End || key->key() == Qt::Key_Down)
      QTimer::singleShot(0, this, [this] { CheckPaging(); });
    // false lets the list handle the key itself.
    return false;
  }
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (!edit) return QWidget::eventFilter(watched, event);
  bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  // Shift+Tab passes through unchanged.
  bool tab = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
  if (!enter && !tab) return false;
  ReadDates();
  views::DateEdit which = edit == start_ ? views::DateEdit::kStart : views::DateEdit::kEnd;
  // The model may rewrite the dates, for instance completing a short entry from the trading date,
  // so both edits are refreshed from it.
  bool moveOn = model_->DateEditEnter(which);
  start_->setText(FromGbk(model_->startDate));
  end_->setText(FromGbk(model_->endDate));
  if (moveOn) {
    // From the start edit focus goes on to the end edit; from the end edit it goes to the tab bar.
    if (edit == start_) end_->setFocus(Qt::TabFocusReason);
    else tabs_->tabBar()->setFocus(Qt::TabFocusReason);
  }
  return true;  // the key does not leave the page otherwise
}

void HistoryPageWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  auto* startLabel = findChild<QLabel*>(QStringLiteral("startLabel"));
  auto* endLabel = findChild<QLabel*>(QStringLiteral("endLabel"));
  int x = 8;
  auto place = [&](QWidget* w, int width) {
    w->setGeometry(x, 6, width, 22);
    x += width + 6;
  };
  place(startLabel, startLabel->sizeHint().width());
  place(start_, 80);
  x += 8;
  place(endLabel, endLabel->sizeHint().width());
  place(end_, 80);
  x += 16;
  place(today_, today_->sizeHint().width());
  // The tabs fill the area under the 34 px top row; std::max keeps the size from going negative on
  // a very small page.
  tabs_->setGeometry(4, 34, std::max(0, width() - 8), std::max(0, height() - 38));
}

void HistoryPageWidget::keyPressEvent(QKeyEvent* event) {
  // Escape is swallowed.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  // Alt+1 / Alt+2 choose the tabs.
  if (event->modifiers() == Qt::AltModifier && event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
    // Alt+1 gives index 0; a digit past the last tab is still accepted but changes nothing.
    int index = event->key() - Qt::Key_1;
    if (index < tabs_->count()) tabs_->setCurrentIndex(index);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace vk
