// Holdview's side of the module-interface scheme: its name, the host's
// dispatch function, the operations "_Initialize", "_Terminate" and
// "_SetHintText", and the one waiting box of the process.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "holdview/dll_interface.h"
#include "holdview/holdview_thread.h"
#include "platform/event.h"

namespace holdview {

class HoldviewModule {
 public:
  using WindowFactory = std::function<std::unique_ptr<BoxWindow>()>;

  static constexpr size_t kMaxNameBytes = 63;
  static constexpr size_t kMaxHintBytes = 1035;
  static constexpr size_t kMaxInitParamBytes = 260;

  // `makeWindow` makes the box's window each time a box is opened.
  explicit HoldviewModule(WindowFactory makeWindow);
  HoldviewModule(const HoldviewModule&) = delete;
  HoldviewModule& operator=(const HoldviewModule&) = delete;
  // Closes a box that is still shown.
  ~HoldviewModule();

  // Stores the host's dispatch function (may be none) and this module's name.
  void CreateInterface(DllDispatchFunc host, const char* name);

  // The dispatch function: forwards calls for other modules to the host and
  // runs this module's operations. Never throws.
  int Dispatch(const char* module, const char* code, DllParamList* params, char* result,
               int resultSize) noexcept;

  // "_SetHintText": a non-empty hint opens the box (or replaces the text of
  // the box that is shown) and returns once the box has taken it; an empty
  // hint closes the box. Returns 1.
  int SetHintText(std::string hint);

  std::string Name();
  std::string CurrentHint();
  bool BoxShown();

 private:
  void ForgetBox();

  WindowFactory makeWindow_;

  std::mutex stateMutex_;  // name_ and host_
  std::string name_;
  DllDispatchFunc host_ = nullptr;

  // Held for the whole of a "_SetHintText": one box per process, one change
  // at a time.
  std::mutex boxMutex_;
  std::string hint_;
  std::unique_ptr<vk::Event> done_;
  std::unique_ptr<HoldviewThread> thread_;
};

// Writes `text` into the caller's result buffer, cut to size - 1 bytes and
// zero-terminated; nothing when there is no buffer.
void WriteResult(char* result, int resultSize, std::string_view text);

}  // namespace holdview
