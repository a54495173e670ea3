// A 1,000-row order query (one request and 1,000 continuations) through the
// client's request worker, Netmid and an in-process simulated broker,
// beside the same 1,001 round trips made by a bare wire client; and the
// parse of one 5009 row into an OrderInfo beside one memchr pass over the
// same row.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/request_worker.h"
#include "client/requests/requests.h"
#include "client/requests/trading_records.h"
#include "platform/paths.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kOrders = 1000;
constexpr const char* kCustomer = "90001";

// The trace log goes nowhere: the request path alone is measured.
class NullLog : public vk::LogBackend {
 public:
  int SetFileMode(const std::string&, const std::string&, const std::string&, int, int) override { return 1; }
  int OpenLogFile(const std::string&) override { return 1; }
  void WriteLine(std::string_view) override {}
  void WriteData(const void*, size_t) override {}
  void Flush() override {}
};

struct World {
  std::unique_ptr<vk::sim::SimBroker> broker;
  NullLog log;
  fs::path root;
  std::string password;
  vk::sim::test::TestClient raw;
  std::string row;  // one 5009 row as the broker sends it
  bool ok = false;
};
World* w = nullptr;

std::string RawRequest(int fn, const std::string& body) {
  return "R|00-16-3E-AA-BB-CC|1|" + std::to_string(fn) + "||svelkora|" + kCustomer + "|" + w->password + "|" + body;
}

bool SetUp() {
  w = new World;
  w->password = vk::sim::test::RandomPassword();
  w->root = fs::temp_directory_path() / ("velkora_bench_" + std::to_string(::getpid()));
  fs::create_directories(w->root);
  vk::sim::BrokerOptions o;
  o.passwordRounds = vk::sim::test::kTestPasswordRounds;
  o.seedPath = vk::sim::test::WriteSeed(std::string("[account ") + kCustomer + "]\npassword = " + w->password +
                                        "\nbalance = 50000000.00\ntrading_date = 20261214\n");
  o.tradingDate = "20261214";
  w->broker = std::make_unique<vk::sim::SimBroker>(o);
  std::string error;
  if (!w->broker->Start(error)) {
    std::fprintf(stderr, "broker: %s\n", error.c_str());
    return false;
  }
  fs::remove_all(fs::path(o.seedPath).parent_path());
  // 1,000 resting orders at the lower price limit.
  bool placed = true;
  w->broker->WithTrading([&](vk::sim::TradingCore& t) {
    int idx = t.FindContract("c2705");
    std::string price = t.Price(idx, t.QuoteOf(idx).lower);
    for (int i = 0; i < kOrders && placed; ++i) {
      vk::sim::TradingCore::OrderRequest r{"DCE", "c2705", "0", "0", "0", "1", price, "01090001", ""};
      vk::sim::Order order;
      std::string text;
      placed = t.PlaceOrder(kCustomer, r, order, text);
      if (!placed) std::fprintf(stderr, "order refused: %s\n", text.c_str());
    }
  });
  if (!placed) return false;

  // The client side, as the start-up makes it.
  vk::SetDataRoot(w->root.string());
  vk::SetLogBackend(&w->log);
  vk::SetClientVersion(6, 1);
  if (!vk::StartRequestWorker()) return false;
  char text[256] = {0};
  vk::ReadClientMac(text);
  vk::LoginValues values;
  values.clientMac = text;
  vk::CheckClientId(text);
  values.clientIdText = text;
  values.systemCode = "svelkora";
  values.customerNo = kCustomer;
  values.loginPassword = w->password;
  vk::SetLoginValues(values);
  vk::LinkRecord& link = vk::GetLinkRecord();
  std::memset(&link, 0, sizeof link);
  link.servers[0].inUse = 1;
  std::strcpy(link.servers[0].address, "127.0.0.1");
  link.servers[0].port = w->broker->Port();
  vk::LoginInfo info;
  std::string message;
  if (!vk::RequestLogin(values.clientIdText, info, message)) {
    std::fprintf(stderr, "login: %s\n", message.c_str());
    return false;
  }
  vk::SetTradingDate(info.f[vk::LoginInfo::kTradingDate]);
  // The whole contract table, as the client holds it after its start-up:
  // an order's price is written with its contract's tick.
  if (!vk::QueryContracts(message)) {
    std::fprintf(stderr, "contracts: %s\n", message.c_str());
    return false;
  }
  std::fprintf(stderr, "contract table: %zu contracts\n", vk::ContractTable().size());

  // A bare wire session of the same customer.
  if (!w->raw.Connect(w->broker->Port())) return false;
  if (!vk::IsReplySuccess(w->raw.Call(vk::wire::FrameType::Login, RawRequest(vk::kFnLogin, "bench|1|1|")))) return false;
  std::string head = w->raw.Call(vk::wire::FrameType::Request, RawRequest(vk::kFnQueryOrders, "20261214|20261214||||"));
  if (vk::GetFieldNumber(head, 5) != kOrders) return false;
  w->row = w->raw.Call(vk::wire::FrameType::Next, RawRequest(0, ""));
  w->ok = true;
  return true;
}

