/*
 * Routes alerts from any screen to the installed AlertCenter. The center writes each line to the
 * customer's daily notification log at once and queues it for the hint line. Tick(), called every
 * 100 ms, shows one queued entry at a time, with a sound or a beep chosen by the Sound setting,
 * and maps the link state to the button picture. Pushed broker records become a box for this
 * customer, opening and closing reminders raised once per center, or plain information alerts.
 * Without an installed center, lines still reach the log through a temporary center built with
 * default services.
 */
#include "client/shell/alerts.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "client/link/link.h"
#include "client/link/message_record.h"
#include "client/link/middleware.h"
#include "client/link/trace_log.h"
#include "client/requests/requests.h"
#include "client/shell/local_files.h"
#include "client/shell/settings.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"

namespace vk::shell {

namespace {
// Set by the main window through SetAlertCenter and read by the free RaiseAlert and
// AppendNotification.
AlertCenter* g_center = nullptr;  // user-interface thread only
}  // namespace

void SetAlertCenter(AlertCenter* center) { g_center = center; }
AlertCenter* InstalledAlertCenter() { return g_center; }

void RaiseAlert(const std::string& text, int kind) {
  if (g_center) {
    g_center->RaiseAlert(text, kind);
  } else {
    // No center means no hint line, so the alert is only logged.
    AppendNotification(text);
  }
}

void AppendNotification(const std::string& text) {
  if (g_center) {
    g_center->AppendNotification(text);
    return;
  }
  static Settings defaults;
  // A throwaway center: its constructor fills the link state, sound, log path and clock with the
  // process-wide defaults, so the line goes to the logged-in customer's log for the current
  // trading date.
  AlertCenter(defaults, {}).AppendNotification(text);
}

std::string AlertSoundFile(int kind) {
  switch (kind) {
    case kAlertInformation: return GBK(".\\res\\信息到达.wav");
    case kAlertOpening:
    // Opening and closing reminders share one sound file.
    case kAlertClosing: return GBK(".\\res\\开收盘提示.wav");
    case kAlertOrderError: return GBK(".\\res\\指令单错误.wav");
    case kAlertLinkDown: return GBK(".\\res\\连接中断.wav");
    case kAlertAccepted: return GBK(".\\res\\报入成功.wav");
    case kAlertFill: return GBK(".\\res\\成交通知.wav");
    case kAlertCancel: return GBK(".\\res\\撤单.wav");
    // Unknown kinds get no file, so under the file setting Tick plays nothing for them.
    default: return {};
  }
}

std::string NotificationLogPath(const std::string& customerNo, const std::string& tradingDate) {
  // The customer number names a folder: refuse anything that could step out.
  if (customerNo.empty() || customerNo.find_first_of("\\/.") != std::string::npos) return {};
  if (!IsTradingDateText(tradingDate)) return {};
  return ResolvePath(".\\RES\\" + customerNo + "\\Notify" + tradingDate + ".txt");
}

AlertCenter::AlertCenter(const Settings& settings, Services services)
    : settings_(settings), services_(std::move(services)) {
  // Each service left empty is filled with the client's default, so a center built from {} is
  // fully usable.
  if (!services_.linkState) services_.linkState = GetLinkState;
  if (!services_.sound) services_.sound = &DefaultSoundPlayer();
  if (!services_.notificationPath) {
    // Evaluated on every append, so a change of login or trading date sends later lines to the new
    // file.
    services_.notificationPath = [] { return NotificationLogPath(GetLoginValues().customerNo, GetTradingDate()); };
  }
  if (!services_.clock) {
    services_.clock = [](int& h, int& m, int& s) {
      const std::tm tm = LocalNow();
      h = tm.tm_hour;
      m = tm.tm_min;
      s = tm.tm_sec;
    };
  }
}

void AlertCenter::AppendNotification(const std::string& text) {
  std::string path = services_.notificationPath();
  // An unacceptable customer number or date yields an empty path, and the line is dropped.
  if (path.empty()) return;
  MakeParentDirs(path);
  // The log holds the customer's notices: the owner's alone.
  int fd = OpenPrivateAppend(path);
  if (fd < 0) return;
  int h = 0, m = 0, s = 0;
  services_.clock(h, m, s);
  char stamp[16];
  // The % 100 bounds each part to two digits, so the stamp is at most nine characters and fits the
  // 16-byte buffer.
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d-", h % 100, m % 100, s % 100);
  const std::string line = stamp + text + "\n";
  (void)!write(fd, line.data(), line.size());  // one write: lines of two writers never mix
  close(fd);
}

void AlertCenter::RaiseAlert(const std::string& text, int kind) {
  AppendNotification(text);
  // The sound file is chosen now; Tick decides later whether it plays.
  queue_.push_back({text, AlertSoundFile(kind)});
}

void AlertCenter::Tick() {
  switch (services_.linkState()) {
    case 1: picture_ = LinkPicture::kConnected; break;
    case 2:
      // While reconnecting, each tick flips between the two pictures.
      picture_ = picture_ == LinkPicture::kReconnectingA ? LinkPicture::kReconnectingB : LinkPicture::kReconnectingA;
      break;
    default: picture_ = LinkPicture::kNotConnected; break;
  }
  // ticks_ counts 100 ms ticks since the hint last changed.
  ++ticks_;
  if (!queue_.empty()) {
    // With ClearHintMinTime at 200, each entry replaces the hint on the second tick after the
    // previous one. The first entry also waits two ticks, because ticks_ starts at 0 and is
    // increased before the test.
    if (ticks_ >= settings_.ClearHintMinTime / 100) {
      Entry e = std::move(queue_.front());
      queue_.pop_front();
      hint_ = e.text;
      // Sound 2 plays the kind's file. Sound 1 beeps at 1000 Hz for 200 ms for every entry, even
      // one with no file. Any other value is silent.
      if (settings_.Sound == 2) {
        if (!e.soundFile.empty()) {
          std::string path = ResolvePath(e.soundFile);
          if (!path.empty()) services_.sound->PlayFile(path);
        }
      } else if (settings_.Sound == 1) {
        services_.sound->Beep(1000, 200);
      }
      ticks_ = 0;
    }
  } else if (ticks_ >= settings_.ClearHintMaxTime / 100) {
    hint_.clear();
    ticks_ = 0;
  }
}

void AlertCenter::ShowBrokerMessage(const std::string& record) {
  std::string text = GetField(record, 9);
  AppendNotification(text);
  GetPrompts().Message(text, GBK("系统信息"));
}

void AlertCenter::HandleBrokerNotice(const std::string& record) {
  std::string kind = GetTrimmedField(record, 9);
  std::string customer = GetTrimmedField(record, 11);
  std::string text = GetField(record, 17);
  std::string subKind = GetTrimmedField(record, 20);
  // Kind 0 with a customer number is a personal message: a box for the logged-in customer, nothing
  // at all for anyone else. Kind 0 without a customer number falls through to an information
  // alert.
  if (kind == "0" && !customer.empty()) {
    if (customer != GetLoginValues().customerNo) return;  // a message for another customer
    AppendNotification(text);
    GetPrompts().Message(text, GBK("系统信息"));
    return;
  }
  int alertKind = kAlertInformation;
  if (kind == "2") {
    // Sub-kinds 2 (opening) and 5 (closing) get their reminder sound only the first time per
    // center; repeats become plain information alerts.
    if (subKind == "2" && !openingRaised_) {
      alertKind = kAlertOpening;
      openingRaised_ = true;
    } else if (subKind == "5" && !closingRaised_) {
      alertKind = kAlertClosing;
      closingRaised_ = true;
    }
  }
  RaiseAlert(text, alertKind);
}

void AlertCenter::ManualRelogin() {
  int state = services_.linkState();
  // Only a link that is neither connected (1) nor reconnecting (2) sends a login request.
  if (state == 1) {
    GetPrompts().Message(GBK("现在未断线！"), GBK("系统信息"));
    return;
  }
  if (state == 2) {
    GetPrompts().Message(GBK("正在重连！"), GBK("系统信息"));
    return;
  }
  LoginInfo info;
  std::string message;
  if (RequestLogin(GetLoginValues().clientIdText, info, message)) {
    LogStepOutcome(GBK("客户登录"), kFnLogin, true);
    return;
  }
  LogStepOutcome(GBK("客户登录"), kFnLogin, false, message);
  GetPrompts().Message(message, GBK("系统信息"));
  // A failed re-login closes the middleware connection after the user has seen the message.
  Middleware().close(0);
}

}  // namespace vk::shell
