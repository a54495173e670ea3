// The trace log every part of the client writes to.
//
// WriteLogLine formats one line into a 10,240-byte buffer and hands it to
// the log sink (the logging library once the link is started). A text that
// comes from outside — a request, a reply, a pushed record, a message built
// from one — is always passed as an argument behind "%s", never as the
// format itself.
#pragma once

#include <functional>
#include <string_view>

namespace vk {

constexpr size_t kLogLineCapacity = 10240;

void WriteLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes `text` as one line, unchanged.
void WriteLogText(std::string_view text);

// Where lines go. Without a sink lines are dropped. The sink is called from
// any thread; it must write the line in one call and make it durable.
using LogSink = std::function<void(std::string_view line)>;
void SetLogSink(LogSink sink);
LogSink GetLogSink();

}  // namespace vk
