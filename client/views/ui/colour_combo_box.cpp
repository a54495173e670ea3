/*
 * A combo box whose items carry their own text and selected-text colours in item data roles. The
 * colours are drawn by a delegate in the popup list and by paintEvent in the closed box. Both read
 * the box's two backgrounds and each item's colours through itemTextColour and
 * itemSelectedTextColour, so colours set by SetColours or AddColourItem show in both places. Item
 * text arrives as GBK and is cut to a prefix from GbkSafePrefix within 63 bytes before conversion.
 */
#include "client/views/ui/colour_combo_box.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "client/link/ui/qt_text.h"
#include "platform/gbk.h"

namespace vk {

namespace {
// Roles above Qt::UserRole, so they do not clash with Qt's display role.
constexpr int kTextRole = Qt::UserRole + 1;
constexpr int kSelectedTextRole = Qt::UserRole + 2;
constexpr size_t kMaxItemBytes = 63;
}  // namespace

// Draws one item: its rectangle filled with the selected background when
// the item is selected (or has the focus), else with the background; the
// text on one line, vertically centred, left-aligned, with an ellipsis when
// it does not fit, in the matching colour; a focus rectangle round a
// selected item.
class ColourItemDelegate : public QStyledItemDelegate {
 public:
  explicit ColourItemDelegate(ColourComboBox* box) : QStyledItemDelegate(box), box_(box) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Keyboard focus counts as selection, so the focused item is drawn in the selected colours.
    const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
    // save/restore keeps this item's pen from carrying over to the next item drawn.
    p->save();
    p->fillRect(option.rect, selected ? box_->selectedBackground_ : box_->background_);
    p->setPen(selected ? box_->itemSelectedTextColour(index.row()) : box_->itemTextColour(index.row()));
    // A 2-pixel inset on each side; the text is elided to that width.
    const QRect textRect = option.rect.adjusted(2, 0, -2, 0);
    const QString text = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textRect.width());
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    if (selected) {
      QStyleOptionFocusRect focus;
      focus.rect = option.rect;
      focus.state = QStyle::State_None;
      focus.backgroundColor = box_->selectedBackground_;
      box_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, box_);
    }
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // A fixed item height.
    return {QStyledItemDelegate::sizeHint(option, index).width(), option.fontMetrics.height() + 4};
  }

 private:
  ColourComboBox* box_;
};

ColourComboBox::ColourComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  // The delegate is parented to the box and lives as long as the box.
  setItemDelegate(new ColourItemDelegate(this));
}

void ColourComboBox::SetColours(const QColor& text, const QColor& background, bool redraw) {
  text_ = text;
  background_ = background;
  // Every item's text colour is overwritten, including items added with their own. Selected-text
  // colours are left as they are.
  for (int i = 0; i < count(); ++i) setItemData(i, text, kTextRole);
  if (redraw) update();
}

int ColourComboBox::AddColourItem(const std::string& gbkText, const QColor& text, const QColor& selectedText) {
  const std::string cut = gbkText.substr(0, GbkSafePrefix(gbkText, kMaxItemBytes));
  addItem(FromGbk(cut));
  const int i = count() - 1;
  // An invalid (default) QColor means the box's current default. The returned value is the new
  // item's index.
  setItemData(i, text.isValid() ? text : text_, kTextRole);
  setItemData(i, selectedText.isValid() ? selectedText : selectedText_, kSelectedTextRole);
  return i;
}

QColor ColourComboBox::itemTextColour(int index) const { return itemData(index, kTextRole).value<QColor>(); }

QColor ColourComboBox::itemSelectedTextColour(int index) const {
  return itemData(index, kSelectedTextRole).value<QColor>();
}

void ColourComboBox::paintEvent(QPaintEvent*) {
  // The closed box shows the current item the way the list draws it.
  QStylePainter p(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // With currentText cleared, the style draws only the frame and arrow; the text is painted over
  // the edit field below.
  option.currentText.clear();
  p.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // With no current item, only the empty frame is drawn.
  if (currentIndex() < 0) return;
  const bool focused = hasFocus();
  // The closed box chooses its colours by focus, the way the delegate chooses by selection.
  p.fillRect(field, focused ? selectedBackground_ : background_);
  p.setPen(focused ? itemSelectedTextColour(currentIndex()) : itemTextColour(currentIndex()));
  const QRect textRect = field.adjusted(2, 0, -2, 0);
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             fontMetrics().elidedText(currentText(), Qt::ElideRight, textRect.width()));
}

}  // namespace vk
