#include "simbroker/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>

#include "client/link/message_record.h"
#include "standins/netmid/wire.h"
#include "platform/gbk.h"
#include "simbroker/handlers.h"
#include "simbroker/seed.h"

namespace vk::sim {
namespace {

using wire::FrameType;

constexpr size_t kMaxOutBuffer = 16 * 1024 * 1024;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SignalFd(int fd) {
  uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

void DrainFd(int fd) {
  uint64_t v;
  while (read(fd, &v, sizeof v) > 0) {
  }
}

std::string RefusalText(int code, std::string_view gbkText) {
  return "A|||N|" + std::to_string(code) + "|" + WireValue(gbkText) + "|";
}

}  // namespace

struct SimBroker::Session {
  int fd = -1;
  SessionInfo info;
  wire::FrameDecoder decoder{wire::Direction::ToServer, wire::kMaxClientPayload};
  std::string out;
  bool closing = false;  // close once `out` is written
  bool dead = false;
  std::vector<std::string> rows;
  size_t nextRow = 0;
};

struct SimBroker::Delayed {
  int64_t dueMs = 0;
  uint64_t sessionId = 0;
  std::string frame;
};

struct SimBroker::Command {
  enum class Kind { Push, Drop, Run } kind = Kind::Push;
  bool all = false;
  std::string customerNo;
  uint64_t sessionId = 0;  // Push: this session only (0: by customer)
  std::string payload;
  std::function<void()> run;
};

// ---- RequestContext ----

std::string RequestContext::Field(int n) const { return GetField(request_, n); }
std::string RequestContext::TrimmedField(int n) const { return GetTrimmedField(request_, n); }
AccountStore& RequestContext::accounts() { return broker_.accounts(); }
Database& RequestContext::db() { return broker_.db(); }
PushHub& RequestContext::push() { return broker_.push(); }
TradingCore& RequestContext::trading() { return broker_.trading(); }

void RequestContext::Reply(std::string text) {
  answered_ = true;
  hasRows_ = false;
  reply_ = std::move(text);
}

void RequestContext::ReplyOk(const std::vector<std::string>& gbkValues) {
  std::string text = "A|||Y|";
  for (const auto& v : gbkValues) {
    text += WireValue(v);
    text += '|';
  }
  Reply(std::move(text));
}

void RequestContext::Refuse(int code, std::string_view gbkText) { Reply(RefusalText(code, gbkText)); }

void RequestContext::ReplyRows(std::vector<std::string> rows) {
  answered_ = true;
  hasRows_ = true;
  reply_ = "A|||Y|" + std::to_string(rows.size()) + "|";
  rows_ = std::move(rows);
}

void RequestContext::MarkLoggedIn(const std::string& customerNo) {
  session_.loggedIn = true;
  session_.customerNo = customerNo;
  loginAccepted_ = true;
}

void RequestContext::MarkLoggedOut() { session_.loggedIn = false; }

// ---- HandlerRegistry ----

void HandlerRegistry::Register(int functionNo, Handler handler, bool needsLogin) {
  std::lock_guard lock(mutex_);
  entries_[functionNo] = Entry{std::move(handler), needsLogin};
}

bool HandlerRegistry::Has(int functionNo) const {
  std::lock_guard lock(mutex_);
  return entries_.count(functionNo) != 0;
}

bool HandlerRegistry::Find(int functionNo, Entry& out) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(functionNo);
  if (it == entries_.end()) return false;
  out = it->second;
  return true;
}

// ---- PushHub ----

size_t PushHub::Push(const std::string& customerNo, const std::vector<std::string>& texts) {
  SimBroker::Command c;
  c.kind = SimBroker::Command::Kind::Push;
  c.customerNo = customerNo;
  c.payload = wire::EncodePushTexts(texts);
  size_t n = 0;
  {
    std::lock_guard lock(broker_.mutex_);
    for (const auto& [id, info] : broker_.sessionView_) {
      if (info.loggedIn && info.customerNo == customerNo) ++n;
    }
  }
  broker_.Post(std::move(c));
  return n;
}

size_t PushHub::PushAll(const std::vector<std::string>& texts) {
  SimBroker::Command c;
  c.kind = SimBroker::Command::Kind::Push;
  c.all = true;
  c.payload = wire::EncodePushTexts(texts);
  size_t n = 0;
  {
    std::lock_guard lock(broker_.mutex_);
    for (const auto& [id, info] : broker_.sessionView_) {
      if (info.loggedIn) ++n;
    }
  }
  broker_.Post(std::move(c));
  return n;
}

void PushHub::PushToSession(uint64_t sessionId, const std::vector<std::string>& texts) {
  SimBroker::Command c;
  c.kind = SimBroker::Command::Kind::Push;
  c.sessionId = sessionId;
  c.payload = wire::EncodePushTexts(texts);
  broker_.Post(std::move(c));
}

// ---- SimBroker ----

SimBroker::SimBroker(BrokerOptions options) : options_(std::move(options)) {}

SimBroker::~SimBroker() { Stop(); }

void SimBroker::Log(const std::string& line) {
  if (options_.log) options_.log(line);
}

bool SimBroker::Start(std::string& error) {
  if (started_) {
    error = "already started";
    return false;
  }
  if (!db_.Open(options_.dbPath, error)) return false;
  if (!accounts_.CreateSchema(error)) return false;
  std::vector<SeedAccount> seeded;
  if (!options_.seedPath.empty() && !LoadSeedFile(options_.seedPath, accounts_, error, &seeded)) return false;
  TradingOptions trading;
  trading.marketSeed = options_.marketSeed;
  trading.tradingDate = options_.tradingDate;
  if (!trading_.Open(trading, error) || !trading_.ImportSeed(seeded, error)) return false;
  RegisterBuiltins();

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.port);
  if (inet_pton(AF_INET, options_.host.c_str(), &addr.sin_addr) != 1) {
    error = "listen address must be a numeric IPv4 address: " + options_.host;
    return false;
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 64) != 0) {
    error = std::string("cannot listen on ") + options_.host + ":" + std::to_string(options_.port) + ": " +
            std::strerror(errno);
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_.store(ntohs(addr.sin_port));
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stopping_.store(false);
  started_ = true;
  loop_ = std::thread([this] { Loop(); });
  Log("listening on " + options_.host + ":" + std::to_string(port_.load()));
  return true;
}

