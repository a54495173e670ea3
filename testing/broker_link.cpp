/*
 * Runs a simulated broker on loopback and brings the client's link up against it. The constructor
 * writes the seed file and keeps a copy of the final options. RestartBroker reuses that copy with
 * the live port to rebuild the broker in place. Start starts the broker, fills the link record,
 * starts the request worker and builds the login values from what the middleware reports. Stop and
 * the destructor take the link and then the broker down.
 */
#include "testing/broker_link.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "simbroker/test_client.h"

namespace vk::testing {

BrokerLink::BrokerLink(const std::string& seedText, sim::BrokerOptions options) {
  seedPath_ = sim::test::WriteSeed(seedText);
  options.seedPath = seedPath_;
  options.passwordRounds = sim::test::kTestPasswordRounds;
  // The copy is taken after seedPath and the rounds are set, because the original is moved into
  // the broker; RestartBroker rebuilds from it.
  options_ = options;
  broker_ = std::make_unique<sim::SimBroker>(std::move(options));
}

bool BrokerLink::RestartBroker(std::string& error, const std::function<void()>& whileDown) {
  if (options_.dbPath.empty() || options_.dbPath == ":memory:") {
    error = "a restart needs the broker's database in a file";
    return false;
  }
  sim::BrokerOptions again = options_;
  // The same port, so the client's reconnects reach the new broker at the address the link record
  // names.
  again.port = broker_->Port();
  broker_->Stop();
  if (whileDown) whileDown();
  // The port was free a moment ago; a connection of another test that took
  // it as its own end lets go of it soon.
  for (int attempt = 0;; ++attempt) {
    broker_ = std::make_unique<sim::SimBroker>(again);
    if (broker_->Start(error)) return true;
    if (attempt == 20) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

BrokerLink::~BrokerLink() {
  Stop();
  broker_.reset();
  std::error_code ec;
  // Removes the whole folder that holds the seed file; errors are ignored.
  std::filesystem::remove_all(std::filesystem::path(seedPath_).parent_path(), ec);
}

void BrokerLink::Stop() {
  if (linkStarted_) StopLink();
  linkStarted_ = false;
}

bool BrokerLink::Start(const std::string& customerNo, const std::string& password, std::string& error) {
  if (!broker_->Start(error)) return false;

  LinkRecord& link = GetLinkRecord();
  // Cleared first, so only server 0 is in use.
  link = LinkRecord{};
  link.servers[0].inUse = 1;
  std::snprintf(link.servers[0].address, sizeof link.servers[0].address, "127.0.0.1");
  link.servers[0].port = broker_->Port();

  // Set before the worker starts, so Stop stops the link even when the start fails halfway.
  linkStarted_ = true;
  if (StartRequestWorker() != 1) {
    error = "the request worker or the middleware did not start";
    return false;
  }
  char text[256] = {0};
  if (ReadClientMac(text) != 1) {
    error = "the middleware gave no client address";
    return false;
  }
  LoginValues values;
  values.clientMac = text;
  // CheckClientId reuses `text` and leaves the client id text in it.
  if (CheckClientId(text) != 1) {
    error = "the middleware refused the client identity";
    return false;
  }
  values.clientIdText = text;
  values.systemCode = "svelkora";
  values.customerNo = customerNo;
  values.loginPassword = password;
  SetLoginValues(values);
  return true;
}

}  // namespace vk::testing
