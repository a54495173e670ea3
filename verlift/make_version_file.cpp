// verlift_mkver: makes a version file.
//
//   verlift_mkver APPNAME YYYYMMDD MAJOR MINOR OUTFILE
//
// The file is the one GetCurrentVersion reads: the release date as key,
// then the application name, date and version numbers encrypted with it.
// The build runs it to put the installed version file into bin/res/.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "verlift/version_file.h"

namespace {

bool ParseNumber(const char* text, unsigned& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 255) return false;
  out = static_cast<unsigned>(v);
  return true;
}

bool IsDate(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s APPNAME YYYYMMDD MAJOR MINOR OUTFILE\n", argv[0]);
    return 2;
  }
  std::string app = argv[1], date = argv[2];
  unsigned major = 0, minor = 0;
  if (!IsDate(date) || !ParseNumber(argv[3], major) || !ParseNumber(argv[4], minor)) {
    std::fprintf(stderr, "verlift_mkver: the date must be 8 digits, the numbers 0 to 255\n");
    return 2;
  }
  std::string bytes;
  if (!vk::verlift::MakeVersionFile(app, date, major, minor, bytes)) {
    std::fprintf(stderr, "verlift_mkver: the application name must be 1 to 20 bytes\n");
    return 2;
  }
  std::ofstream out(argv[5], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "verlift_mkver: cannot write %s\n", argv[5]);
    return 1;
  }
  return 0;
}
