// The trace log written through Jotlog's CLog.
#include "client/link/link.h"
#include "standins/jotlog/jotlog.h"

namespace vk {
namespace {

class JotlogBackend : public LogBackend {
 public:
  int SetFileMode(const std::string& dir, const std::string& prefix, const std::string& ext, int keep,
                  int limit) override {
    return log_.SetFileMode(dir.c_str(), prefix.c_str(), ext.c_str(), keep, limit);
  }
  int OpenLogFile(const std::string& name) override { return log_.OpenLogFile(name.c_str()); }
  // The line is data behind "%s", never a format.
  void WriteLine(std::string_view line) override {
    log_.WriteLog(0, "%.*s", static_cast<int>(line.size()), line.data());
  }
  void WriteData(const void* data, size_t length) override { log_.WriteData(data, length); }
  void Flush() override { log_.FlushSaveFileHead(); }

 private:
  CLog log_;
};

}  // namespace

LogBackend* DefaultLogBackend() {
  static JotlogBackend backend;
  return &backend;
}

}  // namespace vk
