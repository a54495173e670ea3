// Requests of the money pages: bank-futures transfers (5301, 5303, 5402),
// reserved withdrawals (5307 to 5309) and password changes (5013, 5014).
//
// Every request here is asynchronous: it takes the window, message number
// and caller tag that learn of the completion, returns 1 once the batch is
// running and 0 with the text to show in `message` otherwise. The reply
// callbacks fill the stores below on the worker thread before the window
// is told.
//
// Secrets: the funds password and the old password travel in the header's
// secret field, the bank password and the new password in field 9; the
// trace masks both. Each callback wipes the request text once the request
// has been sent, and the caller wipes its own copies right after the call
// returns (WipeSecret).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/link/request_worker.h"

namespace vk {

// One transfer (12 texts, TransferLayout).
struct TransferInfo {
  std::array<std::string, 12> f;
  std::string reference;  // the client's money reference (5303 rows; "" : none)
};
// One reserved withdrawal (9 texts, ReservationLayout).
struct ReservationInfo {
  std::array<std::string, 9> f;
  std::string reference;  // the client's money reference (5309 rows; "" : none)
};

// Filled by 5303 (emptied by its builder); a successful 5301 appends the
// returned record on the page.
std::vector<TransferInfo>& Transfers();
// Filled by 5309 (emptied by its builder).
std::vector<ReservationInfo>& Reservations();

// What a completed slot hands back (slot.result), read on the window's
// thread while the worker waits.
struct TransferResult {
  TransferInfo record;  // 5301
};
struct TextResult {
  std::string text;  // 5402 the amount; 5307/5308 the back end's text
};

struct TransferOrder {
  std::string fundsPassword;  // may be empty
  std::string bankPassword;
  std::string amount;
  std::string kindCode;  // "01", "02", "05"
  std::string bankCode;
  std::string bankAccount;
};

// 5402: bank code and currency code (empty on the reservation page).
int QueryTransferable(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                      const std::string& bankCode, const std::string& currency);
// 5301 and 5307 carry a money reference (money_outcomes.h): a new one, or
// the one of an unknown request that asked the same. A call that fails on
// the link ends with the "unknown" text, the slot's status a link error.
int SendTransfer(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, const TransferOrder& order);
int QueryTransfers(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message);

int PlaceReservation(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                     const std::string& fundsPassword, const std::string& amount, const std::string& bankAccount,
                     const std::string& bankCode);
int CancelReservation(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                      const std::string& fundsPassword, const std::string& serialNo);
// kind "1" today's reservations (three empty fields), "2" a date range.
int QueryReservations(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message,
                      const std::string& startDate, const std::string& endDate, const std::string& serialNo,
                      const std::string& kind);

// 5013 (purpose 1, trading password) or 5014 (purpose 2, funds password).
// The new password rides with the slot (callerNote) until its reply has
// been handled: NewPasswordOf reads it, WipeHeldPassword clears it.
int ChangePassword(MessageTarget* window, unsigned msg, uint16_t tag, std::string& message, int purpose,
                   const std::string& oldPassword, const std::string& newPassword);
std::string NewPasswordOf(const RequestSlot& slot);
void WipeHeldPassword(RequestSlot& slot);

}  // namespace vk
