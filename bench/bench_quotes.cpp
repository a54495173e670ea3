// Quote pushes end to end, beside the raw loopback floor of the same frames
// in the same run:
//   - RawQuoteFrames: the broker's push frames of real quotes written to a
//     TCP loopback socket and read back (bytes only);
//   - QuotesToBoard/0 (plain TCP) and /1 (TLS 1.3, the broker's key pinned,
//     as the demo runs): the same frames pushed by the simulated broker to a
//     logged-in session, through Netmid and the pushed-record queue, into
//     the local quote table and the quotes board's rows (no screen), as the
//     main window hands them over: the queue taken in batches, every quote
//     read once into the table, the board's rows filled at most once per
//     60 Hz frame and at the end. Every text pushed must arrive: the run
//     aborts on a lost push, and the board ends with the last quote of every
//     contract.
//   - QuotesIntoBoardOnly: the client's share alone, the same texts into the
//     table (the board's rows filled once a round).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "client/link/link.h"
#include "client/link/message_record.h"
#include "protocol/functions.h"
#include "client/link/middleware.h"
#include "client/link/request_worker.h"
#include "client/link/trace_log.h"
#include "client/orders/quote_registration.h"
#include "client/orders/quote_side.h"
#include "client/requests/requests.h"
#include "client/shell/local_files.h"
#include "standins/netmid/netmid.h"
#include "standins/netmid/wire.h"
#include "platform/paths.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "simbroker/trading.h"
#include "testing/broker_link.h"
#include "testing/tls_certs.h"
#include "bench/push_window.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kContracts = 100;      // the broker's most per session
constexpr int kSteps = 20;              // distinct quotes per contract
constexpr size_t kTextsPerFrame = 30;   // as the broker packs its quote pushes

vk::sim::BrokerOptions BenchOptions() {
  vk::sim::BrokerOptions options;
  options.tradingDate = "20261214";
  return options;
}

struct Stack {
  std::string password = vk::sim::test::RandomPassword();
  std::string seed = "[account 10001]\npassword = " + password + "\ntrading_date = 20261214\n";
  vk::testing::BrokerLink link{seed, BenchOptions()};
  std::unique_ptr<vk::sim::SimBroker> tlsBroker;
  std::string settings;
  int using_ = -1;
  fs::path root;
  std::vector<std::string> codes;
  // frames[step]: the pushes of one market step, kTextsPerFrame texts each.
  std::vector<std::vector<std::vector<std::string>>> steps;
  size_t textsPerRound = 0;

