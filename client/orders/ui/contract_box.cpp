#include "client/orders/ui/contract_box.h"

#include <QComboBox>

#include "client/link/ui/qt_text.h"

namespace vk {

QComboBox* NewContractBox(const std::vector<std::string>& codes, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);  // typing never adds to the list
  box->setCompleter(nullptr);                 // and never completes the text
  for (const auto& code : codes) box->addItem(FromGbk(code));
  box->setCurrentIndex(-1);
  return box;
}

}  // namespace vk
