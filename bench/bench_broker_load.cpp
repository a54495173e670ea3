// The simulated broker under load, in one run: 500 customers log in at once
// (real password hashes), then each session places resting orders, one
// waiting at a time, as fast as its answers come. Beside it, the floor: the
// same 500 connections and the same frames against a bare echo peer over
// loopback (no broker work, no disk). Counters: sessions, logins per second,
// orders per second, 50th and 99th percentile answer time.
//
//   VK_LOAD_SESSIONS (500), VK_LOAD_SECONDS (8), VK_LOAD_ROUNDS (password
//   iterations, default the broker's own)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/record.h"
#include "simbroker/accounts.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "standins/netmid/wire.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vk::wire::FrameType;

// An unset or empty variable gives `fallback`; any other text goes through atoi, so text that is
// not a number gives 0.
int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// Both values are read once, at static initialisation, before main raises the file limit or
// registers the benchmarks.
const int kSessions = EnvInt("VK_LOAD_SESSIONS", 500);
const int kSeconds = EnvInt("VK_LOAD_SECONDS", 8);

// Customer numbers start at 80000001: i = 0 gives "80000001" and i = 499 gives "80000500".
std::string Customer(int i) { return std::to_string(80000001 + i); }

// A loopback address of its own per customer (127.0.1.1 ...), as customers
// come from their own machines.
std::string SourceOf(int i) { return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250); }

