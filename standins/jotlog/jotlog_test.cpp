/*
 * Exercises CLog only through its public calls, each test in a fresh temporary folder that
 * TearDown deletes, so no test sees another's files. Each test configures the log with SetFileMode
 * before OpenLogFile, writes through it, then reads the files back line by line. Test hooks
 * replace the sync, to record how much of the file each sync covered, and the clock, to cross
 * midnight on demand. The tests cover gathered flushing, whole lines under concurrent writers,
 * text written literally, day rotation with pruning, and the checks on client folders and file
 * names.
 */
#include "standins/jotlog/jotlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace fs = std::filesystem;

namespace {

class JotlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the template is a writable char
    // array; after the call it holds the created folder's name.
    char tmpl[] = "/tmp/jotlog_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::vector<std::string> ReadLines(const std::string& path) {
    // Binary mode keeps any stray carriage return inside the line; getline drops only the newline,
    // and a last line without one is still returned.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  // Local time point of a given date and time.
  static std::chrono::system_clock::time_point At(int y, int mo, int d, int h, int mi, int s) {
    // Going through time_t gives whole seconds, so lines dated by this clock show .000 as their
    // milliseconds.
    return std::chrono::system_clock::from_time_t(vk::LocalInstant(y, mo, d, h, mi, s));
  }

  std::string dir_;
};

TEST_F(JotlogTest, FlushGathersLinesAndMakesThemDurableSoonAndAtClose) {
  // Each sync records how much of the file it covered.
  std::mutex m;
  std::vector<off_t> synced;
  // Installed through SetSyncForTest, it records the file's size at the moment of each sync; a
  // recorded size equal to the file's final size means that sync covered every line written before
  // it.
  auto sync = [&](int fd) {
    struct stat st;
    fstat(fd, &st);
    std::lock_guard lock(m);
    synced.push_back(st.st_size);
    return 0;
  };
  auto syncedSize = [&] {
    std::lock_guard lock(m);
    // -1 stands for no sync yet and never equals a real file size, so the wait loop below keeps
    // polling.
    return synced.empty() ? off_t{-1} : synced.back();
  };
  auto fileSize = [](const std::string& path) { return static_cast<off_t>(fs::file_size(path)); };

  CLog log;
  log.SetSyncForTest(sync);
  ASSERT_EQ(log.SetFileMode(dir_.c_str(), "Velkora60_", ".jlg", 7, 30), 1);
  ASSERT_EQ(log.OpenLogFile(""), 1);
  // A multi-row query writes and flushes a line per row.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(log.WriteLog(0, "row %d", i), 1);
    ASSERT_EQ(log.FlushSaveFileHead(), 1);
  }
  // Each line is with the system at once, whatever the disk does.
  const std::string path = log.CurrentFilePath();
  // Read before waiting for any sync: WriteLog hands each line to the system itself, so all 1000
  // lines must already be readable.
  EXPECT_EQ(ReadLines(path).size(), 1000u);
  // Durable within a fraction of a second, by a handful of syncs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Polls every 5 ms for at most 2 s and stops as soon as a sync has covered the whole file, so a
  // slow flusher fails the next check instead of hanging the test.
  while (syncedSize() != fileSize(path) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(syncedSize(), fileSize(path)) << "the last flushed line is synced";
  {
    std::lock_guard lock(m);
    // 1000 flushes in quick succession must collapse into fewer than 100 syncs.
    EXPECT_LT(synced.size(), 100u) << "lines are gathered, not synced one by one";
  }

  // Written without a flush: closing makes it durable before it returns.
  ASSERT_EQ(log.WriteLog(0, "last words"), 1);
  log.CloseLogFile();
  // No wait here: CloseLogFile must already have synced the unflushed line.
  EXPECT_EQ(syncedSize(), fileSize(path));
  EXPECT_EQ(log.FlushSaveFileHead(), 0) << "closed";
}

