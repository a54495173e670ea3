// The waiting box's own thread.
//
// The box runs on a thread of its own so that it keeps painting while the
// host's thread is blocked in slow work. The host and the box thread meet only
// through the thread's message queue (WM_USER+3 show the hint, WM_USER+4 close)
// and the completion event, which the thread sets once it has taken a hint and
// again when it ends.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/message_target.h"

namespace holdview {

constexpr unsigned kShowHintMessage = vk::kWmUser + 3;
constexpr unsigned kCloseBoxMessage = vk::kWmUser + 4;

// The box on screen. Every call is made on the box thread.
class BoxWindow {
 public:
  virtual ~BoxWindow() = default;
  // Creates the box, hidden; false when it cannot (no display).
  virtual bool Create() = 0;
  // Shows the box and draws `hint` (GBK) as its text.
  virtual void Show(const std::string& hint) = 0;
  // Handles the window system's events until `wakeFd` becomes readable.
  // Returns false when the box is lost (the display went away).
  virtual bool Pump(int wakeFd) = 0;
  // Removes the box from the screen and frees it.
  virtual void Destroy() = 0;
};

class HoldviewThread {
 public:
  // `done` is the completion event; it must outlive the thread.
  HoldviewThread(std::unique_ptr<BoxWindow> window, vk::Event& done);
  HoldviewThread(const HoldviewThread&) = delete;
  HoldviewThread& operator=(const HoldviewThread&) = delete;
  // Closes the box if it still runs and waits for the thread.
  ~HoldviewThread();

  // Starts the thread: it creates the box, then handles its messages.
  void Start();
  // Queues a thread message. Returns false when the thread no longer takes
  // messages (it has ended, for instance because no box could be created);
  // a message that was accepted is always answered through the event.
  bool Post(unsigned message, std::string hint = {});
  // True once the thread has stopped taking messages.
  bool Ended();
  // Waits for the thread to finish.
  void Join();

 private:
  struct Message {
    unsigned message;
    std::string hint;
  };
  void Run();
  void RunBox();
  void Wake();

  std::unique_ptr<BoxWindow> window_;
  vk::Event& done_;
  int wakeFd_ = -1;
  std::mutex mutex_;
  std::deque<Message> queue_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace holdview
