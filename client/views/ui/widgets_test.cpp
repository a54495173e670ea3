// The shared widgets on Qt's offscreen platform: what they draw and how the
// list page binds its rows, layout memory, sorting and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "client/link/ui/qt_text.h"
#include "client/views/page_columns.h"
#include "client/views/ui/colour_combo_box.h"
#include "client/views/ui/help_box.h"
#include "client/views/ui/list_page.h"
#include "client/views/ui/picture_button.h"
#include "client/views/ui/tab_labels.h"
#include "platform/gbk.h"

namespace vk {
namespace {

// The function counts pixels exactly equal to `colour`, with both edges of `area` inclusive. A
// null (default) area means the whole image.
int CountColour(const QImage& image, QColor colour, QRect area = QRect()) {
  if (area.isNull()) area = image.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) == colour) ++n;
  return n;
}

// Glyphs are smoothed: count the pixels of a text's hue, not of its exact colour.
int CountBluish(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // A pixel counts as bluish when blue is above 150 and red and green are below 110; pure (0,
      // 0, 255) counts, and so do smoothed glyph pixels of that hue.
      if (c.blue() > 150 && c.red() < 110 && c.green() < 110) ++n;
    }
  return n;
}
int CountDark(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // A pixel counts as dark when all three channels are below 110, so black and (50, 50, 50)
      // count but blue glyph pixels do not.
      if (c.red() < 110 && c.green() < 110 && c.blue() < 110) ++n;
    }
  return n;
}

// RGB32 makes every pixel opaque, so comparisons with opaque QColor values are not upset by alpha.
QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// ---- PictureButton -----------------------------------------------------------

TEST(PictureButton, CaptionIsBlueWhileMarkedAndBlackOtherwise) {
  PictureButton button(QStringLiteral("行情"));
  button.resize(60, 24);
  EXPECT_TRUE(button.flat());
  EXPECT_FALSE(button.marked());
  QImage plain = Grab(button);
  EXPECT_EQ(CountBluish(plain), 0);
  EXPECT_GT(CountDark(plain), 5);
  button.SetMarked(true);
  QImage marked = Grab(button);
  EXPECT_GT(CountBluish(marked), 5);
  // Once marked, the caption has no dark pixels at all: it is drawn only in blue.
  EXPECT_EQ(CountDark(marked), 0);
}

TEST(PictureButton, BitmapIsStretchedOverTheButtonAndAndedWithWhatIsBelow) {
  QPixmap bitmap(2, 2);
  bitmap.fill(Qt::white);
  {
    // The painter is scoped so it ends before the pixmap is handed to the button.
    QPainter p(&bitmap);
    p.fillRect(0, 0, 1, 1, Qt::black);
  }
  PictureButton button;
  button.SetBitmap(bitmap);
  EXPECT_EQ(button.bitmap().size(), QSize(2, 2));
  button.resize(40, 20);
  QImage image = Grab(button);
  // The 2x2 bitmap stretched over 40x20 makes each source pixel 20x10. Point (5, 5) falls in the
  // black top-left quarter and (30, 15) in the white bottom-right quarter.
  EXPECT_EQ(image.pixelColor(5, 5), QColor(0, 0, 0));  // the black quarter, stretched
  // White ANDs to what was below: the button's own background shows.
  EXPECT_EQ(image.pixelColor(30, 15), button.palette().color(QPalette::Window));
}

// ---- ColourComboBox ------------------------------------------------------------

TEST(ColourComboBox, ItemsTakeTheirColoursOrTheBoxDefaults) {
  ColourComboBox box;
  EXPECT_EQ(box.background(), QColor(255, 255, 255));
  EXPECT_EQ(box.selectedBackground(), QColor(0, 0, 255));
  box.SetColours(QColor(0, 0, 0), QColor(220, 255, 255));
  const int buy = box.AddColourItem(GBK("1.买"), QColor(255, 0, 0));
  const int sell = box.AddColourItem(GBK("3.卖"), QColor(0, 0, 255));
  const int plain = box.AddColourItem("x");
  EXPECT_EQ(box.itemTextColour(buy), QColor(255, 0, 0));
  EXPECT_EQ(box.itemTextColour(sell), QColor(0, 0, 255));
  EXPECT_EQ(box.itemTextColour(plain), QColor(0, 0, 0));
  // A selected coloured item is drawn in the box's selected text colour (white), not in its own
  // red.
  EXPECT_EQ(box.itemSelectedTextColour(buy), QColor(255, 255, 255));
  // A new default text colour goes to every item already there.
  box.SetColours(QColor(9, 9, 9), QColor(220, 255, 255));
  EXPECT_EQ(box.itemTextColour(buy), QColor(9, 9, 9));
  EXPECT_EQ(box.itemTextColour(plain), QColor(9, 9, 9));
  // Texts hold at most 63 bytes, never half a character.
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += GBK("买");
  const int cut = box.AddColourItem(long_text);
  // 40 characters of two GBK bytes make 80 bytes. A 63-byte cut would split the 32nd character, so
  // 31 whole characters (62 bytes) remain.
  EXPECT_EQ(ToGbk(box.itemText(cut)).size(), 62u);
}

