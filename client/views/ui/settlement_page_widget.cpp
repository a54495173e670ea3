/*
 * Builds the settlement page's control strip and one-column statement list, and routes the four
 * buttons to the views::SettlementPage model held in model_. Before querying or printing, the
 * daily/monthly choice and the print size are copied into the model through ReadControls. Query
 * asks the model for the statement and redraws the list from its lines. Preview and Print build a
 * StatementPrinter from the model's printer settings and run a Qt dialog while the main window is
 * minimised, painting pages through PrintStatementPages. Save hands a chosen path to the model,
 * and resizeEvent lays the page out by hand.
 */
#include "client/views/ui/settlement_page_widget.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "client/link/ui/qt_text.h"
#include "client/views/ui/statement_print.h"
#include "client/views/ui/text_list.h"

namespace vk {

SettlementPageWidget::SettlementPageWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SettlementPage"));
  query_ = new QPushButton(QStringLiteral("查询"), this);
  preview_ = new QPushButton(QStringLiteral("预览"), this);
  print_ = new QPushButton(QStringLiteral("打印"), this);
  save_ = new QPushButton(QStringLiteral("另存文件"), this);
  size_ = new QComboBox(this);
  // The combo's entries follow the order of PrintSizes(), so its current index is what
  // ReadControls hands the model as printSizeIndex; kDefaultPrintSize must be a valid index into
  // that list.
  for (const std::string& s : views::SettlementPage::PrintSizes()) size_->addItem(FromGbk(s));
  size_->setCurrentIndex(views::SettlementPage::kDefaultPrintSize);
  daily_ = new QRadioButton(QStringLiteral("日结算单"), this);
  monthly_ = new QRadioButton(QStringLiteral("月结算单"), this);
  daily_->setChecked(true);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(4, 4, 4, 0);
  row->setSpacing(8);
  for (QPushButton* b : {query_, preview_, print_, save_}) row->addWidget(b);
  row->addSpacing(8);
  row->addWidget(new QLabel(QStringLiteral("打印字号"), this));
  row->addWidget(size_);
  row->addSpacing(8);
  row->addWidget(daily_);
  row->addWidget(monthly_);
  row->addStretch();
  auto* top = new QWidget(this);
  top->setObjectName(QStringLiteral("controls"));
  top->setLayout(row);
  // Only a starting width: resizeEvent finds this strip again by its object name "controls" and
  // stretches it to the page width.
  top->setGeometry(0, 0, 800, 52);

  list_ = OneColumnList(QStringLiteral("结算单"), 1024, this);
  list_->setFont(StatementScreenFont());

  connect(query_, &QPushButton::clicked, this, &SettlementPageWidget::Query);
  connect(preview_, &QPushButton::clicked, this, &SettlementPageWidget::Preview);
  connect(print_, &QPushButton::clicked, this, &SettlementPageWidget::Print);
  connect(save_, &QPushButton::clicked, this, &SettlementPageWidget::Save);
  // Fills the list from whatever lines the model holds before any query has run.
  ShowLines();
  // Texts here come from records and files too: never read as markup.
  for (QLabel* label : findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

void SettlementPageWidget::ReadControls() {
  // Monthly only when its radio is checked; otherwise daily, which the constructor checks by
  // default.
  model_.kind = monthly_->isChecked() ? views::StatementKind::kMonthly : views::StatementKind::kDaily;
  model_.printSizeIndex = size_->currentIndex();
}

void SettlementPageWidget::ShowLines() {
  list_->clear();
  QList<QTreeWidgetItem*> items;
  for (const std::string& line : model_.lines()) items.append(new QTreeWidgetItem(QStringList{FromGbk(line)}));
  list_->addTopLevelItems(items);
}

void SettlementPageWidget::Query() {
  // The old lines go first, and the button stays disabled while model_.Query runs; it is enabled
  // again only after ShowLines has redrawn the list from the model's result.
  list_->clear();
  ReadControls();
  query_->setEnabled(false);
  model_.Query();  // the screen waits for the whole statement
  ShowLines();
  query_->setEnabled(true);
}

// The preview and print machinery takes the screen: the main window steps
// aside (minimised) and comes back when it is done.
void SettlementPageWidget::WithMainWindowMinimised(const std::function<void()>& job) {
  QWidget* main = window();
  // The maximised state is read before minimising, since afterwards isMaximized no longer reports
  // it; the window then returns maximised or normal to match.
  const bool wasMaximised = main->isMaximized();
  main->showMinimized();
  job();
  if (wasMaximised) main->showMaximized();
  else main->showNormal();
  main->activateWindow();
}

void SettlementPageWidget::Preview() {
  // Preview, Print and Save each stop here when the model has no statement; ReadControls comes
  // next so the printer settings use the print size and kind chosen now.
  if (!model_.CheckHasStatement()) return;
  ReadControls();
  views::StatementPrinter printer(model_.PrinterSettings());
  // Read before the main window is minimised, to give the preview dialog the same icon.
  QIcon icon = window()->windowIcon();
  WithMainWindowMinimised([&] {
    QPrinter device(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&device);
    preview.setWindowTitle(QStringLiteral("打印预览"));
    preview.setWindowIcon(icon);
    // The preview asks for pages whenever it repaints; each request lays out and paints the whole
    // statement again through the printer captured by reference, which lives until
    // WithMainWindowMinimised returns.
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
            [&](QPrinter* target) { PrintStatementPages(printer, *target); });
    preview.setWindowState(Qt::WindowMaximized);
    preview.exec();
  });
}

void SettlementPageWidget::Print() {
  if (!model_.CheckHasStatement()) return;
  ReadControls();
  views::StatementPrinter printer(model_.PrinterSettings());
  WithMainWindowMinimised([&] {
    QPrinter device(QPrinter::HighResolution);
    QPrintDialog dialog(&device);
    // A printer and copies only.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    // A cancelled dialog prints nothing; the main window is still restored by
    // WithMainWindowMinimised.
    if (dialog.exec() != QDialog::Accepted) return;
    // A page that fails aborts the job; nothing is shown.
    PrintStatementPages(printer, device);
  });
}

void SettlementPageWidget::Save() {
  if (!model_.CheckHasStatement()) return;
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setNameFilters({QStringLiteral("文本文件 (*.txt)"), QStringLiteral("全部文件 (*.*)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // QFile::encodeName turns the chosen path into the local 8-bit file-name encoding before it
  // reaches the model as a std::string.
  model_.SaveTo(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
}

void SettlementPageWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (auto* top = findChild<QWidget*>(QStringLiteral("controls"))) top->setGeometry(0, 0, width(), 52);
  // The list sits below the 52-pixel strip with a 4-pixel border; on an 800×600 page it gets
  // 792×540, and sizes are clamped at 0 so a page smaller than 8×60 gives an empty list rather
  // than a negative size.
  list_->setGeometry(4, 56, std::max(0, width() - 8), std::max(0, height() - 60));
}

void SettlementPageWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // a page never closes
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace vk
