/*
 * Builds pushed notice and message records, sends them to one customer's sessions or to all of
 * them, pushes the daily opening and closing reminders from a background clock, and runs text
 * control commands read from a named pipe. ControlPipe's reader thread cuts incoming bytes into
 * lines with ControlLines and hands each line to RunControlCommand. That function passes price
 * steering to SteerPrice and fault commands to RunFaultCommand. Each answer goes only to the
 * optional log callback. ReminderClock and ControlPipe each own one thread that polls an atomic
 * stop flag, and their destructors join that thread.
 */
#include "simbroker/notices.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/clock.h"
#include "platform/gbk.h"
#include "protocol/functions.h"
#include "simbroker/accounts.h"
#include "simbroker/fault_text.h"
#include "simbroker/server.h"
#include "simbroker/trading.h"

namespace vk::sim {
namespace {

// Appends a '|' after every value, the last one included, so {"A","","x"} gives "A||x|"; empty
// values still keep their slot, so field positions stay fixed.
std::string Fields(const std::vector<std::string>& values) {
  std::string r;
  for (const auto& v : values) r += v + "|";
  return r;
}

std::string Now(const char* format) { return FormatLocalNow(format); }

// An empty customer number means every session; the count returned is whatever the push layer
// reports.
size_t PushTo(SimBroker& broker, const std::string& customerNo, const std::string& record) {
  return customerNo.empty() ? broker.push().PushAll({record}) : broker.push().Push(customerNo, {record});
}

}  // namespace

// The serial is shared by every notice in the process and starts at 1; because it is atomic, the
// reminder thread and the control thread never get the same number.
std::string BrokerNoticeRecord(const std::string& kind, const std::string& customerNo, const std::string& textUtf8,
                               const std::string& subKind) {
  // 1 A, 2-3 empty, 4 code, 5 date, 6 time, 7 sender, 8 serial, 9 kind,
  // 10 empty, 11 customer, 12-16 empty, 17 text, 18-19 empty, 20 sub-kind.
  static std::atomic<unsigned> serial{0};
  return Fields({"A", "", "", std::to_string(kPushNotice), Now("%Y%m%d"), Now("%H:%M:%S"), "simbroker",
                 std::to_string(++serial), WireValue(kind), "", WireValue(customerNo), "", "", "", "", "", WireText(textUtf8), "", "",
                 WireValue(subKind)});
}

// Message records have nine fields and leave the serial empty, unlike notices.
std::string BrokerMessageRecord(const std::string& textUtf8) {
  return Fields({"A", "", "", std::to_string(kPushMessage), Now("%Y%m%d"), Now("%H:%M:%S"), "simbroker", "",
                 WireText(textUtf8)});
}

// Kind "0" with no sub-kind; the customer number is both the target and field 11, and is empty for
// a broadcast.
size_t SendBrokerNotice(SimBroker& broker, const std::string& customerNo, const std::string& textUtf8) {
  return PushTo(broker, customerNo, BrokerNoticeRecord("0", customerNo, textUtf8, ""));
}

size_t SendBrokerMessage(SimBroker& broker, const std::string& customerNo, const std::string& textUtf8) {
  return PushTo(broker, customerNo, BrokerMessageRecord(textUtf8));
}

// Reminders always go to every session as kind "2", with sub-kind "2" for opening and "5" for
// closing.
size_t SendReminder(SimBroker& broker, bool opening) {
  return broker.push().PushAll({BrokerNoticeRecord(
      "2", "", opening ? UTF8_TEXT("市场已开盘，请注意交易风险。") : UTF8_TEXT("市场即将收盘，请及时处理委托。"),
      opening ? "2" : "5")});
}

ReminderClock::ReminderClock(SimBroker& broker, std::string openingHHMM, std::string closingHHMM)
    : broker_(broker), opening_(std::move(openingHHMM)), closing_(std::move(closingHHMM)) {}

ReminderClock::~ReminderClock() { Stop(); }

// Accepts "HH:MM" with hours 00-23 and minutes 00-59; the bounds compare two-digit strings, so
// "23:59" passes and "24:00" or "12:60" fails.
bool ReminderClock::ValidTime(const std::string& t) {
  return t.size() == 5 && t[2] == ':' && std::isdigit(static_cast<unsigned char>(t[0])) &&
         std::isdigit(static_cast<unsigned char>(t[1])) && std::isdigit(static_cast<unsigned char>(t[3])) &&
         std::isdigit(static_cast<unsigned char>(t[4])) && t.substr(0, 2) < "24" && t.substr(3, 2) < "60";
}

// "HH:MM" strings of fixed width order like times. At "09:31" with opening "09:30", the opening
// reminder fires, and the date stamp stops it from repeating until the date changes. An empty time
// disables that reminder. Returns 0 to 2.
int ReminderClock::Check(std::time_t now) {
  const std::tm tm = LocalTime(now);
  char day[16], hhmm[8];
  std::strftime(day, sizeof day, "%Y%m%d", &tm);
  std::strftime(hhmm, sizeof hhmm, "%H:%M", &tm);
  int sent = 0;
  if (!opening_.empty() && hhmm >= opening_ && openingSentOn_ != day) {
    openingSentOn_ = day;
    SendReminder(broker_, true);
    ++sent;
  }
  if (!closing_.empty() && hhmm >= closing_ && closingSentOn_ != day) {
    closingSentOn_ = day;
    SendReminder(broker_, false);
    ++sent;
  }
  return sent;
}

void ReminderClock::Start() {
  // Reminders whose time has already passed today are not sent late.
  std::tm tm = LocalNow();
  char day[16], hhmm[8];
  std::strftime(day, sizeof day, "%Y%m%d", &tm);
  std::strftime(hhmm, sizeof hhmm, "%H:%M", &tm);
  // The comparison is strict, so a reminder due in the current minute is still sent by the first
  // Check: at 09:30 with opening "09:30", the stamp stays empty.
  if (!opening_.empty() && hhmm > opening_) openingSentOn_ = day;
  if (!closing_.empty() && hhmm > closing_) closingSentOn_ = day;
  // Checks about once a second, sleeping in 100 ms steps so that Stop waits at most about 100 ms
  // plus one Check.
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      Check(ClockNow());
      for (int i = 0; i < 10 && !stop_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
}

void ReminderClock::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// Splits on single spaces and skips empty pieces, so repeated spaces are ignored. Word 0 is the
// contract, words 1-3 are prices, and words 4-5 are volumes.
std::string SteerPrice(SimBroker& broker, const std::string& args) {
  std::vector<std::string> words;
  for (size_t at = 0; at < args.size();) {
    size_t end = args.find(' ', at);
    if (end == std::string::npos) end = args.size();
    if (end > at) words.push_back(args.substr(at, end - at));
    at = end + 1;
  }
  const char* usage = "usage: price <contract> <last> [<bid> <ask> [<bid volume> <ask volume>]]";
  if (words.size() != 2 && words.size() != 4 && words.size() != 6) return usage;
  std::vector<PriceM> prices;
  // With 2 words only the last price is parsed; with 4 or 6, the bid and ask are parsed too. Each
  // price must parse and be positive.
  for (size_t i = 1; i < words.size() && i < 4; ++i) {
    auto p = ParsePrice(words[i]);
    if (!p || *p <= 0) return usage;
    prices.push_back(*p);
  }
  // Both volumes default to 100; given volumes are limited to six digits, so stoi cannot overflow.
  int bidVol = 100, askVol = 100;
  if (words.size() == 6) {
    for (size_t i = 4; i < 6; ++i)
      if (words[i].empty() || words[i].size() > 6 || words[i].find_first_not_of("0123456789") != std::string::npos)
        return usage;
    bidVol = std::stoi(words[4]);
    askVol = std::stoi(words[5]);
  }
  std::string answer;
  broker.WithTrading([&](TradingCore& t) {
    int idx = t.FindContract(words[0]);
    if (idx < 0) {
      answer = "unknown contract " + words[0];
      return;
    }
    PriceM tick = t.ProductOf(idx).tick;
    PriceM last = prices[0];
    // With only a last price, the book sits one tick either side: last 10.00 with tick 0.01 gives
    // bid 9.99 and ask 10.01.
    PriceM bid = prices.size() > 1 ? prices[1] : last - tick;
    PriceM ask = prices.size() > 1 ? prices[2] : last + tick;
    // Uses the code stored in the listing at idx rather than the typed word.
    if (!t.SetQuote(t.listing().contract(idx).code, last, bid, ask, bidVol, askVol)) {
      answer = "refused: prices must be on the tick " + t.Price(idx, tick) + " with bid below ask";
      return;
    }
    answer = t.listing().contract(idx).code + " last " + t.Price(idx, t.QuoteOf(idx).last);
  });
  return answer;
}

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// "fault ..." (see fault_text.h), "fault clear", "cut-reports <customer>
// <n>", "drop <customer|*>".
std::string RunFaultCommand(SimBroker& broker, const std::string& verb, const std::string& args) {
  // For drop, "*" becomes an empty customer string, and the reply reports the count that
  // DropSessions returns.
  std::vector<std::string> w = Words(args);
  if (verb == "drop") {
    if (w.size() != 1) return "usage: drop <customer|*>";
    return "closed " + std::to_string(broker.DropSessions(w[0] == "*" ? std::string() : w[0])) + " connections";
  }
  if (verb == "cut-reports") {
    // The count must have 1-6 digits, so stoi cannot overflow; zero is accepted.
    if (w.size() != 2 || w[1].empty() || w[1].size() > 6 || w[1].find_first_not_of("0123456789") != std::string::npos)
      return "usage: cut-reports <customer> <n>";
    broker.DropAfterReports(w[0], std::stoi(w[1]));
    return "the sessions of " + w[0] + " end after " + w[1] + " more reports";
  }
  if (w.size() == 1 && w[0] == "clear") {
    broker.ClearFaults();
    return "faults cleared";
  }
  int fn = 0;
  Fault fault;
  std::string error;
  // The usage reply drops ParseFault's error text up to and including its first space; if there is
  // no space, npos + 1 wraps to 0 and the whole text is kept.
  if (!ParseFault(w, fn, fault, error)) return "usage: fault clear | fault " + error.substr(error.find(' ') + 1);
  broker.SetFault(fn, fault);
  return "fault set on function " + std::to_string(fn);
}

}  // namespace

std::string RunControlCommand(SimBroker& broker, const std::string& line) {
  // Without a space, the whole line is the verb and the arguments are empty.
  size_t sp1 = line.find(' ');
  std::string verb = line.substr(0, sp1);
  if (verb == "price") return SteerPrice(broker, sp1 == std::string::npos ? "" : line.substr(sp1 + 1));
  if (verb == "fault" || verb == "cut-reports" || verb == "drop")
    return RunFaultCommand(broker, verb, sp1 == std::string::npos ? "" : line.substr(sp1 + 1));
  if (verb == "reminder") {
    std::string which = sp1 == std::string::npos ? "" : line.substr(sp1 + 1);
    if (which != "open" && which != "close") return "usage: reminder open|close";
    return "sent to " + std::to_string(SendReminder(broker, which == "open")) + " sessions";
  }
  if (verb != "notice" && verb != "message") return "unknown command (notice, message, reminder, price, fault, cut-reports, drop)";
  // The second word is the customer, or "*" for all, and everything after the next single space is
  // the text with its spaces kept: "notice * market closed" sends "market closed" to every
  // session.
  size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return "usage: " + verb + " <customer|*> <text>";
  std::string customer = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string text = line.substr(sp2 + 1);
  if (customer == "*") customer.clear();
  // Both parts go into '|'-separated records, so both must pass IsWireSafe.
  if (!IsWireSafe(text) || !IsWireSafe(customer)) return "refused: the text has no GBK form or holds '|'";
  size_t n = verb == "notice" ? SendBrokerNotice(broker, customer, text) : SendBrokerMessage(broker, customer, text);
  return "sent to " + std::to_string(n) + " sessions";
}

ControlPipe::ControlPipe(SimBroker& broker, std::string path, std::function<void(const std::string&)> log)
    : broker_(broker), path_(std::move(path)), log_(std::move(log)) {}

// The thread is joined before the descriptor is closed, so the reader never polls a closed fd.
ControlPipe::~ControlPipe() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

bool ControlPipe::Start(std::string& error) {
  // An existing pipe at the path is reused; the checks below decide whether it is acceptable.
  if (mkfifo(path_.c_str(), 0600) != 0 && errno != EEXIST) {
    error = "cannot make the control pipe " + path_ + ": " + std::strerror(errno);
    return false;
  }
  // Whoever can write to the pipe speaks to every customer: only a pipe of
  // ours that nobody else may open is used (an existing one included).
  struct stat before;
  // lstat rather than stat, so a symlink at the path is refused instead of followed.
  if (lstat(path_.c_str(), &before) != 0 || !S_ISFIFO(before.st_mode)) {
    error = path_ + " is not a named pipe";
    return false;
  }
  // Read and write: the pipe never reports its end while writers come and go.
  fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  // O_NONBLOCK keeps read from stalling the stop check, and O_NOFOLLOW refuses a symlink put in
  // place after the lstat.
  if (fd_ < 0) {
    error = "cannot open the control pipe: " + std::string(std::strerror(errno));
    return false;
  }
  struct stat st;
  std::string refusal;
  // Matching device and inode with the lstat result ties the opened object to the one checked. The
  // owner must then be the effective user, with no group or other bits set: mode 0644 is reported
  // as "644".
  if (fstat(fd_, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
    refusal = path_ + " changed while it was opened";
  } else if (st.st_uid != geteuid()) {
    refusal = path_ + " belongs to another user";
  } else if ((st.st_mode & 077) != 0) {
    refusal = path_ + " may be opened by other users (mode " + std::to_string((st.st_mode >> 6) & 7) +
              std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) + "; it must be 600)";
  }
  if (!refusal.empty()) {
    error = "control pipe refused: " + refusal;
    close(fd_);
    fd_ = -1;
    return false;
  }
  // Polling with a 200 ms timeout lets the thread see the stop flag within that time. Read errors
  // and empty reads just loop. A read may end mid-line, and ControlLines keeps the partial line
  // for the next read.
  thread_ = std::thread([this] {
    ControlLines lines;
    char buf[4096];
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) continue;
      size_t dropped = lines.dropped();
      for (const std::string& line : lines.Feed(std::string_view(buf, static_cast<size_t>(n)))) {
        std::string answer = RunControlCommand(broker_, line);
        // Only the verb is logged with each answer, so notice text and other arguments stay out of
        // the log.
        if (log_) log_("control: " + line.substr(0, line.find(' ')) + ": " + answer);
      }
      // Comparing the drop count before and after Feed yields at most one log entry per read.
      if (log_ && lines.dropped() != dropped) {
        log_("control: a line longer than " + std::to_string(ControlLines::kMaxLine) + " bytes was dropped");
      }
    }
  });
  return true;
}

// Bytes are buffered across calls in pending_. Lines end at '\n', one trailing '\r' is removed,
// and empty lines are skipped. A line may hold kMaxLine bytes; one more byte discards the whole
// line, and skipping_ swallows the rest of it up to its newline, counting one drop.
std::vector<std::string> ControlLines::Feed(std::string_view bytes) {
  std::vector<std::string> out;
  for (char c : bytes) {
    if (c != '\n') {
      if (skipping_) continue;
      if (pending_.size() >= kMaxLine) {
        // Too long to be a command: none of it runs, up to its line break.
        pending_.clear();
        skipping_ = true;
        ++dropped_;
        continue;
      }
      pending_ += c;
      continue;
    }
    // The newline that ends a dropped line only ends skipping, and nothing is emitted for it.
    if (skipping_) {
      skipping_ = false;
      continue;
    }
    std::string line;
    line.swap(pending_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(std::move(line));
  }
  return out;
}

}  // namespace vk::sim
