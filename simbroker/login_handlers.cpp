// Login (5001) and logout (5461).
#include <ctime>

#include "platform/clock.h"
#include "platform/gbk.h"
#include "simbroker/handlers.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

// Request: header (field 7 customer number, field 8 password), then the
// client identification text, "1", "1".
// Reply: "A|||Y|" and fields 5 to 19 from the account.
// The server has checked the password before this runs (off the event
// loop); a refused password never gets here.
void Login(RequestContext& ctx) {
  std::string customerNo = ctx.TrimmedField(7);
  auto account = ctx.accounts().Find(customerNo);
  if (!account) {
    ctx.Refuse(kCodeLoginFailed, GBK("客户号或密码错误"));
    return;
  }
  const Account& a = *account;
  // Once the customer has confirmed the last statement it is not shown again.
  std::string settlementDone = a.settlementDone;
  if (settlementDone != "1" && ctx.trading().StatementConfirmed(customerNo)) settlementDone = "1";
  ctx.ReplyOk({WireText(a.customerName), WireText(a.riskDegree), WireText(a.field7), WireText(a.stateCode),
               WireText(a.tradingDate), WireText(a.lastLoginIp), WireText(a.lastLoginDate),
               WireText(a.lastLoginTime), WireText(a.lastLoginChannel), WireText(a.settlementMode),
               WireText(settlementDone), WireText(a.noticeFlag), WireText(a.limitsText),
               WireText(a.rightsText), WireText(a.backOfficeVersion)});
  ctx.MarkLoggedIn(customerNo);
  if (a.trackLogins) {
    std::tm tm = LocalNow();
    char date[16], time[16];
    std::strftime(date, sizeof date, "%Y%m%d", &tm);
    std::strftime(time, sizeof time, "%H:%M:%S", &tm);
    // Field 10 of the request names the channel the client logs in through.
    std::string channel = ctx.TrimmedField(10);
    if (channel.size() != 1 || channel[0] < '1' || channel[0] > '4') channel = "1";
    ctx.accounts().RecordLogin(customerNo, ctx.session().peerIp, date, time, channel);
  }
}

// Request: header, then the login duration in seconds (any decimal text).
// Reply: "A|||Y|客户已登出|"; the session gets no more pushes.
void Logout(RequestContext& ctx) {
  ctx.ReplyOk({GBK("客户已登出")});
  ctx.MarkLoggedOut();
}

}  // namespace

void RegisterLoginHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(5001)) reg.Register(5001, Login, false);
  if (!reg.Has(5461)) reg.Register(5461, Logout, true);
}

}  // namespace vk::sim
