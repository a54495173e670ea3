// A window's message target on Qt's main thread: Send from another thread
// blocks until the handler has run on the target's thread (a blocking
// queued call); Send from the target's own thread calls the handler at once;
// Post queues the call and returns.
#pragma once

#include <QObject>
#include <functional>

#include "platform/message_target.h"

namespace vk {

class QtMessageTarget : public QObject, public MessageTarget {
 public:
  using Handler = std::function<intptr_t(unsigned message, uintptr_t wparam, intptr_t lparam)>;
  // Lives on the thread of `parent` (or the current thread without one).
  explicit QtMessageTarget(Handler handler, QObject* parent = nullptr);
  // Detaches from the request worker: a request this window started and
  // that is still running no longer reports to it, and a completion on its
  // way right now is dropped (its sender released) before the target goes.
  ~QtMessageTarget() override;

  intptr_t Send(unsigned message, uintptr_t wparam, intptr_t lparam) override;
  void Post(unsigned message, uintptr_t wparam, intptr_t lparam) override;

 private:
  Handler handler_;
};

}  // namespace vk
