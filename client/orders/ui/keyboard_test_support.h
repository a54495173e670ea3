// Keys as a trader presses them, for the Qt tests of the order-entry
// screens: every key goes to the widget that has the focus at that moment,
// so a box that moves the focus on sends the rest of the keys elsewhere,
// as it would on the desk.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>

namespace vk::testing_support {

inline QWidget* FocusedWidget() {
  QWidget* w = QApplication::focusWidget();
  EXPECT_NE(w, nullptr) << "no widget has the focus";
  return w;
}

// Types `text` one key at a time into whatever has the focus.
inline void TypeKeys(const QString& text) {
  for (QChar c : text) {
    QWidget* w = FocusedWidget();
    if (!w) return;
    QTest::keyClick(w, c.toLatin1());
  }
}

inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  if (QWidget* w = FocusedWidget()) QTest::keyClick(w, key, modifiers);
}

// Chooses `text` from the drop-down list of `box` (which has the focus)
// with the keyboard: F4 opens the list, Down walks to the entry, Return
// takes it. False when the entry is not in the list or the list did not open.
inline bool PickFromDropDown(QComboBox* box, const QString& text) {
  const int target = box->findText(text);
  if (target < 0) return false;
  QTest::keyClick(box, Qt::Key_F4);
  QAbstractItemView* list = box->view();
  if (!list->isVisible()) return false;
  for (int i = 0; i <= box->count() && list->currentIndex().row() != target; ++i) QTest::keyClick(list, Qt::Key_Down);
  if (list->currentIndex().row() != target) return false;
  QTest::keyClick(list, Qt::Key_Return);
  if (list->isVisible()) return false;
  // The window system gives the window back its activation once the list
  // has closed (the offscreen platform leaves that to the caller).
  box->window()->activateWindow();
  return QTest::qWaitForWindowActive(box->window());
}

}  // namespace vk::testing_support
