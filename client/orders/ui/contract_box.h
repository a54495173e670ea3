// The contract box of the order-entry screens (the order ticket, the
// quick-order panel and the conditional-order ticket): an editable combo
// box whose drop-down list holds the contract codes.
//
// What the trader types stays exactly what was typed. Qt's editable combo
// box would complete the text inline with the first listed contract that
// starts with the letters typed so far; the screens take a known contract
// code as finished and move on, so after one letter the box would hold
// another contract and the rest of the code would land in the next boxes.
// The box therefore has no completer: only the rules decide when a code is
// complete (a whole code, in any case, or a product shortcut key).
#pragma once

#include <string>
#include <vector>

class QComboBox;
class QWidget;

namespace vk {

// A new contract box listing `codes` (GBK) in their order, with no text.
QComboBox* NewContractBox(const std::vector<std::string>& codes, QWidget* parent = nullptr);

}  // namespace vk
