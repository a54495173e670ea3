/*
 * Writes timestamped, single-line log entries to either one fixed-name file or a day file named
 * prefix plus an eight-digit date plus extension, which is reopened when the local date of a line
 * changes and triggers pruning of old day files. SetFileMode must succeed before OpenLogFile, and
 * the entries go through WriteLog and WriteData, which append under the shared Impl mutex.
 * FlushSaveFileHead only asks a background thread to run fdatasync, gathering writes for a short
 * window. CloseLogFile stops that thread and syncs whatever is left before closing. The clock and
 * the sync call can be replaced for tests.
 */
#include "standins/jotlog/jotlog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>


namespace {

using Clock = std::chrono::system_clock;

// Rejecting separators and dot names keeps a prefix or file name inside the log folder.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

// mkdir -p for a folder.
bool MakeDirs(const std::string& dir) {
  // The loop starts at index 1, so the leading slash of an absolute path is not passed to mkdir as
  // an empty name; "/a/b" creates "/a" and then "/a/b".
  if (dir.empty()) return false;
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string sub = dir.substr(0, i);
      if (::mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) return false;  // the log holds account data
    }
  }
  struct stat st;
  // EEXIST would also accept an existing file, so the final stat confirms that a directory is
  // there.
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct LocalTime {
  std::tm tm{};
  int millis = 0;
};

// Splits into whole seconds and milliseconds, adjusting for negative counts: -1 ms becomes second
// -1 and millis 999.
LocalTime ToLocal(Clock::time_point t) {
  LocalTime lt;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  lt.millis = static_cast<int>(ms % 1000);
  if (lt.millis < 0) {
    lt.millis += 1000;
    --secs;
  }
  localtime_r(&secs, &lt.tm);
  return lt;
}

// Packs the date as year*10000 + month*100 + day, an eight-digit number in the current era.
int DateNumber(const std::tm& tm) { return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday; }

// Days since the epoch of a civil date (proleptic Gregorian).
long DaysFromCivil(int y, unsigned m, unsigned d) {
  // Moves January and February to the end of the previous year so a leap day falls last, counts
  // 400-year eras of 146097 days, and offsets the result so the epoch day gives 0 and the day
  // after it gives 1.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

long DaysOfDateNumber(int date) { return DaysFromCivil(date / 10000, (date / 100) % 100, date % 100); }

// Appends `text` with CR and LF written as escapes.
void AppendOneLine(std::string& out, const char* text, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    char c = text[i];
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
}

}  // namespace

// Every field is guarded by mutex, including by the flusher thread, which holds it except while
// syncing.
struct CLog::Impl {
  mutable std::mutex mutex;
  bool configured = false;
  std::string dir;
  std::string prefix;
  std::string ext;
  int maxLevel = 0;
  int keepDays = 0;
  bool open = false;
  std::string fixedName;  // non-empty: one file, no rotation
  int fd = -1;
  int fileDate = 0;  // date of the open day file
  std::string path;
  std::function<Clock::time_point()> clock;

  // Durability. Lines are written straight to the file; a flush only asks
  // the background flusher for a sync, which it makes within kGatherTime
  // (plus the sync itself), gathering every line written meanwhile.
  static constexpr std::chrono::milliseconds kGatherTime{50};
  std::thread flusher;
  std::condition_variable flushWanted;
  bool dirty = false;        // lines written since the last sync began
  bool syncRequested = false;
  bool stopFlusher = false;
  std::function<int(int)> syncForTest;

  // A test clock, when set, drives both the timestamps and the rotation.
  Clock::time_point Now() const { return clock ? clock() : Clock::now(); }

  int Sync(int f) { return syncForTest ? syncForTest(f) : ::fdatasync(f); }

