/*
 * Adapts a QObject to MessageTarget so that other threads can deliver window messages to a handler
 * running on the object's thread. Send waits for the result through a blocking queued call, and
 * Post queues the call without waiting.
 */
#include "client/link/ui/qt_message_target.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

#include "client/link/request_worker.h"

namespace vk {

QtMessageTarget::QtMessageTarget(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

QtMessageTarget::~QtMessageTarget() {
  // Removing a blocking call's event releases the thread waiting in Send.
  DetachRequestWindow(this, [this] { QCoreApplication::removePostedEvents(this, QEvent::MetaCall); });
}

intptr_t QtMessageTarget::Send(unsigned message, uintptr_t wparam, intptr_t lparam) {
  // A blocking queued call made from the object's own thread would deadlock, so the handler runs
  // directly here.
  if (QThread::currentThread() == thread()) return handler_(message, wparam, lparam);
  intptr_t result = 0;
  QMetaObject::invokeMethod(
      this, [&] { result = handler_(message, wparam, lparam); }, Qt::BlockingQueuedConnection);
  return result;
}

void QtMessageTarget::Post(unsigned message, uintptr_t wparam, intptr_t lparam) {
  QMetaObject::invokeMethod(
      this, [this, message, wparam, lparam] { handler_(message, wparam, lparam); }, Qt::QueuedConnection);
}

}  // namespace vk
