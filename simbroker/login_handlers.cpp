// Login (5001) and logout (5461).
#include <ctime>

#include "platform/clock.h"
#include "platform/gbk.h"
#include "protocol/layouts.h"
#include "platform/secret.h"
#include "simbroker/handlers.h"
#include "simbroker/login_proofs.h"
#include "simbroker/server.h"

namespace vk::sim {
namespace {

// Who made a login, for the binding of a second-factor login: the peer
// address and the client identification text.
std::string ClientOf(const RequestContext& ctx) {
  return ctx.session().peerIp + '\n' + ctx.TrimmedField(LoginRequest::kClientId);
}

// An account with a second factor logs in only with a proof from the
// broker's own verification server behind the password (login_proofs.h), or
// again from the client that made such a login. True when the login may go
// on; otherwise the refusal has been sent.
bool SecondFactorPassed(RequestContext& ctx, const std::string& customerNo) {
  const SecondFactor method = ctx.accounts().GetLoginFactor(customerNo).method;
  if (method == SecondFactor::kNone) return true;
  PasswordField field = SplitPasswordField(ctx.Field(RequestHeader::kSecret));
  WipeSecret(field.password);
  LoginProofs* proofs = ctx.broker().loginProofs();
  auto verdict = proofs ? proofs->Redeem(customerNo, field.proof, SourceFor(method), ClientOf(ctx))
                        : LoginProofs::Verdict::kMissing;
  WipeSecret(field.proof);
  switch (verdict) {
    case LoginProofs::Verdict::kAccepted:
    case LoginProofs::Verdict::kBound:
      return true;
    case LoginProofs::Verdict::kMissing:
      ctx.Refuse(kCodeLoginFailed, method == SecondFactor::kOtp   ? GBK("该客户需要使用动态密码登录！")
                                   : method == SecondFactor::kKey ? GBK("该客户需要使用USB Key登录！")
                                                                  : GBK("该客户需要使用数字证书登录！"));
      return false;
    case LoginProofs::Verdict::kOtherCustomer:
      ctx.Refuse(kCodeLoginFailed, GBK("登录验证不是为该客户做的，请重新验证！"));
      return false;
    case LoginProofs::Verdict::kInvalid:
      break;
  }
  ctx.Refuse(kCodeLoginFailed, GBK("登录验证已失效或已用过，请重新验证！"));
  return false;
}

// Request: header (field 7 customer number, field 8 password), then the
// client identification text, "1", "1".
// Reply: "A|||Y|" and fields 5 to 19 from the account.
// The server has checked the password before this runs (off the event
// loop); a refused password never gets here.
void Login(RequestContext& ctx) {
  std::string customerNo = ctx.TrimmedField(RequestHeader::kCustomerNo);
  auto account = ctx.accounts().Find(customerNo);
  if (!account) {
    ctx.Refuse(kCodeLoginFailed, GBK("客户号或密码错误"));
    return;
  }
  if (!SecondFactorPassed(ctx, customerNo)) return;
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
    std::string channel = ctx.TrimmedField(LoginRequest::kChannel);
    if (channel.size() != 1 || channel[0] < '1' || channel[0] > '4') channel = "1";
    ctx.accounts().RecordLogin(customerNo, ctx.session().peerIp, date, time, channel);
  }
}

// Request: header, then the login duration in seconds (any decimal text).
// Reply: "A|||Y|客户已登出|"; the session gets no more pushes.
void Logout(RequestContext& ctx) {
  // A second-factor login of this client ends here: logging in again needs
  // a new verification.
  if (LoginProofs* proofs = ctx.broker().loginProofs()) proofs->Unbind(ctx.customerNo(), ctx.session().peerIp);
  ctx.ReplyOk({GBK("客户已登出")});
  ctx.MarkLoggedOut();
}

}  // namespace

void RegisterLoginHandlers(SimBroker& broker) {
  auto& reg = broker.handlers();
  if (!reg.Has(kFnLogin)) reg.Register(kFnLogin, Login, false);
  if (!reg.Has(kFnLogout)) reg.Register(kFnLogout, Logout, true);
}

}  // namespace vk::sim