  // Runs with the lock held except around the sync itself.
  void FlusherMain(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      // Waits for a request, then sleeps up to kGatherTime (waking early only to stop), so flushes
      // and writes in that window share one sync.
      flushWanted.wait(lock, [&] { return syncRequested || stopFlusher; });
      if (stopFlusher) return;
      flushWanted.wait_for(lock, kGatherTime, [&] { return stopFlusher; });
      syncRequested = false;
      // The request is dropped when no file is open or nothing has been written since the last
      // sync began.
      if (fd < 0 || !dirty) continue;
      dirty = false;
      // A descriptor of its own: the file may be rotated or closed while
      // the sync runs.
      int f = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (f < 0) {
        dirty = true;
        continue;
      }
      // dirty was cleared before unlocking, so lines written during the sync mark the file dirty
      // again for the next round.
      lock.unlock();
      Sync(f);
      ::close(f);
      lock.lock();
    }
  }

  void StartFlusher() {
    // A second OpenLogFile on a running instance reuses the existing thread.
    if (flusher.joinable()) return;
    stopFlusher = false;
    flusher = std::thread([this] {
      std::unique_lock lock(mutex);
      FlusherMain(lock);
    });
  }

  // Called without the lock.
  void StopFlusher() {
    {
      std::lock_guard lock(mutex);
      stopFlusher = true;
    }
    flushWanted.notify_all();
    if (flusher.joinable()) flusher.join();
  }

  // Runs with the lock held, so the final sync blocks writers until it ends.
  void CloseFd() {
    // What is still unsynced becomes durable before the file is left.
    if (fd >= 0 && dirty) Sync(fd);
    dirty = false;
    if (fd >= 0) ::close(fd);
    fd = -1;
    path.clear();
    fileDate = 0;
  }

  // Deletes day files of this prefix and extension older than keepDays.
  void Prune(int today) {
    // A keepDays of zero or less turns pruning off.
    if (keepDays <= 0) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> doomed;
    long todayDays = DaysOfDateNumber(today);
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // Only names that are exactly the prefix, eight characters and the extension are considered.
      if (name.size() != prefix.size() + 8 + ext.size()) continue;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
      int date = 0;
      bool digits = true;
      for (size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
        if (name[i] < '0' || name[i] > '9') {
          digits = false;
          break;
        }
        date = date * 10 + (name[i] - '0');
      }
      int month = (date / 100) % 100, day = date % 100;
      // The day range is checked loosely (up to 31 for any month), which is enough to reject names
      // that are not dates.
      if (!digits || month < 1 || month > 12 || day < 1 || day > 31) continue;
      // Deletes only files strictly older than keepDays: with 7, a file 7 days old stays and one 8
      // days old goes; unlinking waits until the listing is closed.
      if (todayDays - DaysOfDateNumber(date) > keepDays) doomed.push_back(dir + "/" + name);
    }
    closedir(d);
    for (const auto& p : doomed) ::unlink(p.c_str());
  }

  // CloseFd runs first, so a failed open leaves fd at -1 and fileDate at 0, and the next write
  // tries to open again.
  bool OpenFor(int date) {
    CloseFd();
    std::string name;
    if (fixedName.empty()) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%08d", date);
      name = prefix + buf + ext;
    } else {
      name = fixedName;
    }
    std::string p = dir + "/" + name;
    // O_APPEND keeps every write at the end; O_NOFOLLOW refuses a symbolic link as the file
    // itself; a new file is owner-only.
    int f = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0) return false;
    fd = f;
    path = p;
    fileDate = date;
    // Pruning runs at each opening of a day file, that is, when the log is opened and at each
    // change of date.
    if (fixedName.empty()) Prune(date);
    return true;
  }

  // Writes one finished line (with its newline) in one call.
  bool WriteLine(const std::string& line, int date) {
    if (!open) return false;
    // Rotation is driven by the date of the line being written; fixed-name mode never reopens.
    if (fixedName.empty() && date != fileDate) {
      if (!OpenFor(date)) return false;
    }
    if (fd < 0) return false;
    const char* p = line.data();
    size_t left = line.size();
    // Loops over partial writes, so a line is complete unless write fails; dirty is set as soon as
    // any byte lands.
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += n;
      left -= static_cast<size_t>(n);
      dirty = true;
    }
    return true;
  }
};

CLog::CLog() : impl_(std::make_unique<Impl>()) {}

CLog::~CLog() { CloseLogFile(); }

int CLog::SetFileMode(const char* dir, const char* prefix, const char* ext, int maxLevel, int keepDays) {
  // The prefix may be empty, and an extension without a leading dot gets one: "log" becomes
  // ".log".
  if (!dir || !*dir || !prefix || !ext) return 0;
  std::string p = prefix;
  if (!p.empty() && !IsPlainName(p)) return 0;
  std::string e = ext;
  if (!e.empty() && e[0] != '.') e.insert(e.begin(), '.');
  if (e.find('/') != std::string::npos || e.find('\\') != std::string::npos) return 0;
  // A client path (".\log") names a folder below the working directory.
  std::string hostDir = dir;
  for (char& c : hostDir) {
    if (c == '\\') c = '/';
  }
  if (hostDir[0] != '/') {
    std::string rel;
    size_t i = 0;
    while (i <= hostDir.size()) {
      size_t j = hostDir.find('/', i);
      if (j == std::string::npos) j = hostDir.size();
      std::string part = hostDir.substr(i, j - i);
      if (part == "..") return 0;
      if (!part.empty() && part != ".") rel += (rel.empty() ? "" : "/") + part;
      i = j + 1;
    }
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    hostDir = rel.empty() ? std::string(cwd) : std::string(cwd) + "/" + rel;
  }
  while (hostDir.size() > 1 && hostDir.back() == '/') hostDir.pop_back();
  if (!MakeDirs(hostDir)) return 0;
  // The folder is created before locking; the settings only take effect for files opened
  // afterwards.
  std::lock_guard lock(impl_->mutex);
  impl_->dir = hostDir;
  impl_->prefix = p;
  impl_->ext = e;
  impl_->maxLevel = maxLevel;
  impl_->keepDays = keepDays;
  impl_->configured = true;
  return 1;
}

