// Fuzz target: arbitrary request bodies for every function the broker
// serves, sent by a logged-in session over loopback. Every request must get
// a well-formed answer, and no handler may fail inside (refusal 9009).
//
// Input: two bytes choose the function number, the rest is the body behind
// the request header.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "protocol/functions.h"
#include "protocol/layouts.h"
#include "protocol/record.h"
#include "simbroker/server.h"
#include "simbroker/test_client.h"

namespace {

using namespace vk;
using namespace vk::sim;

const int kFunctions[] = {
    kFnQueryFunds,        kFnQueryTrades,        kFnQueryPositions,          kFnQueryCashFlows,
    kFnQueryQuote,        kFnQueryContracts,     kFnQueryOrders,             kFnPlaceOrder,
    kFnCancelOrder,       kFnQueryTradeCodes,    kFnQueryBankAccounts,       kFnQueryOpenableLots,
    kFnQueryWithdrawalAccounts, kFnQueryHistoryTrades, kFnRegisterOrderQuotes, kFnLogout,
    kFnQueryClosableLots, kFnQueryNotices,       kFnConfirmStatement,        kFnQueryStatement,
    kFnLogin,
    kFnPlaceStopOrder,    kFnQueryStopOrders,    kFnModifyStopOrder,         kFnDeleteStopOrder,
    kFnTransfer,          kFnQueryTransfers,     kFnQueryTransferable,       kFnPlaceReservation,
    kFnCancelReservation, kFnQueryReservations,
    kFnPlaceParkedOrder,  kFnQueryParkedOrders,  kFnDeleteParkedOrder,       kFnSendParkedOrder,
    kFnPlaceCondOrder,    kFnQueryCondOrders,    kFnModifyCondOrder,         kFnDeleteCondOrder,
    kFnChangeCondOrderState,
    kFnChangeTradingPassword, kFnChangeFundsPassword,
    // New functions go at the end: a seed's first two bytes are an index
    // into this list.
};

struct Harness {
  std::unique_ptr<SimBroker> broker;
  test::TestClient client;
  std::string password = test::RandomPassword();

  Harness() {
    BrokerOptions o;
    o.passwordRounds = test::kTestPasswordRounds;
    // A bank password, a withdrawal account and a fill of the day (a
    // position, an order and a trade to act on) take the money, stop,
    // conditional and parked requests past their first checks.
    o.seedPath = test::WriteSeed("[account 70001]\npassword = " + password +
                                 "\nhistory_days = 2\nbank = 0102, ICBC, 6222020200001234567, 1\n"
                                 "bank_password = " + password + "\nbank_balance = 50000.00\n"
                                 "withdrawal_bank = 0102, ICBC, 6222020200001234567, " + UTF8_TEXT("北京分行") +
                                 "\nfill = cu2702, 0, 0, 2, 09:30:00\n");
    o.tradingDate = "20261214";
    broker = std::make_unique<SimBroker>(o);
    std::string error;
    if (!broker->Start(error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    std::filesystem::remove_all(std::filesystem::path(o.seedPath).parent_path());
    Login();
  }
  std::string Request(int fn, const std::string& body) const {
    return "R|00-16-3E-AA-BB-CC|1|" + std::to_string(fn) + "||svelkora|70001|" + password + "|" + body;
  }
  void Login() {
    if (!client.Connect(broker->Port())) std::abort();
    if (!IsReplySuccess(client.Call(wire::FrameType::Login, Request(kFnLogin, "fuzz|1|1|")))) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* h = new Harness;
  if (size < 2 || size > 1900) return 0;
  int fn = kFunctions[(data[0] | data[1] << 8) % (sizeof kFunctions / sizeof kFunctions[0])];
  std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  wire::FrameType type = fn == kFnLogin ? wire::FrameType::Login : wire::FrameType::Request;
  std::string reply = h->client.Call(type, h->Request(fn, body));
  h->client.pushes.clear();
  // VK_FUZZ_TRACE=1 prints each answer: run the program on seed files to
  // see how far each one gets.
  static const bool trace = std::getenv("VK_FUZZ_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "%d -> %s\n", fn, reply.substr(0, 200).c_str());
  if (reply.empty()) {
    // A login refused or a logout ends what the session may do; anything
    // else without an answer is a fault.
    std::fprintf(stderr, "no answer to function %d\n", fn);
    std::abort();
  }
  if (GetField(reply, 1) != "A") std::abort();
  std::string flag = GetField(reply, 4);
  if (flag != "Y" && flag != "N") std::abort();
  if (flag == "N" && (GetFieldNumber(reply, 5) == kCodeInternal || GetField(reply, 6).empty())) {
    std::fprintf(stderr, "function %d: %s\n", fn, reply.c_str());
    std::abort();
  }
  if (fn == kFnChangeTradingPassword && flag == "Y") {
    // The session stays, but the next login needs the new password.
    h->password = GetTrimmedField(h->Request(fn, body), PasswordChangeRequest::kNewPassword);
  }
  if (fn == kFnLogout || fn == kFnLogin) {
    // Log in again for the next input.
    h->client.Disconnect();
    h->Login();
  }
  return 0;
}
