// Alerts: what the user should notice (an order accepted, a fill, a cancel,
// an error, a broker message) is written to the day's notification log at
// once, queued, and shown one after the other in the main window's hint
// line, each with its sound. Also the link-state button, the manual
// re-login, and the two kinds of broker message pushed by the back end.
//
// Plain logic driven by Tick() every 100 ms; the main window binds to it.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/sound.h"

namespace vk::shell {

struct Settings;

enum AlertKind {
  kAlertInformation = 0, kAlertOpening = 1, kAlertClosing = 2, kAlertOrderError = 3, kAlertLinkDown = 4,
  kAlertAccepted = 5, kAlertFill = 6, kAlertCancel = 7,
};

enum class LinkPicture { kConnected, kReconnectingA, kReconnectingB, kNotConnected };

// Client path of the sound file of an alert kind (empty: none).
std::string AlertSoundFile(int kind);
// Host path of the notification log of a customer and trading day:
// ".\RES\<customer>\Notify<date>.txt".
std::string NotificationLogPath(const std::string& customerNo, const std::string& tradingDate);

class AlertCenter {
 public:
  struct Services {
    std::function<int()> linkState;                 // 1 connected, 2 reconnecting, 0 otherwise
    SoundPlayer* sound = nullptr;                   // the player (DefaultSoundPlayer in the client)
    std::function<std::string()> notificationPath;  // the day's log file (host path)
    std::function<void(int& h, int& m, int& s)> clock;  // local time of day
  };
  AlertCenter(const Settings& settings, Services services);

  // Log line now, then queued with the sound of its kind.
  void RaiseAlert(const std::string& text, int kind);
  // "%02d:%02d:%02d-%s\n" appended to the notification log; a log that
  // cannot be opened loses the line.
  void AppendNotification(const std::string& text);

  // The 100 ms timer: link-state picture, then the hint line.
  void Tick();
  const std::string& hintText() const { return hint_; }
  LinkPicture linkPicture() const { return picture_; }
  size_t queued() const { return queue_.size(); }

  // Pushed 15007: field 9 into the log and a "系统信息" box.
  void ShowBrokerMessage(const std::string& record);
  // Pushed 15006: fields 9 kind, 11 customer, 17 text, 20 sub-kind.
  void HandleBrokerNotice(const std::string& record);
  // The link-state button.
  void ManualRelogin();

 private:
  struct Entry {
    std::string text;
    std::string soundFile;
  };
  const Settings& settings_;
  Services services_;
  std::deque<Entry> queue_;
  std::string hint_;
  uint16_t ticks_ = 0;
  LinkPicture picture_ = LinkPicture::kNotConnected;
  bool openingRaised_ = false;
  bool closingRaised_ = false;
};

// The alert center of the running main window (null when none runs). The
// window installs its own when it opens and removes it when it closes.
void SetAlertCenter(AlertCenter* center);
AlertCenter* InstalledAlertCenter();
// Process-wide entry points for every screen: through the installed center;
// without one the line still reaches the notification log and nothing is
// queued (no hint line exists then).
void RaiseAlert(const std::string& text, int kind);
void AppendNotification(const std::string& text);

}  // namespace vk::shell
