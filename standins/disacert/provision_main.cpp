// disacert_provision: writes a DisaCert key directory from DER files.
//
//   disacert_provision --root ROOT.der --cert CERT.der --key KEY.der
//                      [--dir DIR] [--iterations N]
//
// The PIN is read from the first line of standard input (not echoed when
// typed at a terminal), never from the command line where other users could
// see it. DIR defaults to the DisaCert key directory setting.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "standins/disacert/key_store.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: disacert_provision --root ROOT.der --cert CERT.der --key KEY.der "
               "[--dir DIR] [--iterations N]\n(the PIN is read from standard input)\n");
  return 2;
}

bool ReadAll(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string ReadPin() {
  const bool tty = ::isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    std::fprintf(stderr, "PIN: ");
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string pin;
  std::getline(std::cin, pin);
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!pin.empty() && pin.back() == '\r') pin.pop_back();
  return pin;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, root, cert, key;
  unsigned long iterations = disacert::kDefaultIterations;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (arg == "--dir") {
      dir = value;
    } else if (arg == "--root") {
      root = value;
    } else if (arg == "--cert") {
      cert = value;
    } else if (arg == "--key") {
      key = value;
    } else if (arg == "--iterations") {
      char* end = nullptr;
      iterations = std::strtoul(value.c_str(), &end, 10);
      if (!end || *end || iterations == 0 || iterations > disacert::kMaxIterations) return Usage();
    } else {
      return Usage();
    }
  }
  if (root.empty() || cert.empty() || key.empty()) return Usage();
  if (dir.empty()) dir = disacert::KeyDirectory();

  std::vector<uint8_t> rootBytes, certBytes;
  disacert::SecretBytes keyBytes;
  if (!ReadAll(root, rootBytes) || !ReadAll(cert, certBytes) || !ReadAll(key, keyBytes.bytes())) {
    std::fprintf(stderr, "disacert_provision: cannot read an input file\n");
    return 1;
  }
  std::string pin = ReadPin();
  std::string why;
  int rc = disacert::Provision(dir, rootBytes, certBytes, keyBytes.bytes(), pin, static_cast<uint32_t>(iterations),
                               &why);
  if (!pin.empty()) explicit_bzero(pin.data(), pin.size());
  if (rc != disacert::kOk) {
    std::fprintf(stderr, "disacert_provision: %s\n", why.c_str());
    return 1;
  }
  std::fprintf(stderr, "disacert_provision: key written to %s\n", dir.c_str());
  return 0;
}