TEST(ColourComboBox, ItemsAreDrawnOnTheirBackgroundInTheirColour) {
  ColourComboBox box;
  box.SetColours(QColor(0, 0, 0), QColor(220, 255, 255));
  box.AddColourItem(GBK("1.买"), QColor(255, 0, 0));
  QImage image(120, 20, QImage::Format_RGB32);
  QStyleOptionViewItem option;
  option.initFrom(&box);
  option.rect = QRect(0, 0, 120, 20);
  option.state = QStyle::State_Enabled;
  auto draw = [&] {
    // The image is refilled with grey before each paint so pixels from the previous draw cannot
    // satisfy the checks.
    image.fill(Qt::gray);
    QPainter p(&image);
    box.itemDelegate()->paint(&p, option, box.model()->index(0, 0));
  };
  draw();
  // Point (110, 10) lies right of the short text, so it shows only the item's background.
  EXPECT_EQ(image.pixelColor(110, 10), QColor(220, 255, 255));
  EXPECT_GT(CountColour(image, QColor(255, 0, 0)), 0);
  option.state |= QStyle::State_Selected;
  draw();
  EXPECT_EQ(image.pixelColor(110, 10), QColor(0, 0, 255));
  EXPECT_GT(CountColour(image, QColor(255, 255, 255)), 0);
  // When selected, the background is blue, the text is white and the item's red is gone entirely.
  EXPECT_EQ(CountColour(image, QColor(255, 0, 0)), 0);
}

// ---- HelpBox -------------------------------------------------------------------

TEST(HelpBox, OneColumnOfLinesAndReturn) {
  HelpBox box(GBK("查询委托：\n    双击委托列表，可以撤销这笔委托或改价下单。\n"));
  ASSERT_EQ(box.list()->columnCount(), 1);
  EXPECT_EQ(box.list()->headerItem()->text(0), QStringLiteral("操作说明"));
  EXPECT_EQ(box.list()->columnWidth(0), 368);
  // The two text lines become two rows, and the trailing newline adds none. Row 1 keeps its
  // leading spaces.
  ASSERT_EQ(box.list()->topLevelItemCount(), 2);
  EXPECT_EQ(box.list()->topLevelItem(1)->text(0), QStringLiteral("    双击委托列表，可以撤销这笔委托或改价下单。"));
  EXPECT_EQ(box.backButton()->text(), QStringLiteral("返回"));
  box.show();
  box.backButton()->click();
  EXPECT_EQ(box.result(), QDialog::Accepted);
}

// ---- tab labels ----------------------------------------------------------------

TEST(LabelTabBar, SelectedLabelIsBlueAndTheOthersDarkGrey) {
  LabelTabBar bar;
  bar.AddLabel(QStringLiteral("&1查委托"));
  bar.AddLabel(QStringLiteral("&2查成交"));
  bar.resize(bar.sizeHint());
  EXPECT_EQ(bar.label(0), QStringLiteral("&1查委托"));
  // The tab text loses the '&' while the label keeps it, so the bar registers no shortcut of its
  // own.
  EXPECT_EQ(bar.tabText(0), QStringLiteral("1查委托"));  // no shortcut of the bar's own
  QImage image = Grab(bar);
  const QRect first = bar.tabRect(0), second = bar.tabRect(1);
  // Tab 0 is current by default, so its rectangle holds the selected blue and none of the grey;
  // tab 1 shows the opposite.
  EXPECT_GT(CountColour(image, QColor(0, 0, 255), first), 10);
  EXPECT_EQ(CountColour(image, QColor(50, 50, 50), first), 0);
  EXPECT_GT(CountColour(image, QColor(50, 50, 50), second), 10);
  EXPECT_EQ(CountColour(image, QColor(0, 0, 255), second), 0);
  // Nothing of a label is cut: every tab is wide enough for its text.
  EXPECT_GE(first.width(), bar.fontMetrics().horizontalAdvance(QStringLiteral("1查委托")));
  bar.setCurrentIndex(1);
  image = Grab(bar);
  // After the current tab changes, the blue moves into tab 1's rectangle.
  EXPECT_GT(CountColour(image, QColor(0, 0, 255), bar.tabRect(1)), 10);
}

