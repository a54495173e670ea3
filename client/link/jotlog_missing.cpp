// Used when the build has no Jotlog library: the trace log cannot be set up,
// so the link does not start (as with any log file that cannot be opened).
#include "client/link/link.h"

namespace vk {
namespace {

class MissingLog : public LogBackend {
 public:
  int SetFileMode(const std::string&, const std::string&, const std::string&, int, int) override { return 0; }
  int OpenLogFile(const std::string&) override { return 0; }
  void WriteLine(std::string_view) override {}
  void WriteData(const void*, size_t) override {}
  void Flush() override {}
};

}  // namespace

LogBackend* DefaultLogBackend() {
  static MissingLog log;
  return &log;
}

}  // namespace vk