void SimBroker::Stop() {
  if (!started_) return;
  stopping_.store(true);
  SignalFd(wakeFd_);
  loop_.join();
  for (auto& [id, s] : sessions_) close(s->fd);
  sessions_.clear();
  delayed_.clear();
  {
    std::lock_guard lock(mutex_);
    sessionView_.clear();
    commands_.clear();
  }
  close(listenFd_);
  close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
  started_ = false;
}

void SimBroker::RegisterBuiltins() {
  RegisterLoginHandlers(*this);
  RegisterReferenceHandlers(*this);
  RegisterOrderHandlers(*this);
  RegisterQueryHandlers(*this);
  RegisterQuoteHandlers(*this);
  RegisterStartupHandlers(*this);
}

void SimBroker::WithTrading(const std::function<void(TradingCore&)>& fn) {
  if (!started_ || std::this_thread::get_id() == loop_.get_id()) {
    fn(trading_);
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  Command c;
  c.kind = Command::Kind::Run;
  c.run = [this, &fn, done] {
    try {
      fn(trading_);
    } catch (...) {
      done->set_exception(std::current_exception());
      return;
    }
    done->set_value();
  };
  Post(std::move(c));
  finished.get();
}

void SimBroker::Tick(int steps) {
  WithTrading([steps](TradingCore& t) {
    for (int i = 0; i < steps; ++i) t.Tick();
  });
}

void SimBroker::RollDay() {
  WithTrading([](TradingCore& t) { t.RollDay(); });
}

int SimBroker::RequestCount(int functionNo) const {
  std::lock_guard lock(mutex_);
  auto it = requestCounts_.find(functionNo);
  return it == requestCounts_.end() ? 0 : it->second;
}

void SimBroker::SetFault(int functionNo, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[functionNo] = std::move(fault);
}

void SimBroker::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

bool SimBroker::TakeFault(int functionNo, Fault& out) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(functionNo);
  if (it == faults_.end() || it->second.times == 0) return false;
  out = it->second;
  if (it->second.times > 0) --it->second.times;
  return true;
}

