// The gold quote the picture programs (ticket_demo, stop_orders_demo) answer
// the quote request with: a 5007 reply, values at their reply fields.
#pragma once

#include <string>

#include "platform/gbk.h"

namespace vk::demo {

inline std::string GoldQuoteReply(const std::string& last, const std::string& change, const std::string& bid,
                                  const std::string& ask) {
  std::string f[29];
  f[1] = "A";
  f[4] = "Y";
  f[5] = "SHFE";
  f[7] = "au2706";
  f[8] = Utf8ToGbk(UTF8_TEXT("沪金2706"));
  f[13] = last;
  f[14] = "1200";
  f[16] = change;
  f[17] = bid;
  f[18] = ask;
  f[19] = "12";
  f[20] = "7";
  f[21] = "528.56";
  f[22] = "432.48";
  std::string r;
  for (int i = 1; i < 29; ++i) r += f[i] + "|";
  return r;
}

}  // namespace vk::demo
