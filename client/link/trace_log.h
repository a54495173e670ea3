// The trace log every part of the client writes to.
//
// WriteLogLine formats one line into a 10,240-byte buffer and hands it to
// the log sink (the logging library once the link is started). A text that
// comes from outside — a request, a reply, a pushed record, a message built
// from one — is always passed as an argument behind "%s", never as the
// format itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vk {

constexpr size_t kLogLineCapacity = 10240;

void WriteLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes `text` as one line, unchanged.
void WriteLogText(std::string_view text);

// A step of the start-up or the link as the trace log names it: the
// operation with its function number in brackets, then "成功。" or
// "失败：" and the message (all GBK), e.g. "客户登录[5001]成功。".
std::string StepOutcomeText(std::string_view operation, int functionNo, bool ok, std::string_view message = {});
// Writes that line.
void LogStepOutcome(std::string_view operation, int functionNo, bool ok, std::string_view message = {});

// Where lines go. Without a sink lines are dropped. The sink is called from
// any thread; it must write the line in one call and make it durable.
using LogSink = std::function<void(std::string_view line)>;
void SetLogSink(LogSink sink);
LogSink GetLogSink();

}  // namespace vk