size_t SimBroker::DropSessions(const std::string& customerNo) {
  Command c;
  c.kind = Command::Kind::Drop;
  c.all = customerNo.empty();
  c.customerNo = customerNo;
  size_t n = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, info] : sessionView_) {
      if (c.all || info.customerNo == customerNo) ++n;
    }
  }
  Post(std::move(c));
  return n;
}

size_t SimBroker::SessionCount(const std::string& customerNo) const {
  std::lock_guard lock(mutex_);
  if (customerNo.empty()) return sessionView_.size();
  size_t n = 0;
  for (const auto& [id, info] : sessionView_) {
    if (info.loggedIn && info.customerNo == customerNo) ++n;
  }
  return n;
}

int SimBroker::LoginCount(const std::string& customerNo) const {
  std::lock_guard lock(mutex_);
  auto it = loginCounts_.find(customerNo);
  return it == loginCounts_.end() ? 0 : it->second;
}

bool SimBroker::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void SimBroker::Post(Command command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  if (wakeFd_ >= 0) SignalFd(wakeFd_);
}

void SimBroker::RunCommands() {
  std::vector<Command> todo;
  {
    std::lock_guard lock(mutex_);
    todo.swap(commands_);
  }
  for (auto& c : todo) {
    if (c.kind == Command::Kind::Run) {
      c.run();
      continue;
    }
    for (auto& [id, s] : sessions_) {
      if (s->dead) continue;
      bool match = c.sessionId ? id == c.sessionId : c.all || s->info.customerNo == c.customerNo;
      if (c.kind == Command::Kind::Push) {
        if (match && s->info.loggedIn && !s->closing) SendFrame(*s, static_cast<uint8_t>(FrameType::Push), 0, 0, c.payload);
      } else if (match) {
        CloseSession(*s, "dropped by request");
      }
    }
  }
}

void SimBroker::AcceptAll() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto s = std::make_unique<Session>();
    s->fd = fd;
    s->info.id = nextSessionId_++;
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
    s->info.peerIp = ip;
    {
      std::lock_guard lock(mutex_);
      sessionView_[s->info.id] = s->info;
    }
    Log("session " + std::to_string(s->info.id) + " from " + s->info.peerIp);
    sessions_[s->info.id] = std::move(s);
  }
}

void SimBroker::CloseSession(Session& s, const std::string& why) {
  if (s.dead) return;
  s.dead = true;
  Log("session " + std::to_string(s.info.id) + " closed: " + why);
}

void SimBroker::FlushSession(Session& s) {
  while (!s.out.empty() && !s.dead) {
    ssize_t n = send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      s.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    CloseSession(s, "write failed");
    return;
  }
  if (s.out.empty() && s.closing) CloseSession(s, "closed after its last frame");
}

void SimBroker::SendFrame(Session& s, uint8_t type, uint8_t flags, uint32_t id, std::string_view payload) {
  if (s.dead) return;
  wire::AppendFrame(s.out, static_cast<FrameType>(type), flags, id, payload);
  if (s.out.size() > kMaxOutBuffer) {
    CloseSession(s, "client does not read");
    return;
  }
  FlushSession(s);
}

void SimBroker::SendReply(Session& s, uint32_t id, std::string_view text, bool loginAccepted, int delayMs) {
  uint8_t flags = loginAccepted ? wire::kFlagLoginAccepted : 0;
  if (delayMs > 0) {
    Delayed d;
    d.dueMs = NowMs() + delayMs;
    d.sessionId = s.info.id;
    d.frame = wire::EncodeFrame(FrameType::Reply, flags, id, text);
    delayed_.push_back(std::move(d));
    return;
  }
  SendFrame(s, static_cast<uint8_t>(FrameType::Reply), flags, id, text);
}

void SimBroker::RunDue() {
  int64_t now = NowMs();
  for (size_t i = 0; i < delayed_.size();) {
    if (delayed_[i].dueMs > now) {
      ++i;
      continue;
    }
    auto it = sessions_.find(delayed_[i].sessionId);
    if (it != sessions_.end() && !it->second->dead) {
      Session& s = *it->second;
      s.out += delayed_[i].frame;
      FlushSession(s);
    }
    delayed_.erase(delayed_.begin() + static_cast<long>(i));
  }
}

