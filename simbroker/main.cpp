// simbroker: the simulated broker back end as a program.
//
//   simbroker --listen 127.0.0.1:PORT --db FILE [--seed FILE] [--tick-ms N]
//             [--market-seed N] [--trading-date YYYYMMDD]
//             [--open-reminder HH:MM] [--close-reminder HH:MM] [--control FIFO]
//             [--max-sessions N] [--login-timeout-ms N] [--password-rounds N]
//             [--tls-cert PEM --tls-key PEM]
//             [--otp-listen HOST:PORT] [--auth-listen HOST:PORT --auth-ca DIR]
//   simbroker [--password-rounds N] --hash-password   (reads a password from standard input)
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "platform/gbk.h"
#include "simbroker/accounts.h"
#include "simbroker/key_auth_server.h"
#include "simbroker/login_proofs.h"
#include "simbroker/notices.h"
#include "simbroker/otp_server.h"
#include "simbroker/server.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: simbroker --listen HOST:PORT --db FILE [--seed FILE] [--tick-ms N] [--market-seed N]\n"
               "                 [--trading-date YYYYMMDD] [--open-reminder HH:MM] [--close-reminder HH:MM]\n"
               "                 [--control FIFO] [--max-sessions N] [--login-timeout-ms N]\n"
               "                 [--password-rounds N] [--tls-cert PEM --tls-key PEM]\n"
               "                 [--otp-listen HOST:PORT] [--auth-listen HOST:PORT --auth-ca DIR]\n"
               "       simbroker [--password-rounds N] --hash-password   (password on standard input)\n");
  // Exit status 2 means the arguments were wrong; startup failures below return 1.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vk::sim::BrokerOptions options;
  std::string listen, openReminder, closeReminder, controlPath, otpListen, authListen, authCa;
  bool haveDb = false, hashPassword = false;
  options.tickMs = 500;
  auto number = [](const std::string& text, unsigned long long max, unsigned long long& out) {
    // Digits only, and at most 18 of them, so stoull cannot overflow. Leading zeros are accepted:
    // "0123" reads as 123.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(text);
    return out <= max;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value by advancing `i`, so the loop does not parse
    // that argument again. A repeated option overwrites its earlier value.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--hash-password") {
      hashPassword = true;
    } else if (arg == "--max-sessions" || arg == "--login-timeout-ms" || arg == "--password-rounds") {
      std::string text;
      unsigned long long n = 0;
      // These three options reject zero; the cap of 100000000 fits in an int.
      if (!value(text) || !number(text, 100000000ULL, n) || n == 0) return Usage();
      if (arg == "--max-sessions") {
        options.maxSessions = static_cast<int>(n);
      } else if (arg == "--login-timeout-ms") {
        options.loginTimeoutMs = static_cast<int>(n);
      } else {
        options.passwordRounds = static_cast<uint32_t>(n);
      }
    } else if (arg == "--listen") {
      if (!value(listen)) return Usage();
    } else if (arg == "--db") {
      if (!value(options.dbPath)) return Usage();
      haveDb = true;
    } else if (arg == "--seed") {
      if (!value(options.seedPath)) return Usage();
    } else if (arg == "--tick-ms" || arg == "--market-seed") {
      std::string text;
      unsigned long long n = 0;
      // Unlike the options above, these accept 0. --tick-ms is capped at 3600000 (one hour), and
      // --market-seed accepts any value of up to 18 digits.
      if (!value(text) || !number(text, arg == "--tick-ms" ? 3600000ULL : ~0ULL, n)) return Usage();
      if (arg == "--tick-ms") {
        options.tickMs = static_cast<int>(n);
      } else {
        options.marketSeed = n;
      }
    } else if (arg == "--trading-date") {
      if (!value(options.tradingDate)) return Usage();
    } else if (arg == "--open-reminder" || arg == "--close-reminder") {
      std::string& t = arg == "--open-reminder" ? openReminder : closeReminder;
      if (!value(t) || !vk::sim::ReminderClock::ValidTime(t)) return Usage();
    } else if (arg == "--control") {
      if (!value(controlPath)) return Usage();
    } else if (arg == "--tls-cert") {
      if (!value(options.tlsCertFile)) return Usage();
    } else if (arg == "--tls-key") {
      if (!value(options.tlsKeyFile)) return Usage();
    } else if (arg == "--otp-listen") {
      if (!value(otpListen)) return Usage();
    } else if (arg == "--auth-listen") {
      if (!value(authListen)) return Usage();
    } else if (arg == "--auth-ca") {
      if (!value(authCa)) return Usage();
    } else {
      return Usage();
    }
  }
  // Hashing mode ends here, before the --listen and --db checks, so neither is needed with
  // --hash-password.
  if (hashPassword) {
    // Typed as UTF-8; hashed as the GBK bytes a client sends.
    std::string password;
    std::getline(std::cin, password);
    // Removes the '\r' that a line ending in CRLF leaves behind.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (!vk::sim::IsWireSafe(password)) {
      std::fprintf(stderr, "simbroker: the password has no GBK form or holds '|': no client could send it\n");
      return 1;
    }
    std::string gbk = vk::Utf8ToGbk(password);
    std::printf("%s\n", vk::sim::HashPassword(gbk, options.passwordRounds).c_str());
    // Both copies of the password are overwritten with NUL bytes once the hash has been printed.
    password.assign(password.size(), '\0');
    gbk.assign(gbk.size(), '\0');
    return 0;
  }
  // The port is the text after the last colon, so the host part may itself contain colons. An
  // absent --listen leaves `listen` empty, fails this search and ends in Usage.
  size_t colon = listen.rfind(':');
  if (!haveDb || colon == std::string::npos) return Usage();
  // The certificate and the key must be given together or not at all.
  if (options.tlsCertFile.empty() != options.tlsKeyFile.empty()) return Usage();
  options.host = listen.substr(0, colon);
  std::string port = listen.substr(colon + 1);
  // The 5-digit limit keeps stoi in range before it is compared with 65535; "0" passes.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535) {
    return Usage();
  }
  options.port = static_cast<uint16_t>(std::stoi(port));
  options.log = [](const std::string& line) { std::fprintf(stderr, "simbroker: %s\n", line.c_str()); };
  std::string otpHost, authHost;
  uint16_t otpPort = 0, authPort = 0;
  if (!otpListen.empty() && !vk::sim::ParseListenAddress(otpListen, otpHost, otpPort)) return Usage();
  // --auth-listen requires --auth-ca; --auth-ca given alone is accepted and unused.
  if (!authListen.empty() && (!vk::sim::ParseListenAddress(authListen, authHost, authPort) || authCa.empty()))
    return Usage();
  // One store serves both sides. The broker redeems proofs through `options`, and both servers
  // issue proofs into the same object by reference, which lives as long as `options` in main.
  options.loginProofs = std::make_shared<vk::sim::LoginProofs>();

  // Every session takes a descriptor: use all the system allows.
  rlimit files{};
  // Raises the soft descriptor limit to the hard limit; if either call fails, the old limit stays.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // A write to a connection its peer has closed fails with EPIPE, which the
  // session handles; the signal would end every trader's session with it.
  signal(SIGPIPE, SIG_IGN);

  // Signals end the program through sigwait below.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // The signals are blocked before any thread starts, so every thread created later inherits the
  // mask and the signals stay pending for sigwait.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  vk::sim::SimBroker broker(options);
  std::string error;
  if (!broker.Start(error)) {
    std::fprintf(stderr, "simbroker: %s\n", error.c_str());
    return 1;
  }
  vk::sim::ReminderClock reminders(broker, openReminder, closeReminder);
  // The reminder clock starts only when at least one reminder time was given.
  if (!openReminder.empty() || !closeReminder.empty()) reminders.Start();
  std::unique_ptr<vk::sim::ControlPipe> control;
  if (!controlPath.empty()) {
    control = std::make_unique<vk::sim::ControlPipe>(broker, controlPath, options.log);
    if (!control->Start(error)) {
      std::fprintf(stderr, "simbroker: %s\n", error.c_str());
      return 1;
    }
  }
  // The verification servers, on threads of their own.
  auto lookup = [&broker](const std::string& customerNo) { return broker.accounts().GetLoginFactor(customerNo); };
  std::unique_ptr<vk::sim::OtpServer> otpServer;
  std::unique_ptr<vk::sim::KeyAuthServer> authServer;
  if (!otpListen.empty()) {
    // Both servers share the same account lookup and proof store, and each runs on a thread of its
    // own.
    otpServer = std::make_unique<vk::sim::OtpServer>(lookup, *options.loginProofs, options.log);
    if (!otpServer->Start(otpHost, otpPort, error)) {
      std::fprintf(stderr, "simbroker: dynamic-password server: %s\n", error.c_str());
      return 1;
    }
    std::printf("dynamic-password server on %s:%u\n", otpHost.c_str(), otpServer->Port());
  }
  if (!authListen.empty()) {
    authServer = std::make_unique<vk::sim::KeyAuthServer>(lookup, *options.loginProofs, options.log);
    if (!authServer->LoadRoot(authCa, error) || !authServer->Start(authHost, authPort, error)) {
      std::fprintf(stderr, "simbroker: key authentication server: %s\n", error.c_str());
      return 1;
    }
    std::printf("key authentication server on %s:%u\n", authHost.c_str(), authServer->Port());
  }
  std::printf("listening on %s:%u\n", options.host.c_str(), broker.Port());
  // Flushed so a process reading stdout through a pipe, where output is fully buffered, sees the
  // lines before main blocks in sigwait.
  std::fflush(stdout);
  int sig = 0;
  // Blocks until SIGINT or SIGTERM arrives.
  sigwait(&set, &sig);
  // Shutdown order: the control pipe, the verification servers and the reminders stop before the
  // broker, which each of them holds directly or through `lookup`.
  control.reset();
  if (otpServer) otpServer->Stop();
  if (authServer) authServer->Stop();
  reminders.Stop();
  broker.Stop();
  return 0;
}
