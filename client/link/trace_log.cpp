/*
 * Keeps one process-wide log sink behind a mutex and passes every trace line to it. The sink is
 * held in a shared_ptr, so a writer copies the pointer under the lock and calls the sink after
 * releasing it. A SetLogSink that runs at the same time swaps the pointer, while the writer's copy
 * keeps the old sink alive until its call returns. Lines from both writers are cut to
 * kLogLineCapacity - 1 bytes.
 */
#include "client/link/trace_log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/gbk.h"

namespace vk {
namespace {

std::mutex g_sinkMutex;
std::shared_ptr<LogSink> g_sink;

std::shared_ptr<LogSink> CurrentSink() {
  std::lock_guard lock(g_sinkMutex);
  return g_sink;
}

}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard lock(g_sinkMutex);
  g_sink = sink ? std::make_shared<LogSink>(std::move(sink)) : nullptr;
}

LogSink GetLogSink() {
  auto sink = CurrentSink();
  return sink ? *sink : LogSink();
}

void WriteLogLine(const char* format, ...) {
  auto sink = CurrentSink();
  if (!sink) return;
  char line[kLogLineCapacity];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would need. When that reaches the buffer size the
  // output was truncated, so only the 10,239 bytes before the terminator are handed on.
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  (*sink)(std::string_view(line, len));
}

void WriteLogText(std::string_view text) {
  auto sink = CurrentSink();
  if (!sink) return;
  (*sink)(text.substr(0, kLogLineCapacity - 1));
}

std::string StepOutcomeText(std::string_view operation, int functionNo, bool ok, std::string_view message) {
  std::string text(operation);
  text += '[' + std::to_string(functionNo) + ']';
  if (ok) return text + GBK("成功。");
  text += GBK("失败：");
  text += message;
  return text;
}

void LogStepOutcome(std::string_view operation, int functionNo, bool ok, std::string_view message) {
  WriteLogText(StepOutcomeText(operation, functionNo, ok, message));
}

}  // namespace vk