void SimBroker::ReadSession(Session& s) {
  char chunk[16384];
  for (;;) {
    if (s.dead || s.closing) return;
    ssize_t n = recv(s.fd, chunk, sizeof chunk, 0);
    if (n == 0) {
      CloseSession(s, "closed by the client");
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) CloseSession(s, "read failed");
      return;
    }
    s.decoder.Append(chunk, static_cast<size_t>(n));
    for (;;) {
      wire::Frame f;
      auto r = s.decoder.Next(f);
      if (r == wire::FrameDecoder::Result::NeedMore) break;
      if (r == wire::FrameDecoder::Result::Failed) {
        std::string why = std::string("frame refused: ") + wire::DecodeErrorName(s.decoder.error());
        SendFrame(s, static_cast<uint8_t>(FrameType::Error), 0, 0, why);
        s.closing = true;
        FlushSession(s);
        Log("session " + std::to_string(s.info.id) + ": " + why);
        return;
      }
      HandleFrame(s, static_cast<uint32_t>(f.type), f.flags, f.id, f.payload);
      if (s.dead || s.closing) return;
    }
  }
}

void SimBroker::HandleFrame(Session& s, uint32_t type, uint8_t /*flags*/, uint32_t id, const std::string& payload) {
  switch (static_cast<FrameType>(type)) {
    case FrameType::Ping:
      SendFrame(s, static_cast<uint8_t>(FrameType::Pong), 0, id, {});
      return;
    case FrameType::Close:
      s.info.loggedIn = false;
      s.closing = true;
      FlushSession(s);
      return;
    case FrameType::Login:
      Dispatch(s, true, id, payload);
      return;
    case FrameType::Request:
      Dispatch(s, false, id, payload);
      return;
    case FrameType::Next: {
      Fault fault;
      int delay = 0;
      if (TakeFault(0, fault)) {
        if (fault.dropSession) {
          CloseSession(s, "fault: drop on continuation");
          return;
        }
        if (fault.refuse) {
          SendReply(s, id, RefusalText(fault.code, fault.text), false, fault.delayMs);
          return;
        }
        delay = fault.delayMs;
      }
      if (s.nextRow < s.rows.size()) {
        SendReply(s, id, s.rows[s.nextRow++], false, delay);
        if (s.nextRow == s.rows.size()) {
          s.rows.clear();
          s.nextRow = 0;
        }
      } else {
        SendReply(s, id, RefusalText(kCodeNoMoreRows, GBK("没有更多数据")), false, delay);
      }
      return;
    }
    default:
      return;
  }
}

