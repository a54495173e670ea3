// Broker notices (15006) and broker messages (15007) pushed to customers,
// the opening and closing reminders at configured times, and the control
// commands with which tests and the demo send one now.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vk::sim {

class SimBroker;

// 15006: field 9 kind, 11 customer (empty: everyone), 17 text, 20 sub-kind
// ("2" opening, "5" closing with kind "2"). Text in UTF-8.
std::string BrokerNoticeRecord(const std::string& kind, const std::string& customerNo, const std::string& textUtf8,
                               const std::string& subKind);
// 15007: the text in field 9.
std::string BrokerMessageRecord(const std::string& textUtf8);

// To one customer's sessions, or to everyone when `customerNo` is empty.
// Returns the number of sessions reached.
size_t SendBrokerNotice(SimBroker& broker, const std::string& customerNo, const std::string& textUtf8);
size_t SendBrokerMessage(SimBroker& broker, const std::string& customerNo, const std::string& textUtf8);
size_t SendReminder(SimBroker& broker, bool opening);

// Sends the opening and closing reminders once a day when the local time
// reaches "HH:MM" (empty: no reminder of that kind).
class ReminderClock {
 public:
  ReminderClock(SimBroker& broker, std::string openingHHMM, std::string closingHHMM);
  ~ReminderClock();
  void Start();  // checks every second on its own thread
  void Stop();
  // One check at `now` (for tests); returns how many reminders were sent.
  int Check(std::time_t now);
  static bool ValidTime(const std::string& hhmm);

 private:
  SimBroker& broker_;
  std::string opening_, closing_;
  std::string openingSentOn_, closingSentOn_;  // YYYYMMDD of the last reminder sent
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// "price"'s arguments: "<contract> <last> [<bid> <ask> [<bid volume> <ask
// volume>]]".
std::string SteerPrice(SimBroker& broker, const std::string& args);

// One control command: "notice <customer|*> <text>", "message <customer|*>
// <text>", "reminder open|close", "price <contract> <last> [<bid> <ask>
// [<bid volume> <ask volume>]]", and the faults: "fault <function> drop|
// drop-after|refuse <code>|refuse-after <code>|delay <ms> [skip <n>]" (see
// fault_text.h), "fault clear", "cut-reports <customer> <n>", "drop
// <customer|*>". Returns a one-line answer.
//
// "price" pins a contract's quote as SetQuote does (bid and ask one tick
// either side of the last price unless given, 100 lots each): resting
// orders it crosses fill (a small ask or bid volume fills them in part) and
// stop orders it touches fire.
std::string RunControlCommand(SimBroker& broker, const std::string& line);

// Splits the bytes read from the control pipe into lines. A line longer
// than kMaxLine is dropped whole, up to its line break; empty lines and a
// closing '\r' are left out.
class ControlLines {
 public:
  static constexpr size_t kMaxLine = 8192;
  std::vector<std::string> Feed(std::string_view bytes);
  size_t dropped() const { return dropped_; }

 private:
  std::string pending_;
  bool skipping_ = false;
  size_t dropped_ = 0;
};

// Reads control commands line by line from a named pipe on its own thread
// until stopped. The pipe is made (mode 600) when missing; a pipe of
// another user, or one that others may open, is refused.
class ControlPipe {
 public:
  ControlPipe(SimBroker& broker, std::string path, std::function<void(const std::string&)> log);
  ~ControlPipe();
  bool Start(std::string& error);

 private:
  SimBroker& broker_;
  std::string path_;
  std::function<void(const std::string&)> log_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vk::sim