  Stack() {
    root = fs::temp_directory_path() / ("vk_bench_quotes_" + std::to_string(getpid()));
    fs::create_directories(root / "res");
    vk::SetDataRoot(root.string());
    // A second broker on the same accounts, speaking TLS with a pinned key.
    vk::testing::TlsFiles cert = vk::testing::MakeServerCertificate(root.string(), "broker");
    settings = (root / "Netmid.ini").string();
    vk::testing::WriteLinkSettings(settings, "PinSha256=" + cert.pin + "\r\n");
    vk::sim::BrokerOptions tlsOptions = BenchOptions();
    tlsOptions.seedPath = (root / "seed.txt").string();
    {
      FILE* f = std::fopen(tlsOptions.seedPath.c_str(), "w");
      std::fputs(seed.c_str(), f);
      std::fclose(f);
    }
    tlsOptions.passwordRounds = vk::sim::test::kTestPasswordRounds;
    tlsOptions.tlsCertFile = cert.certFile;
    tlsOptions.tlsKeyFile = cert.keyFile;
    tlsBroker = std::make_unique<vk::sim::SimBroker>(tlsOptions);
    std::string error;
    if (!tlsBroker->Start(error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    // The broker and the link; the login comes after the quotes are made.
    if (!link.Start("10001", password, error)) std::abort();
    // No trace log: the figures are the link's and the board's.
    vk::SetLogSink(nullptr);
    vk::sim::SimBroker& broker = link.broker();

    // Real quotes: the market's next kSteps steps for the first contracts.
    broker.WithTrading([&](vk::sim::TradingCore& t) {
      for (size_t i = 0; i < kContracts && i < t.contracts().size(); ++i) codes.push_back(t.contracts()[i].code);
    });
    for (int s = 0; s < kSteps; ++s) {
      broker.Tick(1);
      std::vector<std::string> texts;
      broker.WithTrading([&](vk::sim::TradingCore& t) {
        for (const auto& code : codes) texts.push_back(t.QuotePush(t.FindContract(code)));
      });
      std::vector<std::vector<std::string>> frames;
      for (size_t i = 0; i < texts.size(); i += kTextsPerFrame)
        frames.emplace_back(texts.begin() + static_cast<long>(i),
                            texts.begin() + static_cast<long>(std::min(texts.size(), i + kTextsPerFrame)));
      steps.push_back(std::move(frames));
      textsPerRound += texts.size();
    }
    Use(0);
    std::string message;
    if (!vk::QueryContracts(message)) std::abort();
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

// The board: every contract of the run.
void ListEveryContract(const Stack& stack) {
  auto& custom = vk::shell::CustomContractList();
  custom.clear();
  for (const auto& code : stack.codes) {
    vk::shell::CustomContractInfo e;
    e.contract = code;
    custom.push_back(e);
  }
}

Stack& TheStack() {
  static Stack stack;
  return stack;
}

std::string FrameOf(const std::vector<std::string>& texts) {
  return vk::wire::EncodeFrame(vk::wire::FrameType::Push, 0, 0, vk::wire::EncodePushTexts(texts));
}

void RawQuoteFrames(benchmark::State& state) {
  Stack& stack = TheStack();
  std::string round;
  for (const auto& frames : stack.steps)
    for (const auto& texts : frames) round += FrameOf(texts);
  int listenFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listenFd, 1);
  socklen_t len = sizeof a;
  getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
  int writeFd = socket(AF_INET, SOCK_STREAM, 0);
  connect(writeFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int readFd = accept(listenFd, nullptr, nullptr);
  int one = 1;
  setsockopt(writeFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (auto _ : state) {
    std::thread writer([&] {
      size_t off = 0;
      while (off < round.size()) {
        ssize_t n = write(writeFd, round.data() + off, round.size() - off);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
      }
    });
    size_t got = 0;
    char buf[65536];
    while (got < round.size()) {
      ssize_t n = read(readFd, buf, sizeof buf);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    writer.join();
    if (got != round.size()) state.SkipWithError("short read");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stack.textsPerRound));
  close(readFd);
  close(writeFd);
  close(listenFd);
}
BENCHMARK(RawQuoteFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

void QuotesToBoard(benchmark::State& state) {
  Stack& stack = TheStack();
  stack.Use(static_cast<int>(state.range(0)));
  // The trading view's quote side without a screen: the board's rows are
  // filled from the table at most once per 60 Hz frame, as the board view
  // draws them.
  vk::QuoteSide side(true);
  using Clock = std::chrono::steady_clock;
  const auto frame = std::chrono::microseconds(16667);
  auto lastFrame = Clock::now();
  bool ticked = false;
  long frames = 0;
  side.boardTicked = [&] { ticked = true; };
  auto drawFrame = [&] {
    side.FlushBoard();
    ticked = false;
    lastFrame = Clock::now();
    ++frames;
  };
  long taken = 0, kept = 0;
  auto window = vk::bench::RegisterTakingPushWindow(
      [&](std::string_view record) {
        ++taken;
        if (vk::GetFieldNumber(record, 4) == vk::kPushQuote && side.table().OnQuotePush(record)) ++kept;
      },
      [&] {
        if (ticked && Clock::now() - lastFrame >= frame) drawFrame();
      });
  // The broker pushes the current quotes at once; those are taken before
  // timing starts.
  ListEveryContract(stack);
  side.table().RegisterBoard();
  if (side.table().rebuildPending()) std::abort();
  window->PumpUntil([&] { return kept >= static_cast<long>(stack.codes.size()); }, std::chrono::seconds(10));

  for (auto _ : state) {
    long start = kept;
    std::thread pusher([&] {
      for (const auto& frames : stack.steps)
        for (const auto& texts : frames) stack.broker().push().Push("10001", texts);
    });
    window->PumpUntil([&] { return kept - start >= static_cast<long>(stack.textsPerRound); }, std::chrono::seconds(60));
    pusher.join();
    if (ticked) drawFrame();  // the frame after the burst
    if (kept - start != static_cast<long>(stack.textsPerRound)) {
      std::fprintf(stderr, "lost pushes: %ld of %zu arrived\n", kept - start, stack.textsPerRound);
      std::abort();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stack.textsPerRound));
  // The board shows the last step's quote of every contract.
  const auto& last = stack.steps.back();
  size_t row = 0;
  for (const auto& texts : last)
    for (const auto& text : texts) {
      vk::QuoteInfo q = vk::QuoteFromPush(text);
      if (side.board().rows()[row][vk::QuotesBoard::kLastColumn] != q.f[vk::QuoteInfo::kLastPrice] ||
          side.board().rows()[row][vk::QuotesBoard::kVolumeColumn] != q.f[vk::QuoteInfo::kVolume]) {
        std::fprintf(stderr, "board row %zu is not the last quote\n", row);
        std::abort();
      }
      ++row;
    }
  state.counters["taken"] = static_cast<double>(taken);
  state.counters["frames"] = static_cast<double>(frames);
  state.SetLabel(state.range(0) ? "TLS 1.3" : "plain TCP");
  vk::RegisterPushWindow(nullptr, 0);
  std::string message;
  vk::RegisterOrderQuoteList({}, message);
}
BENCHMARK(QuotesToBoard)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The client's own share: the same texts into the quote table, the board's
// rows filled once a round, without the link.
void QuotesIntoBoardOnly(benchmark::State& state) {
  Stack& stack = TheStack();
  stack.Use(0);
  vk::QuoteSide side(true);
  side.boardTicked = [] {};
  ListEveryContract(stack);
  side.table().RegisterBoard();
  for (auto _ : state) {
    for (const auto& frames : stack.steps)
      for (const auto& texts : frames)
        for (const auto& text : texts) benchmark::DoNotOptimize(side.table().OnQuotePush(text));
    side.FlushBoard();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stack.textsPerRound));
  std::string message;
  vk::RegisterOrderQuoteList({}, message);
}
BENCHMARK(QuotesIntoBoardOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TheStack();
  benchmark::RunSpecifiedBenchmarks();
  TheStack().link.Stop();
  fs::remove_all(TheStack().root);
  return 0;
}