void SimBroker::Dispatch(Session& s, bool isLogin, uint32_t id, const std::string& record) {
  auto refuse = [&](int code, std::string_view text) { SendReply(s, id, RefusalText(code, text), false, 0); };
  if (record.size() > wire::kMaxRecordBytes) return refuse(kCodeMalformed, GBK("请求超过2048字节"));
  if (record.find('\0') != std::string::npos) return refuse(kCodeMalformed, GBK("请求格式错误：含有空字符"));
  if (GetTrimmedField(record, 1) != "R") return refuse(kCodeMalformed, GBK("请求格式错误：不是请求记录"));
  std::string fnText = GetTrimmedField(record, 4);
  if (fnText.empty() || fnText.size() > 9 || fnText.find_first_not_of("0123456789") != std::string::npos) {
    return refuse(kCodeMalformed, GBK("请求格式错误：功能号无效"));
  }
  int fn = std::stoi(fnText);
  if (isLogin && fn != 5001) return refuse(kCodeMalformed, GBK("请求格式错误：登录请求的功能号必须是5001"));
  {
    std::lock_guard lock(mutex_);
    ++requestCounts_[fn];
  }

  Fault fault;
  int delay = 0;
  if (TakeFault(fn, fault)) {
    if (fault.dropSession) {
      CloseSession(s, "fault: drop on function " + std::to_string(fn));
      return;
    }
    if (fault.oversizedFrame > 0) {
      // A header announcing more than any client takes, then a few bytes.
      std::string bytes = wire::EncodeFrame(FrameType::Reply, 0, id, "");
      uint32_t len = fault.oversizedFrame;
      bytes[8] = static_cast<char>(len >> 24);
      bytes[9] = static_cast<char>(len >> 16);
      bytes[10] = static_cast<char>(len >> 8);
      bytes[11] = static_cast<char>(len);
      bytes += std::string(64, 'x');
      s.out += bytes;
      s.closing = true;
      FlushSession(s);
      return;
    }
    if (fault.refuse) {
      SendReply(s, id, RefusalText(fault.code, fault.text), false, fault.delayMs);
      return;
    }
    delay = fault.delayMs;
  }

  HandlerRegistry::Entry entry;
  if (!handlers_.Find(fn, entry)) {
    return SendReply(s, id, RefusalText(kCodeUnknownFunction, GBK("不支持的功能号：") + fnText), false, delay);
  }
  if (entry.needsLogin) {
    if (!s.info.loggedIn) return SendReply(s, id, RefusalText(kCodeNotLoggedIn, GBK("尚未登录，请先登录")), false, delay);
    if (GetTrimmedField(record, 7) != s.info.customerNo) {
      return SendReply(s, id, RefusalText(kCodeWrongCustomer, GBK("客户号与登录客户不符")), false, delay);
    }
  }
  bool wasLoggedIn = s.info.loggedIn;
  RequestContext ctx(*this, s.info, record, fn);
  try {
    entry.handler(ctx);
  } catch (const std::exception& e) {
    Log("function " + std::to_string(fn) + " failed: " + e.what());
    ctx.answered_ = false;
  } catch (...) {
    ctx.answered_ = false;
  }
  if (!ctx.answered_) ctx.Refuse(kCodeInternal, GBK("服务器内部错误"));
  if (ctx.hasRows_) {
    s.rows = std::move(ctx.rows_);
    s.nextRow = 0;
  } else {
    s.rows.clear();
    s.nextRow = 0;
  }
  if (!s.info.loggedIn) {
    s.rows.clear();
    s.nextRow = 0;
  }
  if (wasLoggedIn != s.info.loggedIn || ctx.loginAccepted_) {
    std::lock_guard lock(mutex_);
    sessionView_[s.info.id] = s.info;
    if (ctx.loginAccepted_) ++loginCounts_[s.info.customerNo];
  }
  if (ctx.loginAccepted_) Log("session " + std::to_string(s.info.id) + ": login " + s.info.customerNo + " accepted");
  SendReply(s, id, ctx.reply_, isLogin && ctx.loginAccepted_, delay);
}

void SimBroker::Loop() {
  std::vector<pollfd> fds;
  std::vector<uint64_t> ids;
  int64_t nextTickMs = 0;
  while (!stopping_.load()) {
    fds.clear();
    ids.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (auto& [id, s] : sessions_) {
      short events = s->closing ? 0 : POLLIN;
      if (!s->out.empty()) events |= POLLOUT;
      fds.push_back({s->fd, events, 0});
      ids.push_back(id);
    }
    int timeout = 1000;
    int64_t now = NowMs();
    for (const auto& d : delayed_) {
      timeout = static_cast<int>(std::min<int64_t>(timeout, std::max<int64_t>(0, d.dueMs - now)));
    }
    if (options_.tickMs > 0) {
      if (nextTickMs == 0) nextTickMs = now + options_.tickMs;
      timeout = static_cast<int>(std::min<int64_t>(timeout, std::max<int64_t>(0, nextTickMs - now)));
    }
    poll(fds.data(), fds.size(), timeout);
    if (fds[0].revents & POLLIN) {
      DrainFd(wakeFd_);
      RunCommands();
    }
    if (fds[1].revents & POLLIN) AcceptAll();
    for (size_t i = 0; i < ids.size(); ++i) {
      auto it = sessions_.find(ids[i]);
      if (it == sessions_.end()) continue;
      Session& s = *it->second;
      short re = fds[i + 2].revents;
      if (re & POLLOUT) FlushSession(s);
      if (re & (POLLIN | POLLHUP | POLLERR)) {
        if (s.closing) {
          CloseSession(s, "hung up");
        } else {
          ReadSession(s);
        }
      }
    }
    RunDue();
    if (options_.tickMs > 0 && NowMs() >= nextTickMs) {
      nextTickMs = NowMs() + options_.tickMs;
      try {
        trading_.Tick();
      } catch (const std::exception& e) {
        Log(std::string("market step failed: ") + e.what());
      }
    }
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second->dead) {
        trading_.ForgetSession(it->first);
        close(it->second->fd);
        {
          std::lock_guard lock(mutex_);
          sessionView_.erase(it->first);
        }
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

}  // namespace vk::sim