// ---- list page -----------------------------------------------------------------

class RecordingPage : public ListPage {
 public:
  using ListPage::ListPage;
  // These record each (row, column) and (command, row) the page passes to the overrides, in call
  // order.
  std::vector<std::pair<int, int>> doubleClicks, commands;

 protected:
  void OnRowDoubleClicked(int row, int column) override { doubleClicks.push_back({row, column}); }
  void OnPopupCommand(int command, int row) override { commands.push_back({command, row}); }
};

TEST(ListPage, ColumnLayoutIsReadAtCreationAndWrittenBackWhenThePageGoes) {
  shell::QueryLayout memory = shell::DefaultQueryLayout();
  // `s` says where the orders list's column order and column widths start in the layout memory.
  const auto& s = shell::kQueryLayoutSections[shell::kOrdersList];
  {
    // The page lives in a block so its destructor, which writes the layout back, runs before the
    // checks below.
    RecordingPage page(views::OrdersColumns(), shell::kOrdersList, nullptr, &memory);
    QHeaderView* header = page.list()->header();
    EXPECT_EQ(header->sectionSize(0), 64);
    EXPECT_EQ(header->sectionSize(17), 120);
    EXPECT_TRUE(header->isSectionHidden(18));
    EXPECT_TRUE(header->sectionsMovable());
    // The user drags "合约" in front of "委托号" and widens "委托状态".
    header->moveSection(1, 0);
    header->resizeSection(2, 90);
  }
  // Order slot 0 holds 1 and slot 1 holds 0. Width slot 2 holds 90, and hidden column 18 is stored
  // as width 0.
  EXPECT_EQ(memory[static_cast<size_t>(s.orderAt)], 1);
  EXPECT_EQ(memory[static_cast<size_t>(s.orderAt + 1)], 0);
  EXPECT_EQ(memory[static_cast<size_t>(s.widthsAt + 2)], 90);
  EXPECT_EQ(memory[static_cast<size_t>(s.widthsAt + 18)], 0);

  // The next start (the memory through the file's bytes) shows the same.
  shell::QueryLayout restarted = shell::DecodeQueryLayout(shell::EncodeQueryLayout(memory));
  RecordingPage page(views::OrdersColumns(), shell::kOrdersList, nullptr, &restarted);
  QHeaderView* header = page.list()->header();
  EXPECT_EQ(page.model()->headerData(header->logicalIndex(0), Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("合约"));
  EXPECT_EQ(header->logicalIndex(1), 0);
  EXPECT_EQ(header->sectionSize(2), 90);
}

TEST(ListPage, HeaderClickSortsAndOneRecordRepaintsOneRow) {
  shell::QueryLayout memory = shell::DefaultQueryLayout();
  RecordingPage page(views::ContractsColumns(), shell::kContractsList, nullptr, &memory);
  page.resize(500, 300);
  page.show();
  for (size_t i = 0; i < 5; ++i)
    page.rows().Append(i, {"c" + std::to_string(i), "", std::to_string(10 * i + 5), "SHFE", "", ""});
  QHeaderView* header = page.list()->header();
  page.list()->setCurrentIndex(page.model()->index(1, 0));  // record 1 selected
  // Clicking "每手数量" sorts larger first; the selection stays on its record.
  const int x = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  // Larger-first order is 45, 35, 25, 15, 5, and direction 1 is this order. Record 1 (value 15) is
  // now at row 3.
  EXPECT_EQ(page.model()->data(page.model()->index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("45"));
  EXPECT_EQ(page.rows().sortState().direction(), 1);
  EXPECT_EQ(page.list()->currentIndex().row(), 3);
  EXPECT_TRUE(page.list()->selectionModel()->isRowSelected(3, QModelIndex()));

  QSignalSpy changed(page.model(), &QAbstractItemModel::dataChanged);
  QSignalSpy reset(page.model(), &QAbstractItemModel::modelReset);
  ASSERT_TRUE(page.rows().UpdateSource(0, {"c0", GBK("沪铜"), "5", "SHFE", "", ""}));
  // Changing one cell of record 0 yields one dataChanged for exactly that cell, at its sorted row
  // 4 and column 1, and no model reset.
  ASSERT_EQ(changed.size(), 1);
  const QModelIndex from = changed[0][0].value<QModelIndex>(), to = changed[0][1].value<QModelIndex>();
  EXPECT_EQ(from.row(), 4);  // record 0 sorts last
  EXPECT_EQ(to.row(), 4);
  EXPECT_EQ(from.column(), 1);
  EXPECT_EQ(to.column(), 1);
  EXPECT_EQ(reset.size(), 0);
  EXPECT_EQ(page.model()->data(from, Qt::DisplayRole).toString(), QStringLiteral("沪铜"));
  // Column 2 is right-aligned.
  EXPECT_EQ(page.model()->data(page.model()->index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignRight,
            Qt::AlignRight);
}

TEST(ListPage, ButtonsStandFromTheRightAndHelpOpensTheHelpBox) {
  RecordingPage page(views::ShortcutColumns(), std::nullopt);
  page.SetHelpText(GBK("第一行\n第二行\n"));
  QPushButton* query = page.AddButton(QStringLiteral("查询"));
  page.resize(400, 300);
  page.show();
  EXPECT_EQ(page.helpButton()->text(), QStringLiteral("提示"));
  // The help button ends 16 pixels from the page's right edge, and the query button ends 8 pixels
  // left of the help button.
  EXPECT_EQ(page.helpButton()->geometry().right() + 1, 400 - 16);
  EXPECT_EQ(query->geometry().right() + 1, page.helpButton()->x() - 8);
  // On a 400x300 page the list keeps a 4-pixel margin on the left, right and bottom, and starts 28
  // pixels down, below the buttons.
  EXPECT_EQ(page.list()->geometry(), QRect(4, 28, 392, 268));

  int rows = -1;
  // click() returns only after the help box closes. The zero-delay timer therefore fires inside
  // the dialog's modal loop, records its row count and accepts it. If no modal dialog appears,
  // rows stays -1.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      rows = static_cast<HelpBox*>(box)->list()->topLevelItemCount();
      box->accept();
    }
  });
  page.helpButton()->click();
  EXPECT_EQ(rows, 2);
}

