#pragma once

// The light or dark theme the desktop reports, read from its settings portal
// (org.freedesktop.portal.Settings on the session bus): the freedesktop colour scheme, and
// GNOME's GTK theme name for desktops that set no scheme. Read when made and again whenever the
// portal says a setting changed; calls back when the theme it comes to differs from the last.
// Where no portal answers, the theme stays unknown. Main thread only.

#include <QDBusConnection>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/qt/StatusHosts.h"

class QDBusMessage;
class QObject;
class QTimer;

namespace corvane::qt {

class DesktopTheme {
 public:
  DesktopTheme(QDBusConnection connection, std::function<void(PanelTheme)> onChange);
  ~DesktopTheme();
  DesktopTheme(const DesktopTheme&) = delete;
  DesktopTheme& operator=(const DesktopTheme&) = delete;

  [[nodiscard]] PanelTheme theme() const { return current; }

  // The value of a Read reply: the portal wraps it in one variant more than ReadOne does, and
  // older portals in one more still; unwrapped to the value itself.
  [[nodiscard]] static QVariant settingOf(const QDBusMessage& reply);

 private:
  void read();
  void settled();

  QDBusConnection bus;
  std::function<void(PanelTheme)> changed;
  // Reads again once the event loop turns, however many settings changed meanwhile.
  std::unique_ptr<QTimer> rereading;
  // Owns the calls in flight: gone with this object, so that no answer comes back to it.
  std::unique_ptr<QObject> calls;
  int pending = 0;
  bool isReadAgain = false;
  std::optional<std::uint32_t> colorScheme;
  QString gtkThemeName;
  PanelTheme current = PanelTheme::unknown;
};

}  // namespace corvane::qt
