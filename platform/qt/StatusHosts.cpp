#include "platform/qt/StatusHosts.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace corvane::qt {

namespace {

constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
constexpr char kHostServicePrefix[] = "org.kde.StatusNotifierHost-";
// More than any host's command line that tells what it is.
constexpr qint64 kLongestCommandLine = 4096;

struct KnownProgram {
  // The program's file name, without its folder.
  std::string_view name;
  StatusHost host;
};

// The programs that own the watcher or a host name on each desktop: Plasma's shell and its
// daemon (whose module is Plasma's watcher), waybar, GNOME Shell with its AppIndicator extension,
// the Ayatana service behind xfce's indicator plugin, mate-panel and its Notification Area
// applet, and xfce's panel or its plugin wrapper, which hold the sntray plugin's watcher.
constexpr std::array kKnownPrograms{
    KnownProgram{"plasmashell", StatusHost::plasma},
    KnownProgram{"kded5", StatusHost::plasma},
    KnownProgram{"kded6", StatusHost::plasma},
    KnownProgram{"waybar", StatusHost::waybar},
    KnownProgram{"gnome-shell", StatusHost::gnome},
    KnownProgram{"ayatana-indicator-application-service", StatusHost::xfceIndicator},
    KnownProgram{"mate-panel", StatusHost::mate},
    KnownProgram{"notification-area-applet", StatusHost::mate},
    KnownProgram{"xfce4-panel", StatusHost::xfceSntray},
    KnownProgram{"wrapper-2.0", StatusHost::xfceSntray},
};

}  // namespace

StatusHostTraits traitsOf(StatusHost host) {
  switch (host) {
    case StatusHost::gnome:
      // The top bar is dark whatever the theme: #232323 on X11, #000000 on Wayland, measured.
      return {true, QColor(0x23, 0x23, 0x23), true};
    case StatusHost::waybar:
      // waybar's own style sheet, measured; a user's may differ, and most keep a dark bar.
      return {false, QColor(0x22, 0x22, 0x22), false};
    // Their panels follow the desktop's theme, as the application's palette does.
    case StatusHost::plasma:
      return {false, std::nullopt, true};
    case StatusHost::xfceSntray:
    case StatusHost::xembed:
      return {false, std::nullopt, false};
    case StatusHost::mate:
    case StatusHost::xfceIndicator:
    case StatusHost::unknown:
      break;
  }
  return {true, std::nullopt, false};
}

PanelTheme themeOfSettings(std::optional<std::uint32_t> colorScheme, const QString& gtkThemeName) {
  if (colorScheme == 1U) {
    return PanelTheme::dark;
  }
  if (colorScheme == 2U) {
    return PanelTheme::light;
  }
  if (gtkThemeName.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive) ||
      gtkThemeName.endsWith(QLatin1String("_dark"), Qt::CaseInsensitive)) {
    return PanelTheme::dark;
  }
  return PanelTheme::unknown;
}

std::optional<QColor> panelColorOf(StatusHost host, PanelTheme theme) {
  if (const std::optional<QColor> own = traitsOf(host).panelColor) {
    return own;
  }
  switch (theme) {
    case PanelTheme::unknown:
      return std::nullopt;
    case PanelTheme::light:
      // Breeze's window colour on Plasma, measured on its panel; GTK's Adwaita elsewhere, as
      // measured on MATE's and xfce's panels.
      return host == StatusHost::plasma ? QColor(0xef, 0xf0, 0xf1) : QColor(0xf6, 0xf5, 0xf4);
    case PanelTheme::dark:
      // Breeze Dark's window colour; Adwaita-dark's.
      return host == StatusHost::plasma ? QColor(0x2a, 0x2e, 0x32) : QColor(0x35, 0x35, 0x35);
  }
  return std::nullopt;
}

namespace {

// The least contrast for graphics that must be seen.
constexpr double kLeastContrast = 3.0;

double linear(double component) {
  return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
  const QColor rgb = color.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double first = luminance(a) + 0.05;
  const double second = luminance(b) + 0.05;
  return std::max(first, second) / std::min(first, second);
}

QColor colorOnPanel(const QColor& preferred, const QColor& panel) {
  if (contrastRatio(preferred, panel) >= kLeastContrast) {
    return preferred;
  }
  const QColor white(255, 255, 255);
  const QColor black(0, 0, 0);
  return contrastRatio(white, panel) >= contrastRatio(black, panel) ? white : black;
}

QColor tintOnPanel(const QColor& tint, const QColor& panel) {
  if (contrastRatio(tint, panel) >= kLeastContrast) {
    return tint;
  }
  const bool isDarkened =
      contrastRatio(QColor(0, 0, 0), panel) >= contrastRatio(QColor(255, 255, 255), panel);
  const QColor hsl = tint.toHsl();
  const double hue = hsl.hslHueF();
  const double saturation = hsl.hslSaturationF();
  double lightness = hsl.lightnessF();
  // A hundredth of lightness a step: black or white at the end stand out from any panel at
  // least 4.5:1.
  QColor shade = tint;
  while (contrastRatio(shade, panel) < kLeastContrast) {
    lightness = isDarkened ? std::max(0.0, lightness - 0.01) : std::min(1.0, lightness + 0.01);
    shade = QColor::fromHslF(static_cast<float>(hue), static_cast<float>(saturation),
                             static_cast<float>(lightness), tint.alphaF());
    if (lightness <= 0.0 || lightness >= 1.0) {
      break;
    }
  }
  return shade.toRgb();
}

QColor iconColorOf(StatusHost host, PanelTheme theme, const std::optional<QColor>& tint,
                   const QColor& text, const QColor& window) {
  const std::optional<QColor> panel = panelColorOf(host, theme);
  if (tint) {
    return tintOnPanel(*tint, panel.value_or(window));
  }
  return panel ? colorOnPanel(text, *panel) : text;
}

StatusHost hostOfProgram(const QString& commandLine) {
  const QString program =
      commandLine.section(QLatin1Char('\0'), 0, 0).section(QLatin1Char(' '), 0, 0);
  const QString name = program.section(QLatin1Char('/'), -1);
  for (const KnownProgram& known : kKnownPrograms) {
    if (name == QLatin1String(known.name.data(), static_cast<qsizetype>(known.name.size()))) {
      return known.host;
    }
  }
  return StatusHost::unknown;
}

StatusHost hostOfPrograms(const QStringList& commandLines) {
  StatusHost labelless = StatusHost::unknown;
  for (const QString& commandLine : commandLines) {
    const StatusHost host = hostOfProgram(commandLine);
    if (host == StatusHost::unknown) {
      continue;
    }
    if (traitsOf(host).drawsLabel) {
      return host;
    }
    labelless = host;
  }
  return labelless;
}

QString procCommandLine(std::uint32_t pid) {
  QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QString::fromLocal8Bit(file.read(kLongestCommandLine));
}

QStringList statusHostPrograms(const QDBusConnection& bus, const CommandLineReader& commandLineOf) {
  QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
  if (daemon == nullptr) {
    return {};
  }
  const QDBusReply<QStringList> names = daemon->registeredServiceNames();
  if (!names.isValid()) {
    return {};
  }
  QStringList programs;
  for (const QString& name : names.value()) {
    if (name != QLatin1String(kWatcherService) &&
        !name.startsWith(QLatin1String(kHostServicePrefix))) {
      continue;
    }
    const QDBusReply<uint> pid = daemon->servicePid(name);
    if (pid.isValid()) {
      programs.append(commandLineOf(pid.value()));
    }
  }
  return programs;
}

}  // namespace corvane::qt
