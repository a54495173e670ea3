// Jotlog: the logging library. One CLog object writes the lines of one
// program into day files: <dir>/<prefix><YYYYMMDD><ext>, a new file when the
// local date changes. Every WriteLog call writes exactly one line, opened by
// a timestamp, in a single write to the system, so a line survives the
// program ending at any moment; lines from several threads never mix.
// FlushSaveFileHead asks a background flusher to make the lines written so
// far durable on disk (fdatasync), which it does within about a tenth of a
// second; closing the log makes them durable before it returns.
//
// Results: 1 success, 0 failure. Nothing throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#define JOTLOG_EXPORT __attribute__((visibility("default")))

class JOTLOG_EXPORT CLog {
 public:
  CLog();
  ~CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  // Where the files go and how they are kept.
  //  dir      folder of the files: an absolute host path, or a relative
  //           client path (".\log", '\' or '/' separators, no "..") below
  //           the working directory; created when missing.
  //  prefix   start of every file name ("Velkora60_"); no path separators.
  //  ext      file name extension (".jlg"; a missing dot is added).
  //  maxLevel lines whose level is above this number are not written
  //           (the client passes 7 and writes every line with level 0).
  //  keepDays day files of this prefix and extension dated more than this
  //           many days before today are deleted when a day file is opened
  //           (the client passes 30); 0 keeps every file.
  int SetFileMode(const char* dir, const char* prefix, const char* ext, int maxLevel, int keepDays);

  // Opens the log. An empty or null name writes day files as above; a plain
  // file name (no separator, not "." or "..") writes that one file in the
  // folder instead, without day rotation.
  int OpenLogFile(const char* name);
  void CloseLogFile();

  // One line: "YYYY-MM-DD HH:MM:SS.mmm <text>". Line breaks inside the text
  // are written as the two characters "\n" ("\r"), so a line stays a line.
  int WriteLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // One line holding a byte block as hex: "... DATA <n> bytes: 0a 1b ...";
  // blocks longer than 4,096 bytes show their first 4,096 bytes.
  int WriteData(const void* data, size_t length);
  // Every line written so far is already with the system (it survives the
  // program ending); this asks for it to be made durable on disk soon
  // (background fdatasync, within about 0.1 s plus the sync). Returns at
  // once; 0 only while no file is open.
  int FlushSaveFileHead();

  // Host path of the file lines currently go to (empty while closed).
  std::string CurrentFilePath() const;

  // Test hook: what makes a descriptor durable (null: fdatasync).
  void SetSyncForTest(std::function<int(int fd)> sync);

  // Test hook: the clock that dates lines and files (null: the system clock).
  void SetClockForTest(std::function<std::chrono::system_clock::time_point()> clock);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
