/*
 * Tab bar and tab widget that keep each tab's text twice: the tab text, with its '&' marks
 * stripped, which the bar sizes and names tabs by, and the marked label in the tab data, which the
 * bar draws itself. AddLabel and AddPage store both forms. label() reads the marked form back, or
 * falls back to the tab text for tabs added another way. tabSizeHint measures that label and
 * paintEvent draws it.
 */
#include "client/views/ui/tab_labels.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace vk {

namespace {
// "&&" first becomes a \x01 placeholder so the removal of single '&' spares it, then turns back
// into one '&': "A&&B&1" becomes "A\x01B&1", then "A\x01B1", then "A&B1".
QString WithoutMnemonic(QString text) {
  // "&&" stands for one '&'; a single '&' only marks the next character.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}
}  // namespace

LabelTabBar::LabelTabBar(QWidget* parent) : QTabBar(parent) {
  // No expanding and no elision keep each tab at its size hint with its label whole; scroll
  // buttons appear instead when the tabs overflow the bar.
  setDrawBase(true);
  setExpanding(false);
  setUsesScrollButtons(true);
  setElideMode(Qt::ElideNone);
}

int LabelTabBar::AddLabel(const QString& text, const QIcon& icon) {
  // The plain text (no '&': no shortcut of the bar's own) sizes the tab and
  // names it for accessibility; the label keeps the mark for drawing.
  const int i = addTab(icon, WithoutMnemonic(text));
  setTabData(i, text);
  return i;
}

QString LabelTabBar::label(int index) const {
  const QVariant data = tabData(index);
  return data.isValid() ? data.toString() : tabText(index);
}

QSize LabelTabBar::tabSizeHint(int index) const {
  const QFontMetrics fm = fontMetrics();
  // Width is the unmarked label plus one blank on each side plus 8 pixels. A tab with an icon adds
  // the icon width and one more blank. Height is at least 24: a font height of 14 gives 14 + 4 + 6
  // = 24.
  int width = fm.horizontalAdvance(WithoutMnemonic(label(index))) + 2 * fm.horizontalAdvance(QLatin1Char(' ')) + 8;
  if (!tabIcon(index).isNull()) width += iconSize().width() + fm.horizontalAdvance(QLatin1Char(' '));
  return {width, std::max(24, fm.height() + 2 * kEdgeHeight + 6)};
}

void LabelTabBar::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  const QFontMetrics fm = fontMetrics();
  const int blank = fm.horizontalAdvance(QLatin1Char(' '));
  for (int i = 0; i < count(); ++i) {
    QStyleOptionTab option;
    initStyleOption(&option, i);
    p.drawControl(QStyle::CE_TabBarTabShape, option);
    // The label area is inset 3 pixels on the left, top and right and 1 at the bottom, then filled
    // so the style's tab face does not show under the text.
    const QRect area = option.rect.adjusted(3, 3, -3, -1);
    p.fillRect(area, palette().color(QPalette::Button));
    QRect textArea = area;
    if (!tabIcon(i).isNull()) {
      const QSize is = iconSize();
      const QRect iconRect(area.left() + blank, area.top() + (area.height() - is.height()) / 2, is.width(), is.height());
      tabIcon(i).paint(&p, iconRect);
      // The text area starts just right of the icon, so centring happens in the space left after
      // the icon.
      textArea.setLeft(iconRect.right() + 1);
    }
    const bool selected = i == currentIndex();
    p.setPen(selected ? SelectedTextColour() : TextColour());
    int flags = Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::AlignHCenter;
    if (selected) {
      flags |= Qt::AlignVCenter;
    } else {
      textArea.setTop(textArea.top() + kEdgeHeight);  // lowered by the edge height
      flags |= Qt::AlignBottom;
    }
    // TextShowMnemonic underlines the character after a single '&' in the label instead of
    // printing the '&'.
    p.drawText(textArea, flags, label(i));
  }
}

LabelTabWidget::LabelTabWidget(QWidget* parent) : QTabWidget(parent), bar_(new LabelTabBar(this)) {
  setTabBar(bar_);
}

int LabelTabWidget::AddPage(QWidget* page, const QString& text, const QIcon& icon) {
  const int i = addTab(page, icon, QString());
  // The page is added with empty text, then the bar gets the plain text and the marked label, as
  // AddLabel does for a bare bar.
  bar_->setTabText(i, WithoutMnemonic(text));
  bar_->setTabData(i, text);
  return i;
}

}  // namespace vk
