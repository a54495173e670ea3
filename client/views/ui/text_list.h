// The one-column text list of the client's dialogs and pages (notices,
// statement lines, upgrade notes, help text): no tree decoration, whole-row
// selection, a fixed column width.
#pragma once

#include <QString>

class QTreeWidget;
class QWidget;

namespace vk {

QTreeWidget* OneColumnList(const QString& title, int width, QWidget* parent);

}  // namespace vk