// Six threads write 400 lines each and flush every 50th; the file must then hold exactly 2400
// parseable lines, with each thread's numbers in order.
TEST_F(JotlogTest, LinesFromSeveralThreadsStayWholeAndAllArrive) {
  CLog log;
  ASSERT_EQ(log.SetFileMode(dir_.c_str(), "Velkora60_", ".jlg", 7, 30), 1);
  ASSERT_EQ(log.OpenLogFile(""), 1);
  constexpr int kThreads = 6, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) {
        // The run of x's is 50 to 249 long depending on i, so a torn or mixed line shows up as an
        // unparsable tag or an x count that does not match its number.
        std::string body = "T" + std::to_string(t) + " #" + std::to_string(i) + " " + std::string(50 + (i % 200), 'x');
        EXPECT_EQ(log.WriteLog(0, "%s", body.c_str()), 1);
        if (i % 50 == 0) {
          EXPECT_EQ(log.FlushSaveFileHead(), 1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(log.FlushSaveFileHead(), 1);

  auto lines = ReadLines(log.CurrentFilePath());
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::map<int, int> nextOf;
  for (const auto& line : lines) {
    // "YYYY-MM-DD HH:MM:SS.mmm T<t> #<i> xxx..."
    ASSERT_GT(line.size(), 24u) << line;
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[10], ' ');
    EXPECT_EQ(line[19], '.');
    std::istringstream body(line.substr(24));
    std::string tag, seq, xs;
    body >> tag >> seq >> xs;
    int t = std::stoi(tag.substr(1));
    int i = std::stoi(seq.substr(1));
    EXPECT_EQ(xs, std::string(50 + (i % 200), 'x')) << line;
    // nextOf[t] starts at 0 the first time t is seen, so each thread's first line must be #0 and
    // every later one exactly one more.
    EXPECT_EQ(nextOf[t], i) << "lines of one thread stay in order";
    nextOf[t] = i + 1;
  }
  EXPECT_EQ(nextOf.size(), static_cast<size_t>(kThreads));
}

// Seven calls leave six lines: the level-8 line is accepted with 1 but not written because
// maxLevel is 7. Text passed through %s keeps its own percent signs literally.
TEST_F(JotlogTest, TextIsWrittenAsDataOneLinePerCall) {
  CLog log;
  ASSERT_EQ(log.SetFileMode(dir_.c_str(), "P_", "jlg", 7, 30), 1);  // dot added
  ASSERT_EQ(log.OpenLogFile(nullptr), 1);
  EXPECT_EQ(log.WriteLog(0, "%s", "100%d %s %n %%"), 1);
  EXPECT_EQ(log.WriteLog(0, "%s", "two\r\nlines"), 1);
  EXPECT_EQ(log.WriteLog(0, "code %d text [%s]", 42, "ok"), 1);
  EXPECT_EQ(log.WriteLog(8, "%s", "above the level"), 1);  // accepted, not written
  EXPECT_EQ(log.WriteLog(7, "%s", "at the level"), 1);
  const unsigned char bytes[] = {0x00, 0x7c, 0xff, 0x41};
  EXPECT_EQ(log.WriteData(bytes, sizeof bytes), 1);
  std::string big(5000, 'z');
  EXPECT_EQ(log.WriteLog(0, "%s", big.c_str()), 1);
  ASSERT_EQ(log.FlushSaveFileHead(), 1);

  EXPECT_EQ(fs::path(log.CurrentFilePath()).extension(), ".jlg");
  auto lines = ReadLines(log.CurrentFilePath());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].substr(24), "100%d %s %n %%");
  // The CR LF inside the text comes out as the four characters \r\n, so the call stays one line.
  EXPECT_EQ(lines[1].substr(24), "two\\r\\nlines");
  EXPECT_EQ(lines[2].substr(24), "code 42 text [ok]");
  EXPECT_EQ(lines[3].substr(24), "at the level");
  EXPECT_EQ(lines[4].substr(24), "DATA 4 bytes: 00 7c ff 41");
  // A 5000-character text is written whole; only WriteData limits its block to 4,096 bytes.
  EXPECT_EQ(lines[5].substr(24), big);

  // The log holds account data: the owner's alone.
  struct stat st;
  ASSERT_EQ(stat(log.CurrentFilePath().c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner, nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With keepDays 30 and the clock on 2024-06-29, the file dated 2024-05-20 is 40 days old and goes,
// while 2024-06-19, 10 days old, stays. Names that are not this prefix, an 8-digit date and this
// extension stay whatever they hold.
TEST_F(JotlogTest, OneFilePerDayAndOldDaysPruned) {
  // Files of this prefix: one 40 days old (goes), one 10 days old (stays);
  // files of another prefix or with other names stay whatever their date.
  for (const char* name : {"Velkora60_20240520.jlg", "Velkora60_20240619.jlg", "Velkora60_1_20240101.jlg",
                           "Velkora60_20240101.txt", "Velkora60_notadate.jlg"}) {
    std::ofstream(dir_ + "/" + name) << "old\n";
  }
  auto now = At(2024, 6, 29, 23, 59, 59);
  CLog log;
  // The lambda captures now by reference, so assigning now below moves the log's clock without
  // calling the hook again.
  log.SetClockForTest([&now] { return now; });
  ASSERT_EQ(log.SetFileMode(dir_.c_str(), "Velkora60_", ".jlg", 7, 30), 1);
  ASSERT_EQ(log.OpenLogFile(""), 1);
  EXPECT_EQ(log.CurrentFilePath(), dir_ + "/Velkora60_20240629.jlg");
  EXPECT_EQ(log.WriteLog(0, "%s", "before midnight"), 1);
  now = At(2024, 6, 30, 0, 0, 1);
  // The date change is noticed by this WriteLog itself, which switches to the new day file before
  // writing the line.
  EXPECT_EQ(log.WriteLog(0, "%s", "after midnight"), 1);
  EXPECT_EQ(log.CurrentFilePath(), dir_ + "/Velkora60_20240630.jlg");

  auto first = ReadLines(dir_ + "/Velkora60_20240629.jlg");
  auto second = ReadLines(dir_ + "/Velkora60_20240630.jlg");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0], "2024-06-29 23:59:59.000 before midnight");
  EXPECT_EQ(second[0], "2024-06-30 00:00:01.000 after midnight");

  EXPECT_FALSE(fs::exists(dir_ + "/Velkora60_20240520.jlg"));
  EXPECT_TRUE(fs::exists(dir_ + "/Velkora60_20240619.jlg"));
  EXPECT_TRUE(fs::exists(dir_ + "/Velkora60_1_20240101.jlg"));
  EXPECT_TRUE(fs::exists(dir_ + "/Velkora60_20240101.txt"));
  EXPECT_TRUE(fs::exists(dir_ + "/Velkora60_notadate.jlg"));
}

