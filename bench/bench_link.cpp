// The link's hot paths against the simulated broker over loopback, each
// beside a raw loopback floor measured in the same run:
//   - one single-reply request: raw TCP ping-pong of the same frame sizes,
//     the middleware call alone (SendRequest), and the whole worker batch;
//   - pushes: raw loopback throughput of the same frames, and pushed texts
//     reaching the client's pushed-record queue.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/request_worker.h"
#include "client/link/trace_log.h"
#include "standins/netmid/wire.h"
#include "platform/paths.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "testing/broker_link.h"
#include "bench/push_window.h"

namespace {

namespace fs = std::filesystem;
constexpr int kCustomerReplyBytes = 160;
const std::string kReply = "A|||Y|" + std::string(kCustomerReplyBytes, '7') + "|";

// The client stack, logged in to an in-process broker.
struct Stack {
  std::string password = vk::sim::test::RandomPassword();
  vk::testing::BrokerLink link{"[account 10001]\npassword = " + password + "\n"};
  std::string request;
  fs::path root;

  Stack() {
    root = fs::temp_directory_path() / ("vk_bench_link_" + std::to_string(getpid()));
    fs::create_directories(root);
    vk::SetDataRoot(root.string());
    link.broker().handlers().Register(vk::kFnQueryFunds, [](vk::sim::RequestContext& ctx) { ctx.Reply(kReply); });
    std::string error;
    if (!link.Start("10001", password, error)) std::abort();
    std::string login = vk::BuildRequestHeader(vk::kFnLogin) + vk::GetLoginValues().clientIdText + "|1|1|";
    char reply[2048];
    if (!vk::OpenWithLogin(login.c_str(), reply, sizeof reply)) std::abort();
    request = vk::BuildRequestHeader(vk::kFnQueryFunds) + "|" + std::string(40, 'x') + "|";
  }
};

Stack& TheStack() {
  static Stack stack;
  return stack;
}

int Done(vk::RequestSlot* s) {
  vk::CompleteSlot(*s);
  return 0;
}

// A plain echo peer on loopback answering each request of `inBytes` with
// `outBytes` bytes: the floor of one round trip.
struct EchoPeer {
  int listenFd = -1;
  uint16_t port = 0;
  std::thread thread;
  EchoPeer(size_t inBytes, size_t outBytes) {
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listenFd, 1);
    socklen_t len = sizeof a;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this, inBytes, outBytes] {
      int fd = accept(listenFd, nullptr, nullptr);
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string in(inBytes, 0), out(outBytes, 'r');
      for (;;) {
        size_t got = 0;
        while (got < inBytes) {
          ssize_t n = read(fd, in.data() + got, inBytes - got);
          if (n <= 0) {
            close(fd);
            return;
          }
          got += static_cast<size_t>(n);
        }
        if (write(fd, out.data(), outBytes) != static_cast<ssize_t>(outBytes)) break;
      }
      close(fd);
    });
  }
  ~EchoPeer() {
    thread.join();
    close(listenFd);
  }
};

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void RawPingPong(benchmark::State& state) {
  const std::string& request = TheStack().request;
  const size_t inBytes = vk::wire::EncodeFrame(vk::wire::FrameType::Request, 0, 1, request).size();
  const size_t outBytes = vk::wire::EncodeFrame(vk::wire::FrameType::Reply, 0, 1, kReply).size();
  EchoPeer peer(inBytes, outBytes);
  int fd = Connect(peer.port);
  std::string out(inBytes, 'q'), in(outBytes, 0);
  for (auto _ : state) {
    if (write(fd, out.data(), inBytes) != static_cast<ssize_t>(inBytes)) break;
    size_t got = 0;
    while (got < outBytes) {
      ssize_t n = read(fd, in.data() + got, outBytes - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  close(fd);
}
BENCHMARK(RawPingPong)->UseRealTime();

// The middleware call the worker makes for a single-reply request.
void MiddlewareSend(benchmark::State& state) {
  const std::string& request = TheStack().request;
  char reply[2048];
  for (auto _ : state) {
    if (!vk::SendRequest(vk::kFnQueryFunds, request.c_str(), reply, sizeof reply)) state.SkipWithError("send failed");
  }
}
BENCHMARK(MiddlewareSend)->UseRealTime();

// The same call without the trace log line: the log's durable flush of each
// line (fdatasync) is most of the difference.
void MiddlewareSendWithoutLog(benchmark::State& state) {
  const std::string& request = TheStack().request;
  char reply[2048];
  vk::LogSink sink = vk::GetLogSink();
  vk::SetLogSink(nullptr);
  for (auto _ : state) {
    if (!vk::SendRequest(vk::kFnQueryFunds, request.c_str(), reply, sizeof reply)) state.SkipWithError("send failed");
  }
  vk::SetLogSink(sink);
}
BENCHMARK(MiddlewareSendWithoutLog)->UseRealTime();

// A whole batch: take, run on the worker, wait, release (with the busy
// lock's polling and the release pause of the batch protocol).
void WorkerBatch(benchmark::State& state) {
  const std::string& request = TheStack().request;
  for (auto _ : state) {
    vk::RequestSlot* slots = vk::AcquireRequestBatch("bench", 1);
    slots[0].functionNo = vk::kFnQueryFunds;
    slots[0].callback = Done;
    std::snprintf(slots[0].requestText, sizeof slots[0].requestText, "%s", request.c_str());
    vk::RunBatchAndWait(slots, 1);
  }
}
BENCHMARK(WorkerBatch)->UseRealTime()->Iterations(20);

const std::string kPushText = "A|||" + std::to_string(vk::kPushQuote) + "|SHFE|CU2701|" + std::string(120, '8') + "|";
constexpr int kTextsPerPush = 8;

// Raw loopback throughput of the same push frames.
void RawPushThroughput(benchmark::State& state) {
  std::vector<std::string> texts(kTextsPerPush, kPushText);
  const std::string frame = vk::wire::EncodeFrame(vk::wire::FrameType::Push, 0, 0, vk::wire::EncodePushTexts(texts));
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  for (auto _ : state) {
    const int frames = 1000;
    std::thread writer([&] {
      for (int i = 0; i < frames; ++i)
        if (write(fds[0], frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return;
    });
    size_t want = frame.size() * frames, got = 0;
    char buf[65536];
    while (got < want) {
      ssize_t n = read(fds[1], buf, sizeof buf);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    writer.join();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000 * kTextsPerPush);
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(RawPushThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

// Pushed texts from the broker into the client's queue, taken as the main
// window takes them.
void PushToQueue(benchmark::State& state) {
  Stack& stack = TheStack();
  std::atomic<long> taken{0};
  auto window = vk::bench::RegisterTakingPushWindow([&](std::string_view) { taken++; });
  std::vector<std::string> texts(kTextsPerPush, kPushText);
  for (auto _ : state) {
    const int pushes = 1000;
    long start = taken.load();
    std::thread pusher([&] {
      for (int i = 0; i < pushes; ++i) stack.link.broker().push().Push("10001", texts);
    });
    window->PumpUntil([&] { return taken.load() - start >= pushes * kTextsPerPush; }, std::chrono::seconds(60));
    pusher.join();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000 * kTextsPerPush);
  vk::RegisterPushWindow(nullptr, 0);
}
BENCHMARK(PushToQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TheStack();
  benchmark::RunSpecifiedBenchmarks();
  TheStack().link.Stop();
  fs::remove_all(TheStack().root);
  return 0;
}
