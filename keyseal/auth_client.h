// The process-wide authentication context behind the Keyseal exports.
#pragma once

#include <cstdint>
#include <span>

#include "keyseal/auth_message.h"

namespace keyseal {

// Reply time-out: the setting KEYSEAL_REPLY_TIMEOUT_MS (milliseconds, 1 to
// 600,000), read by every AuthClientInit; 20,000 when unset or invalid. The
// same bound applies to establishing the connection.
inline constexpr int kDefaultReplyTimeoutMs = 20000;
int ReplyTimeoutSettingMs();

// Pause between the two attempts of CommitAuth.
inline constexpr int kRetryPauseMs = 1000;

// Codes inside the exchange (CommitAuth reports every one of them as -22).
enum ExchangeCode : int {
  kExchangeOk = 0,
  kExchangeSocket = -11,
  kExchangeConnect = -12,
  kExchangeSend = -13,
  kExchangeReceive = -14,
  kExchangeTimeout = -15,
  kExchangeShortReply = -16,
  kExchangeReplyTooLong = -100,
  kExchangeLengthBelowHeader = -101,
};

// One TCP exchange: connect (bounded by `timeoutMs`), send the request in
// one piece, wait up to `timeoutMs` for the reply and decode its header.
// The socket is closed on every path.
int Exchange(uint32_t addressNetworkOrder, uint16_t port, std::span<const uint8_t> request, int timeoutMs,
             Reply& reply);

// Waits up to `timeoutMs` for the reply on a connected socket and decodes
// its header (the header may arrive in more than one piece).
int ReceiveReply(int fd, int timeoutMs, Reply& reply);

// The socket library of the host. Sockets here need no start-up; the
// start/stop pair keeps the count its callers expect: stopping a library
// that was never started fails with -1.
int StartSocketLibrary(uint16_t version);
int StopSocketLibrary();

int32_t Init(const char* pin, bool startSocketLibrary);
int32_t Commit(const char* serverAddress, uint16_t port);
int32_t Result();
int32_t Handle();
int32_t CopyClientName(char* buffer);
int32_t CopyCertSerial(char* buffer);
int32_t Free();

}  // namespace keyseal