// Binding to `source` before connecting gives each connection its own local address. On any
// failure the socket is closed and -1 is returned. TCP_NODELAY sends each small frame at once
// instead of holding it back.
int ConnectFrom(const std::string& source, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Takes the element at rank floor(p·n), capped at n−1. For example, 1000 samples at p = 0.99 give
// k = 990. nth_element partly reorders `v`, which is why `v` is taken by non-const reference. An
// empty vector gives 0.
double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

// One waiting request per connection, each sent again as soon as its answer
// is complete; `answerBytes` 0 reads frames (the broker), otherwise the
// answer is that many bytes (the echo peer).
struct LoadResult {
  // `done` counts complete answers, and `latencyMs` holds one sample per answer.
  long done = 0;
  double seconds = 0;
  std::vector<double> latencyMs;
};

// Sends every request first, then polls all the connections, so each connection has exactly one
// request outstanding. `next` receives the connection index and the reply payload (always empty in
// echo mode) and returns that connection's next request. An empty return ends that connection.
// With no `next`, the same request is sent again. Driving stops at the deadline or when every
// connection has ended.
LoadResult Drive(const std::vector<int>& fds, const std::vector<std::string>& requests, size_t answerBytes,
                 int seconds, const std::function<std::string(size_t, const std::string&)>& next) {
  LoadResult r;
  size_t n = fds.size();
  std::vector<Clock::time_point> sent(n);
  std::vector<std::string> inbox(n), current = requests;
  // Each connection has its own decoder, so a frame split across several reads is carried over
  // between recv calls.
  std::vector<vk::wire::FrameDecoder> decoders(n, vk::wire::FrameDecoder(vk::wire::Direction::ToClient, 1 << 20));
  std::vector<pollfd> pfds(n);
  for (size_t i = 0; i < n; ++i) {
    pfds[i] = {fds[i], POLLIN, 0};
    sent[i] = Clock::now();
    (void)!send(fds[i], current[i].data(), current[i].size(), MSG_NOSIGNAL);
  }
  // `start` is taken after the first sends, so `seconds` leaves out the initial send loop.
  auto start = Clock::now();
  auto end = start + std::chrono::seconds(seconds);
  char buf[65536];
  size_t finished = 0;
  while (Clock::now() < end && finished < n) {
    // The 100 ms timeout makes the loop recheck the deadline even when nothing arrives.
    if (poll(pfds.data(), n, 100) <= 0) continue;
    for (size_t i = 0; i < n; ++i) {
      if (!(pfds[i].revents & POLLIN)) continue;
      ssize_t got = recv(fds[i], buf, sizeof buf, 0);
      // On a close or error, the fd is set to -1 so poll ignores it. It is not counted in
      // `finished`, so a dropped connection makes the run last until the deadline.
      if (got <= 0) {
        pfds[i].fd = -1;
        continue;
      }
      bool answered = false;
      std::string reply;
      if (answerBytes) {
        inbox[i].append(buf, static_cast<size_t>(got));
        // Once `answerBytes` have gathered, the answer is complete. Any surplus bytes stay in the
        // inbox and count toward the next answer.
        if (inbox[i].size() >= answerBytes) {
          inbox[i].erase(0, answerBytes);
          answered = true;
        }
      } else {
        decoders[i].Append(buf, static_cast<size_t>(got));
        vk::wire::Frame f;
        // Drains every complete frame. Only Reply frames count as an answer, and if several arrive
        // the last payload is kept.
        while (decoders[i].Next(f) == vk::wire::FrameDecoder::Result::Frame) {
          if (f.type == FrameType::Reply) {
            answered = true;
            reply = f.payload;
          }
        }
      }
      if (!answered) continue;
      auto now = Clock::now();
      r.latencyMs.push_back(std::chrono::duration<double, std::milli>(now - sent[i]).count());
      ++r.done;
      // With no `next`, `current[i]` is unchanged and the same frame goes out again.
      if (next) current[i] = next(i, reply);
      if (current[i].empty()) {  // this connection is done
        pfds[i].fd = -1;
        // `break` leaves only the inner loop; the outer condition `finished < n` then ends the
        // run.
        if (++finished == n) break;
        continue;
      }
      sent[i] = now;
      (void)!send(fds[i], current[i].data(), current[i].size(), MSG_NOSIGNAL);
    }
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return r;
}

// `per_s` is answers divided by measured seconds: for example, 40000 answers in 8 s gives 5000.
// Percentile reorders `latencyMs`.
void Report(benchmark::State& state, LoadResult& r) {
  state.counters["sessions"] = static_cast<double>(kSessions);
  state.counters["per_s"] = static_cast<double>(r.done) / r.seconds;
  state.counters["p50_ms"] = Percentile(r.latencyMs, 0.50);
  state.counters["p99_ms"] = Percentile(r.latencyMs, 0.99);
}

// The floor: a bare echo peer on loopback, the same connections and frames.
void RawLoopback(benchmark::State& state) {
  // Binding to port 0 lets the kernel choose a port, which getsockname reads back.
  int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listenFd, 1024);
  getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  uint16_t port = ntohs(addr.sin_port);
  std::atomic<bool> stop{false};
  // A single thread polls the listener and every accepted socket, sending back whatever bytes
  // arrive. The 50 ms poll timeout bounds how long `stop` can go unseen.
  std::thread echo([&] {
    std::vector<pollfd> p{{listenFd, POLLIN, 0}};
    char buf[65536];
    while (!stop.load()) {
      if (poll(p.data(), p.size(), 50) <= 0) continue;
      if (p[0].revents & POLLIN) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        int one = 1;
        if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (fd >= 0) p.push_back({fd, POLLIN, 0});
      }
      for (size_t i = 1; i < p.size(); ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
        if (n > 0) (void)!send(p[i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
    for (size_t i = 1; i < p.size(); ++i) close(p[i].fd);
  });
  std::vector<int> fds;
  // Uses the same per-customer source addresses as the broker run.
  for (int i = 0; i < kSessions; ++i) fds.push_back(ConnectFrom(SourceOf(i), port));
  // An order frame of the size the broker gets.
  std::string frame = vk::wire::EncodeFrame(FrameType::Request, 0, 1,
                                            "R|00-16-3E-AA-BB-CC|1|5011||svelkora|80000001|pw0123456789abcdef|"
                                            "DCE|m2705|0|0|0|1|3000|01000001||ref-0000000|");
  std::vector<std::string> requests(fds.size(), frame);
  for (auto _ : state) {
    // The echo peer returns exactly the bytes it received, so an answer is complete after
    // `frame.size()` bytes.
    LoadResult r = Drive(fds, requests, frame.size(), kSeconds, {});
    // With manual time, the reported time is Drive's measured seconds.
    state.SetIterationTime(r.seconds);
    Report(state, r);
  }
  stop = true;
  echo.join();
  for (int fd : fds) close(fd);
  close(listenFd);
}

void BrokerLoad(benchmark::State& state) {
  // The directory name includes the pid, so concurrent runs do not share files.
  fs::path dir = fs::temp_directory_path() / ("vk_bench_load_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string password = vk::sim::test::RandomPassword();
  // All customers share one password, so the hash is computed once. The number of rounds comes
  // from VK_LOAD_ROUNDS, or the broker's default if it is not set.
  const uint32_t rounds = static_cast<uint32_t>(EnvInt("VK_LOAD_ROUNDS", vk::sim::kPasswordIterations));
  const std::string hash = vk::sim::HashPassword(password, rounds);
  {
    std::ofstream seed(dir / "seed.ini");
    for (int i = 0; i < kSessions; ++i) {
      // The trade code is "01" followed by the customer number without its first two digits:
      // 80000001 becomes "0100000001".
      std::string code = "01" + Customer(i).substr(2);
      seed << "[account " << Customer(i) << "]\npassword_hash = " << hash
           << "\nbalance = 1000000000.00\ntrade_code = DCE, 0118, " << code << ", 1\n";
    }
  }
  vk::sim::BrokerOptions o;
  o.seedPath = (dir / "seed.ini").string();
  o.dbPath = (dir / "broker.db").string();
  o.passwordRounds = rounds;
  o.tradingDate = "20261214";
  auto broker = std::make_unique<vk::sim::SimBroker>(o);
  std::string error;
  if (!broker->Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  long long level = 0;
  // `level` is the contract's preSettle divided by 1000; orders are priced 20 below it.
  broker->WithTrading([&](vk::sim::TradingCore& t) { level = t.QuoteOf(t.FindContract("m2705")).preSettle / 1000; });
  auto request = [&](int i, const std::string& fn, const std::string& body) {
    return "R|00-16-3E-AA-BB-CC|1|" + fn + "||svelkora|" + Customer(i) + "|" + password + "|" + body;
  };
  std::vector<int> fds;
  for (int i = 0; i < kSessions; ++i) fds.push_back(ConnectFrom(SourceOf(i), broker->Port()));

  // Every customer logs in at once.
  std::vector<std::string> logins;
  for (int i = 0; i < kSessions; ++i) {
    logins.push_back(vk::wire::EncodeFrame(FrameType::Login, 0, 1, request(i, "5001", "NMI1;Linux;x;6.1|1|1|")));
  }
  std::vector<int> loggedIn(static_cast<size_t>(kSessions), 0);
  long refused = 0;
  // The logins are driven with their own 60-second limit. Returning an empty string ends each
  // connection after its login answer, and any reply that is not a success counts as refused.
  LoadResult lr = Drive(fds, logins, 0, 60, [&](size_t i, const std::string& reply) {
    if (vk::IsReplySuccess(reply)) loggedIn[i] = 1;
    else ++refused;
    return std::string();  // nothing more on this connection for now
  });
  // The last login's answer time is the time until all were in.
  double loginSeconds = lr.latencyMs.empty() ? 0 : *std::max_element(lr.latencyMs.begin(), lr.latencyMs.end()) / 1000;
  long in = std::count(loggedIn.begin(), loggedIn.end(), 1);

  std::vector<std::string> orders;
  std::vector<long> seq(static_cast<size_t>(kSessions), 0);
  // Each call advances `seq[i]`, so a connection's references run b0, b1, b2 and so on.
  auto orderOf = [&](size_t i) {
    std::string ref = "b" + std::to_string(seq[i]++);
    return vk::wire::EncodeFrame(FrameType::Request, 0, 2,
                                 request(static_cast<int>(i), "5011",
                                         "DCE|m2705|0|0|0|1|" + std::to_string(level - 20) + "|01" +
                                             Customer(static_cast<int>(i)).substr(2) + "||" + ref + "|"));
  };
  // These first orders use b0, so the orders sent during the run start at b1.
  for (size_t i = 0; i < fds.size(); ++i) orders.push_back(orderOf(i));
  long orderRefusals = 0;
  for (auto _ : state) {
    // The next order is sent after every answer, whether or not it succeeded.
    LoadResult r = Drive(fds, orders, 0, kSeconds, [&](size_t i, const std::string& reply) {
      if (!vk::IsReplySuccess(reply)) ++orderRefusals;
      return orderOf(i);
    });
    state.SetIterationTime(r.seconds);
    Report(state, r);
  }
  state.counters["logged_in"] = static_cast<double>(in);
  state.counters["login_refused"] = static_cast<double>(refused);
  // For example, 500 logins in 2.5 s gives 200 per second. With no answers the value is 0, which
  // avoids dividing by zero.
  state.counters["logins_per_s"] = loginSeconds > 0 ? static_cast<double>(in) / loginSeconds : 0;
  state.counters["all_in_s"] = loginSeconds;
  state.counters["order_refused"] = static_cast<double>(orderRefusals);
  for (int fd : fds) close(fd);
  // The broker is destroyed before `dir` is removed, because its database and seed files are in
  // that directory.
  broker.reset();
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // Two sockets per session in this one process.
  rlimit files{};
  // Raises the soft limit to the hard limit; if that fails, the limit is left as it was.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // The run happens once, and the time reported is the one each benchmark sets.
  benchmark::RegisterBenchmark("RawLoopbackRoundTrip", RawLoopback)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BrokerLoginsThenOrders", BrokerLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