int CLog::OpenLogFile(const char* name) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->configured) return 0;
  // A null or empty name selects rotating day files.
  std::string n = name ? name : "";
  if (!n.empty() && !IsPlainName(n)) return 0;
  impl_->fixedName = n;
  impl_->open = true;
  if (!impl_->OpenFor(DateNumber(ToLocal(impl_->Now()).tm))) {
    impl_->open = false;
    return 0;
  }
  // The flusher starts only after a file has opened successfully.
  impl_->StartFlusher();
  return 1;
}

void CLog::CloseLogFile() {
  // The flusher is stopped before taking the lock, because StopFlusher itself locks and then joins
  // the thread.
  impl_->StopFlusher();
  std::lock_guard lock(impl_->mutex);
  impl_->CloseFd();
  impl_->open = false;
}

static std::string Timestamp(const LocalTime& lt) {
  char buf[96];
  // Gives "YYYY-MM-DD hh:mm:ss.mmm " with a trailing space that separates it from the text.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", lt.tm.tm_year + 1900, lt.tm.tm_mon + 1,
                lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec, lt.millis);
  return buf;
}

int CLog::WriteLog(int level, const char* format, ...) {
  if (!format) return 0;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->open) return 0;
    // A level above maxLevel counts as success (1) without writing anything.
    if (level > impl_->maxLevel) return 1;
  }
  std::string text;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  char small[1024];
  // Formats outside the lock into a 1024-byte buffer; a longer result is formatted again from the
  // va_copy, e.g. n = 1500 sizes the string to 1501 for the NUL and then trims it to 1500.
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return 0;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, copy);
    text.resize(static_cast<size_t>(n));
  }
  va_end(copy);

  std::lock_guard lock(impl_->mutex);
  // The time is taken under the lock, so lines land in time order and the rotation date matches
  // each line's timestamp.
  LocalTime lt = ToLocal(impl_->Now());
  std::string line = Timestamp(lt);
  AppendOneLine(line, text.data(), text.size());
  line += '\n';
  return impl_->WriteLine(line, DateNumber(lt.tm)) ? 1 : 0;
}

int CLog::WriteData(const void* data, size_t length) {
  // A null pointer is allowed only with length 0.
  if (!data && length > 0) return 0;
  static const char kHex[] = "0123456789abcdef";
  // At most 4096 bytes are shown, while the header keeps the full length; bytes 01 AB FF give
  // "DATA 3 bytes: 01 ab ff".
  size_t shown = length < 4096 ? length : 4096;
  std::lock_guard lock(impl_->mutex);
  if (!impl_->open) return 0;
  LocalTime lt = ToLocal(impl_->Now());
  std::string line = Timestamp(lt);
  line += "DATA " + std::to_string(length) + " bytes:";
  line.reserve(line.size() + shown * 3 + 8);
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < shown; ++i) {
    line += ' ';
    line += kHex[bytes[i] >> 4];
    line += kHex[bytes[i] & 15];
  }
  if (shown < length) line += " ...";
  line += '\n';
  return impl_->WriteLine(line, DateNumber(lt.tm)) ? 1 : 0;
}

// Returns 0 without an open file and 1 at once when nothing is unsynced; otherwise it returns
// before the sync happens, within roughly kGatherTime.
int CLog::FlushSaveFileHead() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->fd < 0) return 0;
    if (!impl_->dirty) return 1;
    impl_->syncRequested = true;
  }
  impl_->flushWanted.notify_all();
  return 1;
}

std::string CLog::CurrentFilePath() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->path;
}

// The hook receives the duplicated descriptor from the flusher, or the open descriptor from
// CloseFd.
void CLog::SetSyncForTest(std::function<int(int fd)> sync) {
  std::lock_guard lock(impl_->mutex);
  impl_->syncForTest = std::move(sync);
}

void CLog::SetClockForTest(std::function<Clock::time_point()> clock) {
  std::lock_guard lock(impl_->mutex);
  impl_->clock = std::move(clock);
}