void TearDown() {
  if (!w) return;
  vk::StopLink();
  vk::SetLogBackend(nullptr);
  w->raw.Disconnect();
  w->broker.reset();
  fs::remove_all(w->root);
  delete w;
  w = nullptr;
}

// QueryOrders: the worker sends 5009 and fetches 1,000 rows one continuation
// at a time; each row becomes an OrderInfo in OrderList.
void QueryOrdersThroughTheClient(benchmark::State& state) {
  if (!w || !w->ok) return state.SkipWithError("no broker");
  for (auto _ : state) {
    bool done = false;
    int status = -1;
    vk::QueueMessageTarget window([&](unsigned, uintptr_t, intptr_t lp) -> intptr_t {
      status = reinterpret_cast<vk::RequestSlot*>(lp)->status;
      done = true;
      return 0;
    });
    std::string message;
    if (!vk::QueryOrders(&window, vk::kWmRequestDone, 1, message)) return state.SkipWithError("link busy");
    window.PumpUntil([&] { return done; }, 60s);
    // Releasing the batch, the worker rests 50 ms before it takes the next
    // one (by design): that pause is left out of the figure.
    state.PauseTiming();
    std::string busy;
    while (vk::IsLinkBusy(busy)) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(60ms);
    state.ResumeTiming();
    if (status != 0 || vk::OrderList().size() != static_cast<size_t>(kOrders)) return state.SkipWithError("query failed");
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kOrders,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(QueryOrdersThroughTheClient)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same query with the trace log on, as a support desk runs the client:
// Jotlog day files, every request and reply traced, a line per row, each
// line flushed.
void QueryOrdersThroughTheClientWithLog(benchmark::State& state) {
  if (!w || !w->ok) return state.SkipWithError("no broker");
  vk::LogBackend* jot = vk::DefaultLogBackend();
  if (!jot->SetFileMode((w->root / "log").string(), "Velkora60_", ".jlg", 7, 30) || !jot->OpenLogFile(""))
    return state.SkipWithError("log");
  vk::SetLogBackend(jot);
  vk::SetTraceEnabled(true);
  QueryOrdersThroughTheClient(state);
  vk::SetTraceEnabled(false);
  vk::SetLogBackend(&w->log);
}
BENCHMARK(QueryOrdersThroughTheClientWithLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 1,001 round trips over a bare socket: request, then one Next frame per row.
void QueryOrdersRawRoundTrips(benchmark::State& state) {
  if (!w || !w->ok) return state.SkipWithError("no broker");
  const std::string request = RawRequest(vk::kFnQueryOrders, "20261214|20261214||||"), next = RawRequest(0, "");
  for (auto _ : state) {
    std::string head = w->raw.Call(vk::wire::FrameType::Request, request);
    long n = vk::GetFieldNumber(head, 5);
    size_t bytes = 0;
    for (long i = 0; i < n; ++i) bytes += w->raw.Call(vk::wire::FrameType::Next, next).size();
    if (n != kOrders || bytes == 0) return state.SkipWithError("raw query failed");
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kOrders,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(QueryOrdersRawRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 5009 row into an OrderInfo (33 trimmed texts read through one RecordReader).
void ParseOrderRow(benchmark::State& state) {
  if (!w || !w->ok) return state.SkipWithError("no broker");
  for (auto _ : state) {
    vk::OrderInfo o = vk::OrderFromRow(w->row);
    benchmark::DoNotOptimize(o);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w->row.size()));
}
BENCHMARK(ParseOrderRow);

// One memchr pass over the same row: the floor of any field scan.
void MemchrPassOverRow(benchmark::State& state) {
  if (!w || !w->ok) return state.SkipWithError("no broker");
  const std::string& row = w->row;
  for (auto _ : state) {
    const char* p = row.data();
    const char* end = p + row.size();
    int n = 0;
    while ((p = static_cast<const char*>(std::memchr(p, '|', static_cast<size_t>(end - p)))) != nullptr) {
      ++n;
      ++p;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * row.size()));
}
BENCHMARK(MemchrPassOverRow);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!SetUp()) std::fprintf(stderr, "set-up failed: the benchmarks are skipped\n");
  std::fprintf(stderr, "one 5009 row: %zu bytes\n", w && w->ok ? w->row.size() : size_t{0});
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TearDown();
  return 0;
}