TEST_F(JotlogTest, ClientPathBelowWorkingDirectoryAndRefusals) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // Relative client paths resolve against the working directory, so it is moved into the temporary
  // folder and put back after the inner block has destroyed both logs.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  {
    CLog log;
    // The C++ literal is the client path .\log with a backslash separator; it must end up as
    // dir_/log.
    EXPECT_EQ(log.SetFileMode(".\\log", "Velkora60_1_", ".jlg", 7, 30), 1);
    EXPECT_EQ(log.OpenLogFile(""), 1);
    EXPECT_EQ(log.WriteLog(0, "%s", "x"), 1);
    EXPECT_EQ(fs::path(log.CurrentFilePath()).parent_path(), fs::path(dir_) / "log");
    EXPECT_EQ(fs::path(log.CurrentFilePath()).filename().string().rfind("Velkora60_1_", 0), 0u);

    CLog bad;
    // A path with .. and a prefix holding a separator are both refused, and after refusals alone
    // the log stays unconfigured, so the OpenLogFile below fails.
    EXPECT_EQ(bad.SetFileMode("..\\elsewhere", "P_", ".jlg", 7, 30), 0);
    EXPECT_EQ(bad.SetFileMode(dir_.c_str(), "a/b", ".jlg", 7, 30), 0);
    EXPECT_EQ(bad.OpenLogFile(""), 0) << "not configured";
    EXPECT_EQ(bad.WriteLog(0, "%s", "x"), 0) << "not open";
    ASSERT_EQ(bad.SetFileMode(dir_.c_str(), "P_", ".jlg", 7, 30), 1);
    // Even once configured, a name with a separator or .. is refused; a plain name opens that
    // single file in the folder.
    EXPECT_EQ(bad.OpenLogFile("../escape.log"), 0);
    EXPECT_EQ(bad.OpenLogFile("fixed.log"), 1);
    EXPECT_EQ(bad.CurrentFilePath(), dir_ + "/fixed.log");
  }
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace
