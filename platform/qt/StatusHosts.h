#pragma once

// Which panel hosts the status item, known by the programs that own the StatusNotifierWatcher
// and the StatusNotifierHost names on the session bus, and what that panel does with an item:
// whether it draws the item's label, whether it recolours symbolic icons, and the colour of the
// panel behind the icon where it is known, for the light or dark theme the desktop reports.
// Decided from what the host is and what the desktop says, never from a guess at its pixels.
// Main thread only.

#include <QColor>
#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvane::qt {

enum class StatusHost : std::uint8_t {
  unknown,
  gnome,
  plasma,
  mate,
  xfceIndicator,
  xfceSntray,
  waybar,
  // Qt's XEmbed tray icon, in whichever tray: none draws a label.
  xembed,
};

struct StatusHostTraits {
  // The host draws the item's label beside its icon.
  bool drawsLabel;
  // The colour of the panel behind the icon, where every setup of that host has the same.
  std::optional<QColor> panelColor;
  // The host draws an icon file whose name ends in "-symbolic" in its panel's own foreground
  // colour (GNOME's extension, through the shell's icon loader; Plasma, for the paths of class
  // ColorScheme-Text).
  bool recoloursSymbolicIcons;
};

// Unknown hosts are taken to draw the label, as the protocol asks, with the panel colour unknown.
[[nodiscard]] StatusHostTraits traitsOf(StatusHost host);

// The look the desktop reports for its panels and windows; unknown where it reports none.
enum class PanelTheme : std::uint8_t { unknown, light, dark };

// The theme from what the desktop's settings say: the freedesktop colour scheme (1 prefers dark,
// 2 prefers light, anything else no preference), else a GTK theme whose name ends in "-dark" (or
// "_dark"), as dark themes are named; unknown otherwise.
[[nodiscard]] PanelTheme themeOfSettings(std::optional<std::uint32_t> colorScheme,
                                         const QString& gtkThemeName);

// The panel behind the icon on `host` in `theme`: the host's own where it keeps one whatever the
// theme; else, in a reported theme, that theme's panel on that host; none where neither is known.
[[nodiscard]] std::optional<QColor> panelColorOf(StatusHost host, PanelTheme theme);

// The contrast of two colours as the web's accessibility rules count it, 1 to 21: their relative
// luminances, each plus 0.05, the lighter over the darker. Alpha is not counted.
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);
// `preferred` where it stands out from `panel` at least 3:1, the least for graphics that must be
// seen; else white or black, whichever stands out more.
[[nodiscard]] QColor colorOnPanel(const QColor& preferred, const QColor& panel);
// `tint` where it stands out from `panel` at least 3:1; else the same hue made darker on a light
// panel or lighter on a dark one, just far enough that it does: an orange that warns stays orange.
[[nodiscard]] QColor tintOnPanel(const QColor& tint, const QColor& panel);

// The colour of the status item's icon on `host` in `theme`, from the application palette's
// `text` and `window` colours: `tint`, where the state has one, made to stand out from the panel
// (where that is unknown, from `window`, the background the tint was chosen for); else `text`
// where it stands out from the known panel, else white or black; `text` where no panel is known.
[[nodiscard]] QColor iconColorOf(StatusHost host, PanelTheme theme,
                                 const std::optional<QColor>& tint, const QColor& text,
                                 const QColor& window);

// The host a program is, from its command line (arguments separated by NUL or space).
[[nodiscard]] StatusHost hostOfProgram(const QString& commandLine);

// The host behind the command lines of the programs that own the watcher and the host names: one
// that draws the label where any does, since an icon with digits there would push the state's
// symbol out for nothing; else the one that draws none; else unknown.
[[nodiscard]] StatusHost hostOfPrograms(const QStringList& commandLines);

// The command line of process `pid`, or empty where it cannot be read.
using CommandLineReader = std::function<QString(std::uint32_t pid)>;
// Reads /proc/PID/cmdline, at most a few kilobytes.
[[nodiscard]] QString procCommandLine(std::uint32_t pid);

// Asks the bus daemon who owns org.kde.StatusNotifierWatcher and every
// org.kde.StatusNotifierHost-* name, and reads their command lines. Only the daemon is asked, and
// it always answers; empty where the bus is not connected.
[[nodiscard]] QStringList statusHostPrograms(const QDBusConnection& bus,
                                             const CommandLineReader& commandLineOf);

}  // namespace corvane::qt
