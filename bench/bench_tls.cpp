// The encrypted link beside plain TCP in the same run, through the client's
// link (SendRequest, the pushed-record queue), Netmid and the simulated
// broker over loopback. Argument 0: plain TCP (loopback, no settings);
// argument 1: TLS 1.3 with the broker's key pinned.
//   - OrderRoundTrip: one place-order request and its reply. The broker
//     answers from a handler that only replies, so the figure is the link's
//     (frames, TLS records, thread hand-overs), not the order book's.
//   - QuotePushes: quote texts pushed by the broker, 30 to a frame as the
//     broker packs them, until every one has been taken from the queue.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/trace_log.h"
#include "platform/paths.h"
#include "protocol/functions.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "standins/netmid/netmid.h"
#include "testing/broker_link.h"
#include "bench/push_window.h"
#include "testing/tls_certs.h"

namespace {

namespace fs = std::filesystem;

// A place-order reply of the usual length: order number, exchange and the
// order's fields.
const std::string kOrderReply = "A|||Y|000123|SHFE|" + std::string(150, '5') + "|";
const std::string kQuoteText =
    "A|||" + std::to_string(vk::kPushQuote) + "|SHFE|cu2701|" + std::string(160, '8') + "|";
constexpr int kTextsPerFrame = 30;
constexpr int kFramesPerRound = 200;

struct Stack {
  std::string password = vk::sim::test::RandomPassword();
  std::string seed = "[account 10001]\npassword = " + password + "\n";
  vk::testing::BrokerLink link{seed};
  std::unique_ptr<vk::sim::SimBroker> tlsBroker;
  fs::path root;
  std::string settings;
  std::string order;
  int using_ = -1;

  Stack() {
    root = fs::temp_directory_path() / ("vk_bench_tls_" + std::to_string(getpid()));
    fs::create_directories(root);
    vk::SetDataRoot(root.string());
    vk::testing::TlsFiles cert = vk::testing::MakeServerCertificate(root.string(), "broker");
    settings = (root / "Netmid.ini").string();
    vk::testing::WriteLinkSettings(settings, "PinSha256=" + cert.pin + "\r\n");

    auto reply = [](vk::sim::RequestContext& ctx) { ctx.Reply(kOrderReply); };
    link.broker().handlers().Register(vk::kFnPlaceOrder, reply);
    vk::sim::BrokerOptions options;
    options.seedPath = (root / "seed.txt").string();
    {
      FILE* f = std::fopen(options.seedPath.c_str(), "w");
      std::fputs(seed.c_str(), f);
      std::fclose(f);
    }
    options.passwordRounds = vk::sim::test::kTestPasswordRounds;
    options.tlsCertFile = cert.certFile;
    options.tlsKeyFile = cert.keyFile;
    tlsBroker = std::make_unique<vk::sim::SimBroker>(options);
    std::string error;
    if (!tlsBroker->Start(error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    tlsBroker->handlers().Register(vk::kFnPlaceOrder, reply);
    if (!link.Start("10001", password, error)) std::abort();
    // No trace log: the figures are the link's.
    vk::SetLogSink(nullptr);
    order = vk::BuildRequestHeader(vk::kFnPlaceOrder) + "SHFE|cu2701|0|0|0|1|68250|81000001|12345|";
  }

  vk::sim::SimBroker& broker() { return using_ == 1 ? *tlsBroker : link.broker(); }

  // Logs in over plain TCP (0) or TLS (1), logging out of the other first.
  void Use(int tls) {
    if (using_ == tls) return;
    char reply[2048];
    if (using_ >= 0) {
      std::string logout = vk::BuildRequestHeader(vk::kFnLogout) + "120|";
      vk::CloseWithLogout(logout.c_str(), reply, sizeof reply);
    }
    NMI_SetSettingsFile(tls ? settings.c_str() : nullptr);
    vk::GetLinkRecord().servers[0].port = tls ? tlsBroker->Port() : link.broker().Port();
    std::string login = vk::BuildRequestHeader(vk::kFnLogin) + vk::GetLoginValues().clientIdText + "|1|1|";
    if (!vk::OpenWithLogin(login.c_str(), reply, sizeof reply) || !vk::IsReplySuccess(reply)) {
      std::fprintf(stderr, "login over %s failed: %s\n", tls ? "TLS" : "plain TCP", reply);
      std::abort();
    }
    using_ = tls;
  }
};

Stack& TheStack() {
  static Stack stack;
  return stack;
}

// CPU time of the whole process (client, middleware and broker threads), in
// microseconds: unlike the wall-clock time it hardly moves with the load
// other programs put on the machine.
double ProcessCpuMicros() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

void OrderRoundTrip(benchmark::State& state) {
  Stack& stack = TheStack();
  stack.Use(static_cast<int>(state.range(0)));
  char reply[2048];
  double cpu = ProcessCpuMicros();
  for (auto _ : state) {
    if (!vk::SendRequest(vk::kFnPlaceOrder, stack.order.c_str(), reply, sizeof reply)) {
      state.SkipWithError("send failed");
      break;
    }
  }
  state.counters["process_cpu_us"] =
      (ProcessCpuMicros() - cpu) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.SetLabel(state.range(0) ? "TLS 1.3" : "plain TCP");
}
BENCHMARK(OrderRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

void QuotePushes(benchmark::State& state) {
  Stack& stack = TheStack();
  stack.Use(static_cast<int>(state.range(0)));
  std::atomic<long> taken{0};
  auto window = vk::bench::RegisterTakingPushWindow([&](std::string_view) { taken++; });
  std::vector<std::string> texts(kTextsPerFrame, kQuoteText);
  const long perRound = static_cast<long>(kFramesPerRound) * kTextsPerFrame;
  double cpu = ProcessCpuMicros();
  for (auto _ : state) {
    long start = taken.load();
    std::thread pusher([&] {
      for (int i = 0; i < kFramesPerRound; ++i) stack.broker().push().Push("10001", texts);
    });
    window->PumpUntil([&] { return taken.load() - start >= perRound; }, std::chrono::seconds(60));
    pusher.join();
    if (taken.load() - start != perRound) {
      std::fprintf(stderr, "lost pushes: %ld of %ld arrived\n", taken.load() - start, perRound);
      std::abort();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perRound);
  // Per thousand texts.
  state.counters["process_cpu_us_per_1k"] =
      (ProcessCpuMicros() - cpu) * 1000.0 / static_cast<double>(std::max<int64_t>(1, state.iterations()) * perRound);
  state.SetLabel(state.range(0) ? "TLS 1.3" : "plain TCP");
  vk::RegisterPushWindow(nullptr, 0);
}
BENCHMARK(QuotePushes)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TheStack();
  benchmark::RunSpecifiedBenchmarks();
  TheStack().link.Stop();
  TheStack().tlsBroker->Stop();
  fs::remove_all(TheStack().root);
  return 0;
}
