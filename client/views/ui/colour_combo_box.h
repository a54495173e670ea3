// A drop-down list whose items carry their own colours: each item has a
// text colour and a selected-text colour (an invalid colour takes the box's
// default); the box has a background (white at first), a selected
// background (blue), a default text colour (black) and a default
// selected-text colour (white). Item texts hold at most 63 GBK bytes.
#pragma once

#include <QColor>
#include <QComboBox>
#include <string>

namespace vk {

class ColourComboBox : public QComboBox {
 public:
  explicit ColourComboBox(QWidget* parent = nullptr);

  // The default text colour and the background together; the text colour
  // is also given to every item already in the box.
  void SetColours(const QColor& text, const QColor& background, bool redraw = true);
  // Adds an item (GBK text, cut to 63 bytes on a character boundary);
  // returns its index.
  int AddColourItem(const std::string& gbkText, const QColor& text = QColor(), const QColor& selectedText = QColor());

  QColor itemTextColour(int index) const;
  QColor itemSelectedTextColour(int index) const;
  QColor background() const { return background_; }
  QColor selectedBackground() const { return selectedBackground_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class ColourItemDelegate;
  QColor background_{255, 255, 255};
  QColor selectedBackground_{0, 0, 255};
  QColor text_{0, 0, 0};
  QColor selectedText_{255, 255, 255};
};

}  // namespace vk
