/*
 * Works out the progress note's width and the waiting dialog's text and cancel label. The dialog's
 * timer tick reports whether the link has become free.
 */
#include "client/app/note_windows.h"

#include "client/link/request_worker.h"
#include "platform/gbk.h"

namespace vk {

int ProgressNoteLayout::Width(const std::string& text, int width) {
  return width > 0 ? width : static_cast<int>(text.size()) * 6 + 72;
}

WaitDialogModel::WaitDialogModel(const std::string& busyText) : text_(busyText + GBK("，稍等......")) {}

const std::string& WaitDialogModel::CancelText() { return GBK("取消"); }

bool WaitDialogModel::Tick() const {
  std::string busy;
  return !IsLinkBusy(busy);
}

}  // namespace vk
