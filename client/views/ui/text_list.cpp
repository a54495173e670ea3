/*
 * Builds the shared one-column list on a QTreeWidget with flat rows, whole-row selection and a
 * caller-given column width.
 */
#include "client/views/ui/text_list.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace vk {

QTreeWidget* OneColumnList(const QString& title, int width, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setColumnCount(1);
  list->setHeaderLabels({title});
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setAllColumnsShowFocus(true);
  // Without last-section stretching the column keeps `width` instead of filling the view.
  list->header()->setStretchLastSection(false);
  list->setColumnWidth(0, width);
  return list;
}

}  // namespace vk
