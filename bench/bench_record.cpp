// Field access and header building on a full 2,048-byte record, each beside
// one memchr pass over the same bytes: the floor any field scan can reach.
// GetEveryField reads every field by its number, rescanning each time;
// ReadEveryField does the same through RecordReader, which finds the
// separators once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "client/link/message_record.h"
#include "protocol/record.h"

namespace {

// A reply of 2,047 bytes: 200 fields of 9 characters and a tail.
std::string FullRecord() {
  std::string r = "A|||Y|";
  while (r.size() + 10 < vk::kRecordCapacity - 1) r += "123456.78|";
  while (r.size() < vk::kRecordCapacity - 2) r += 'x';
  r += '|';
  return r;
}

const std::string kRecord = FullRecord();
const int kLastField = vk::FindSeparator(kRecord, '|', 1) >= 0 ? [] {
  int n = 0;
  for (char c : kRecord) n += c == '|';
  return n;
}() : 0;

void MemchrPass(benchmark::State& state) {
  for (auto _ : state) {
    const char* p = kRecord.data();
    const char* end = p + kRecord.size();
    int n = 0;
    while ((p = static_cast<const char*>(std::memchr(p, '|', static_cast<size_t>(end - p)))) != nullptr) {
      ++n;
      ++p;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecord.size()));
}
BENCHMARK(MemchrPass);

// The last field: a scan over the whole record.
void GetLastField(benchmark::State& state) {
  char out[vk::kRecordCapacity];
  for (auto _ : state) {
    vk::GetField(kRecord.c_str(), out, sizeof out, '|', kLastField);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecord.size()));
}
BENCHMARK(GetLastField);

// Every field in turn, as a row parser does (each access rescans).
void GetEveryField(benchmark::State& state) {
  for (auto _ : state) {
    size_t total = 0;
    for (int n = 1; n <= kLastField; ++n) total += vk::FieldView(kRecord, '|', n).size();
    benchmark::DoNotOptimize(total);
  }
  state.counters["fields"] = kLastField;
}
BENCHMARK(GetEveryField);

// Every field in turn through the reader: one pass, then each field served
// from the separator positions.
void ReadEveryField(benchmark::State& state) {
  for (auto _ : state) {
    vk::RecordReader reader(kRecord);
    size_t total = 0;
    for (int n = 1; n <= reader.FieldCount(); ++n) total += reader.Field(n).size();
    benchmark::DoNotOptimize(total);
  }
  state.counters["fields"] = kLastField;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecord.size()));
}
BENCHMARK(ReadEveryField);

void BuildHeader(benchmark::State& state) {
  vk::SetLoginValues({"00:16:3e:aa:bb:cc", "cid", "svelkora", "80001234", "secret"});
  std::string out;
  for (auto _ : state) {
    vk::BuildRequestHeader(out, std::to_string(vk::kFnQueryPositions));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BuildHeader);

void MemchrPassHeaderSize(benchmark::State& state) {
  const std::string header = vk::BuildRequestHeader(vk::kFnQueryPositions);
  for (auto _ : state) {
    const char* p = header.data();
    const char* end = p + header.size();
    int n = 0;
    while ((p = static_cast<const char*>(std::memchr(p, '|', static_cast<size_t>(end - p)))) != nullptr) {
      ++n;
      ++p;
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(MemchrPassHeaderSize);

}  // namespace

BENCHMARK_MAIN();
