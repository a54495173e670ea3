// Quote pushes end to end, beside the raw loopback floor of the same frames
// in the same run:
//   - RawQuoteFrames: the broker's push frames of real quotes written to a
//     TCP loopback socket and read back (bytes only);
//   - QuotesToBoard: the same frames pushed by the simulated broker to a
//     logged-in session, through Netmid and the pushed-record queue, into
//     the local quote table and the quotes board's rows (no screen), as the
//     main window hands them over. Every text pushed must arrive: the run
//     aborts on a lost push, and the board ends with the last quote of every
//     contract.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "client/orders/quote_table.h"
#include "client/orders/quotes_board.h"
#include "client/requests/requests.h"
#include "client/shell/local_files.h"
#include "standins/netmid/wire.h"
#include "platform/paths.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"
#include "simbroker/trading.h"
#include "testing/broker_link.h"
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
  vk::testing::BrokerLink link{"[account 10001]\npassword = " + password + "\ntrading_date = 20261214\n",
                               BenchOptions()};
  fs::path root;
  std::vector<std::string> codes;
  // frames[step]: the pushes of one market step, kTextsPerFrame texts each.
  std::vector<std::vector<std::vector<std::string>>> steps;
  size_t textsPerRound = 0;

  Stack() {
    root = fs::temp_directory_path() / ("vk_bench_quotes_" + std::to_string(getpid()));
    fs::create_directories(root / "res");
    vk::SetDataRoot(root.string());
    // The broker and the link; the login comes after the quotes are made.
    std::string error;
    if (!link.Start("10001", password, error)) std::abort();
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

    std::string login = vk::BuildRequestHeader(vk::kFnLogin) + vk::GetLoginValues().clientIdText + "|1|1|";
    char reply[2048];
    if (!vk::OpenWithLogin(login.c_str(), reply, sizeof reply)) std::abort();
    std::string message;
    if (!vk::QueryContracts(message)) std::abort();
  }
};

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
  vk::QuoteTable table;
  vk::QuotesBoard board;
  table.onBoardRebuilt = [&](const std::vector<std::string>& rows) { board.Rebuild(rows); };
  table.onBoardQuote = [&](const vk::QuoteInfo& q) { board.Update(q); };
  long taken = 0, kept = 0;
  auto window = vk::bench::RegisterTakingPushWindow([&](const std::string& record) {
    ++taken;
    if (vk::GetFieldNumber(record, 4) == vk::kPushQuote && table.OnQuotePush(record)) ++kept;
  });
  // The board: every contract of the run (the broker pushes the current
  // quotes at once; those are taken before timing starts).
  auto& custom = vk::shell::CustomContractList();
  custom.clear();
  for (const auto& code : stack.codes) {
    vk::shell::CustomContractInfo e;
    e.contract = code;
    custom.push_back(e);
  }
  table.RegisterBoard();
  if (table.rebuildPending()) std::abort();
  window->PumpUntil([&] { return kept >= static_cast<long>(stack.codes.size()); }, std::chrono::seconds(10));

  for (auto _ : state) {
    long start = kept;
    std::thread pusher([&] {
      for (const auto& frames : stack.steps)
        for (const auto& texts : frames) stack.link.broker().push().Push("10001", texts);
    });
    window->PumpUntil([&] { return kept - start >= static_cast<long>(stack.textsPerRound); }, std::chrono::seconds(60));
    pusher.join();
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
      if (board.rows()[row][vk::QuotesBoard::kLastColumn] != q.f[vk::QuoteInfo::kLastPrice] ||
          board.rows()[row][vk::QuotesBoard::kVolumeColumn] != q.f[vk::QuoteInfo::kVolume]) {
        std::fprintf(stderr, "board row %zu is not the last quote\n", row);
        std::abort();
      }
      ++row;
    }
  state.counters["taken"] = static_cast<double>(taken);
  vk::RegisterPushWindow(nullptr, 0);
  std::string message;
  vk::RegisterOrderQuoteList({}, message);
}
BENCHMARK(QuotesToBoard)->UseRealTime()->Unit(benchmark::kMillisecond);

// The client's own share: the same texts into the quote table and the
// board's rows, without the link.
void QuotesIntoBoardOnly(benchmark::State& state) {
  Stack& stack = TheStack();
  vk::QuoteTable table;
  vk::QuotesBoard board;
  table.onBoardRebuilt = [&](const std::vector<std::string>& rows) { board.Rebuild(rows); };
  table.onBoardQuote = [&](const vk::QuoteInfo& q) { board.Update(q); };
  auto& custom = vk::shell::CustomContractList();
  custom.clear();
  for (const auto& code : stack.codes) {
    vk::shell::CustomContractInfo e;
    e.contract = code;
    custom.push_back(e);
  }
  table.RegisterBoard();
  for (auto _ : state)
    for (const auto& frames : stack.steps)
      for (const auto& texts : frames)
        for (const auto& text : texts) benchmark::DoNotOptimize(table.OnQuotePush(text));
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