TEST(ListPage, PopupMenuAndDoubleClickReachThePageAndEscapeNeverClosesIt) {
  QDialog host;
  // The page sits inside a QDialog so the Escape check can tell whether the dialog closes.
  auto* page = new RecordingPage(views::ShortcutColumns(), std::nullopt, &host);
  page->SetPopupEntry(QStringLiteral("查询关联委托"));
  page->rows().Append(7, {"1", "cu", ""});
  page->resize(300, 200);
  host.resize(300, 200);
  host.show();

  const QRect cell = page->list()->visualRect(page->model()->index(0, 1));
  // A single click first makes the row current; the double-click is then reported once, as row 0,
  // column 1.
  QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(page->list()->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(page->doubleClicks, (std::vector<std::pair<int, int>>{{0, 1}}));

  emit page->list()->customContextMenuRequested(cell.center());
  ASSERT_TRUE(page->popupMenu()->isVisible());
  // Triggering the first popup action on the cell reports kPopupMenuCommand with row 0.
  page->popupMenu()->actions().front()->trigger();
  page->popupMenu()->close();
  // This point lies 40 pixels below the only row, hits no row and reports row -1.
  emit page->list()->customContextMenuRequested(QPoint(5, cell.bottom() + 40));  // empty space
  page->popupMenu()->actions().front()->trigger();
  page->popupMenu()->close();
  EXPECT_EQ(page->commands,
            (std::vector<std::pair<int, int>>{{views::kPopupMenuCommand, 0}, {views::kPopupMenuCommand, -1}}));

  page->list()->setFocus();
  QTest::keyClick(page->list(), Qt::Key_Escape);
  // The host stays visible after Escape, which a QDialog would otherwise take as a reject.
  EXPECT_TRUE(host.isVisible());
}

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
