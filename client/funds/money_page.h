// What the money pages share: how they reach the window that learns of
// their requests' completions, how they raise alerts, and the follow-up
// message a page posts to itself to run a request after the one whose
// reply it is handling (the batch is still held while that reply is
// handled).
#pragma once

#include <functional>
#include <string>

#include "client/link/request_worker.h"

namespace vk {

// Posted by a money page to its own window: run the follow-up request.
constexpr unsigned kWmMoneyFollowUp = kWmUser + 12;

struct MoneyPageHooks {
  MessageTarget* window = nullptr;  // receives kWmRequestDone and kWmMoneyFollowUp
  // An alert of the notification log and hint line (default: the shell's
  // RaiseAlert).
  std::function<void(const std::string& text, int kind)> alert;
};

// The alert hook, or the shell's RaiseAlert when none is set.
void RaiseMoneyAlert(const MoneyPageHooks& hooks, const std::string& text, int kind);
// Alert kind of failed requests (the order-error sound).
constexpr int kMoneyAlertKind = 3;
// Ticks (seconds) between two reads that settle unknown money requests.
constexpr int kMoneySettleTicks = 5;

}  // namespace vk
