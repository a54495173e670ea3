#pragma once
// A simulated broker on loopback with the client's link pointed at it, the
// way the client's start-up leaves things before its first login: the link
// record naming the broker, the request worker and the middleware running,
// the login values holding the client's identity, the system code and the
// customer's number and password. For end-to-end tests of the link, the
// requests and the screens' rules over the real middleware.
#include <functional>
#include <memory>
#include <string>

#include "simbroker/server.h"

namespace vk::testing {

class BrokerLink {
 public:
  // The broker over the accounts of `seedText` (seed-file format), with the
  // tests' cheap password hashes; not yet started, so a test can register
  // handlers of its own first.
  explicit BrokerLink(const std::string& seedText, sim::BrokerOptions options = {});
  // Stops the link (unless Stop did), then the broker; removes the seed file.
  ~BrokerLink();
  BrokerLink(const BrokerLink&) = delete;
  BrokerLink& operator=(const BrokerLink&) = delete;

  sim::SimBroker& broker() { return *broker_; }

  // Starts the broker and the link and sets the login values for
  // `customerNo` / `password` (empty: a test that logs in as several
  // customers sets them per login). False with the reason in `error`.
  bool Start(const std::string& customerNo, const std::string& password, std::string& error);
  // Stops the client's link now; the broker keeps running until the end.
  void Stop();
  // The broker stops (its connections end, the client starts reconnecting)
  // and a new one starts on the same port and database file, so what was
  // stored — orders resting included — is there again. `whileDown` runs in
  // between. Needs a database file (options.dbPath). False with the reason.
  bool RestartBroker(std::string& error, const std::function<void()>& whileDown = {});

 private:
  sim::BrokerOptions options_;
  std::string seedPath_;
  std::unique_ptr<sim::SimBroker> broker_;
  bool linkStarted_ = false;
};

}  // namespace vk::testing
