/*
 * Tests the pure functions that decide how the status icon looks. hostOfProgram and hostOfPrograms
 * classify panel processes by their command lines. traitsOf tells whether a host draws the label.
 * themeOfSettings turns a colour-scheme value or a GTK theme name into a PanelTheme. panelColorOf,
 * contrastRatio, colorOnPanel, tintOnPanel and iconColorOf then pick an icon colour with at least
 * 3:1 contrast against the panel. The later cases chain these together: the host and theme give a
 * panel colour, and the icon colour is then measured against that panel.
 */
#include "platform/qt/StatusHosts.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::qt {
namespace {

using namespace std::string_view_literals;

struct ProgramCase {
  std::string_view commandLine;
  StatusHost host;
};

TEST(StatusHosts, ProgramsAreKnownByTheirFileName) {
  // NULs separate arguments. A space ends the program name too, as in the gnome-shell case. The
  // xfce4 panel wrapper counts as xfceSntray because its argument is libsntray.so. A known name
  // passed as an argument to another program, as with python3, does not count.
  const ProgramCase cases[] = {
      {"/usr/bin/plasmashell\0--no-respawn"sv, StatusHost::plasma},
      {"kded5"sv, StatusHost::plasma},
      {"/usr/bin/waybar\0-c\0/tmp/config"sv, StatusHost::waybar},
      {"/usr/bin/gnome-shell --wayland"sv, StatusHost::gnome},
      {"/usr/libexec/ayatana-indicator-application/ayatana-indicator-application-service"sv,
       StatusHost::xfceIndicator},
      {"mate-panel"sv, StatusHost::mate},
      {"/usr/libexec/mate-panel/notification-area-applet"sv, StatusHost::mate},
      {"xfce4-panel\0--disable-wm-check"sv, StatusHost::xfceSntray},
      {"/usr/lib/x86_64-linux-gnu/xfce4/panel/wrapper-2.0\0/usr/lib/libsntray.so"sv,
       StatusHost::xfceSntray},
      // A name inside another word or an argument is not the program.
      {"/usr/bin/not-waybar"sv, StatusHost::unknown},
      {"/usr/bin/python3\0plasmashell"sv, StatusHost::unknown},
      {""sv, StatusHost::unknown},
  };
  for (const ProgramCase& c : cases) {
    // The NULs between arguments are part of the command line.
    const QString commandLine =
        QString::fromLatin1(c.commandLine.data(), static_cast<qsizetype>(c.commandLine.size()));
    SCOPED_TRACE(std::string(c.commandLine));
    EXPECT_EQ(hostOfProgram(commandLine), c.host);
  }
}

TEST(StatusHosts, AHostThatDrawsTheLabelWinsOverOneThatDoesNot) {
  struct Case {
    QStringList programs;
    StatusHost host;
  };
  // Order does not decide the result: waybar listed before gnome-shell still gives gnome, the host
  // that draws the label. An unrecognised program is passed over in favour of a known one. An
  // empty list gives unknown.
  const Case cases[] = {
      {{QStringLiteral("kded5"), QStringLiteral("/usr/bin/plasmashell")}, StatusHost::plasma},
      {{QStringLiteral("waybar"), QStringLiteral("gnome-shell")}, StatusHost::gnome},
      {{QStringLiteral("/usr/bin/python3"), QStringLiteral("waybar")}, StatusHost::waybar},
      {{QStringLiteral("/usr/bin/python3")}, StatusHost::unknown},
      {{}, StatusHost::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programs.join(QLatin1Char(',')).toStdString());
    EXPECT_EQ(hostOfPrograms(c.programs), c.host);
  }
}

TEST(StatusHosts, WhatEachHostDraws) {
  struct Case {
    StatusHost host;
    bool drawsLabel;
  };
  // An unknown host is treated as drawing the label; the four named bar and panel hosts plus
  // xembed are treated as not drawing it.
  for (const Case c : {Case{StatusHost::gnome, true}, Case{StatusHost::mate, true},
                       Case{StatusHost::xfceIndicator, true}, Case{StatusHost::unknown, true},
                       Case{StatusHost::plasma, false}, Case{StatusHost::xfceSntray, false},
                       Case{StatusHost::waybar, false}, Case{StatusHost::xembed, false}}) {
    SCOPED_TRACE(static_cast<int>(c.host));
    EXPECT_EQ(traitsOf(c.host).drawsLabel, c.drawsLabel);
  }
}

TEST(StatusHosts, ContrastFollowsTheAccessibilityRulesFigures) {
  // The ratio is the same in either order. Black against white gives 21. Mid grey #777777 on white
  // comes to about 4.48. A colour against itself gives 1.
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
  EXPECT_NEAR(contrastRatio(QColor(0x22, 0x22, 0x22), QColor(0x22, 0x22, 0x22)), 1.0, 1e-9);
}

TEST(StatusHosts, AColourThatWouldVanishOnThePanelGivesWayToWhiteOrBlack) {
  struct Case {
    QColor preferred;
    QColor panel;
    QColor expected;
  };
  const QColor orange(255, 159, 10);
  // Black on the dark grey #232323, or on black, turns white. White on the light #f6f5f4 turns
  // black. Black on Breeze's light panel and orange on a dark panel are kept. #303030 on #222222
  // is too close in contrast and turns white.
  const Case cases[] = {
      {Qt::black, QColor(0x23, 0x23, 0x23), Qt::white},
      {Qt::black, QColor(0, 0, 0), Qt::white},
      {Qt::white, QColor(0xf6, 0xf5, 0xf4), Qt::black},
      {Qt::black, QColor(0xef, 0xf0, 0xf1), Qt::black},
      {orange, QColor(0x22, 0x22, 0x22), orange},
      {QColor(0x30, 0x30, 0x30), QColor(0x22, 0x22, 0x22), Qt::white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred.name().toStdString() + " on " + c.panel.name().toStdString());
    const QColor color = colorOnPanel(c.preferred, c.panel);
    EXPECT_EQ(color.rgb(), c.expected.rgb());
    // Whatever colour is chosen, the result must reach at least 3:1 against its panel.
    EXPECT_GE(contrastRatio(color, c.panel), 3.0);
  }
}

TEST(StatusHosts, TheThemeComesFromTheColourSchemeElseTheGtkThemesName) {
  struct Case {
    std::optional<std::uint32_t> colorScheme;
    const char* gtkTheme;
    PanelTheme theme;
  };
  // A colour scheme of 1 gives dark and 2 gives light, even when the GTK name says -dark. A scheme
  // of 0 falls back to the GTK name, where a _Dark or -dark suffix means dark. An unlisted value
  // such as 7, or no usable name, gives unknown.
  const Case cases[] = {
      {1U, "", PanelTheme::dark},
      {2U, "Adwaita-dark", PanelTheme::light},
      {0U, "Adwaita-dark", PanelTheme::dark},
      {std::nullopt, "Arc_Dark", PanelTheme::dark},
      {std::nullopt, "Adwaita", PanelTheme::unknown},
      // "darker" or "Darkroom" are not dark variants.
      {std::nullopt, "Darkroom", PanelTheme::unknown},
      {7U, "", PanelTheme::unknown},
      {std::nullopt, "", PanelTheme::unknown},
  };
  for (const Case& c : cases) {
    // The 99 only labels the trace when no colour scheme is given; it is never passed on.
    SCOPED_TRACE(std::to_string(c.colorScheme.value_or(99)) + " " + c.gtkTheme);
    EXPECT_EQ(themeOfSettings(c.colorScheme, QString::fromLatin1(c.gtkTheme)), c.theme);
  }
}

// Host × theme → the panel behind the icon, and the icon's colour there for an application whose
// own palette is light (black text) or dark (white text): a palette that does not follow the
// desktop gives way where the panel is known.
TEST(StatusHosts, TheIconColourFollowsTheHostAndTheThemeItReports) {
  struct Case {
    StatusHost host;
    PanelTheme theme;
    std::optional<QColor> panel;
    // The colour expected when the application's palette has black text (onLightPalette) or white
    // text (onDarkPalette).
    QColor onLightPalette;
    QColor onDarkPalette;
  };
  const QColor black(0, 0, 0);
  const QColor white(255, 255, 255);
  const QColor gnomeBar(0x23, 0x23, 0x23);
  const QColor waybarBar(0x22, 0x22, 0x22);
  const QColor breeze(0xef, 0xf0, 0xf1);
  const QColor breezeDark(0x2a, 0x2e, 0x32);
  const QColor adwaita(0xf6, 0xf5, 0xf4);
  const QColor adwaitaDark(0x35, 0x35, 0x35);
  // Wherever a panel colour is known, both palettes give the same colour chosen for that panel.
  // Only where the panel is unknown does the palette's own text colour remain: black for the light
  // palette, white for the dark one.
  const Case cases[] = {
      // GNOME's top bar and waybar's are dark whatever the desktop's theme.
      {StatusHost::gnome, PanelTheme::unknown, gnomeBar, white, white},
      {StatusHost::gnome, PanelTheme::light, gnomeBar, white, white},
      {StatusHost::gnome, PanelTheme::dark, gnomeBar, white, white},
      {StatusHost::waybar, PanelTheme::light, waybarBar, white, white},
      {StatusHost::waybar, PanelTheme::dark, waybarBar, white, white},
      // Plasma's panel follows its colour scheme.
      {StatusHost::plasma, PanelTheme::light, breeze, black, black},
      {StatusHost::plasma, PanelTheme::dark, breezeDark, white, white},
      {StatusHost::plasma, PanelTheme::unknown, std::nullopt, black, white},
      // GTK panels follow the GTK theme.
      {StatusHost::mate, PanelTheme::light, adwaita, black, black},
      {StatusHost::mate, PanelTheme::dark, adwaitaDark, white, white},
      {StatusHost::xfceIndicator, PanelTheme::dark, adwaitaDark, white, white},
      {StatusHost::xfceSntray, PanelTheme::light, adwaita, black, black},
      {StatusHost::xfceSntray, PanelTheme::unknown, std::nullopt, black, white},
      {StatusHost::xembed, PanelTheme::dark, adwaitaDark, white, white},
      {StatusHost::unknown, PanelTheme::light, adwaita, black, black},
      {StatusHost::unknown, PanelTheme::unknown, std::nullopt, black, white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.host)) + " in theme " +
                 std::to_string(static_cast<int>(c.theme)));
    const std::optional<QColor> panel = panelColorOf(c.host, c.theme);
    ASSERT_EQ(panel.has_value(), c.panel.has_value());
    if (panel) {
      EXPECT_EQ(panel->rgb(), c.panel->rgb());
    }
    // The arguments are the host, the theme, no tint, and the palette's text and background
    // colours. The first call uses black text on Adwaita light; the second uses white text on
    // Adwaita dark.
    EXPECT_EQ(iconColorOf(c.host, c.theme, std::nullopt, black, adwaita).rgb(),
              c.onLightPalette.rgb());
    EXPECT_EQ(iconColorOf(c.host, c.theme, std::nullopt, white, adwaitaDark).rgb(),
              c.onDarkPalette.rgb());
  }
}

// Each orange (the palette's light and dark ones) on each panel, light and dark: the hue stays,
// the contrast reaches 3:1, and a tint that already stands out is kept as it is.
TEST(StatusHosts, ATintStandsOutFromThePanelBehindItAndKeepsItsHue) {
  const QColor darkPaletteOrange(255, 159, 10);
  const QColor lightPaletteOrange(201, 94, 0);
  // The panels include black, several light and dark greys, and mid grey #808080, where lightness
  // has the least room to move in either direction.
  const QColor panels[] = {
      QColor(0x23, 0x23, 0x23), QColor(0, 0, 0),          QColor(0x22, 0x22, 0x22),
      QColor(0xef, 0xf0, 0xf1), QColor(0xf6, 0xf5, 0xf4), QColor(0xdc, 0xda, 0xd5),
      QColor(0x2a, 0x2e, 0x32), QColor(0x35, 0x35, 0x35), QColor(0x80, 0x80, 0x80)};
  for (const QColor& orange : {darkPaletteOrange, lightPaletteOrange}) {
    for (const QColor& panel : panels) {
      SCOPED_TRACE(orange.name().toStdString() + " on " + panel.name().toStdString());
      const QColor tint = tintOnPanel(orange, panel);
      EXPECT_GE(contrastRatio(tint, panel), 3.0);
      // The hue must stay within 0.02 on Qt's 0 to 1 scale and the saturation must stay above 0.5,
      // so the tint reaches its contrast by changing lightness, not by turning grey or changing
      // colour.
      EXPECT_NEAR(tint.hslHueF(), orange.hslHueF(), 0.02);
      EXPECT_GT(tint.hslSaturationF(), 0.5);
      if (contrastRatio(orange, panel) >= 3.0) {
        EXPECT_EQ(tint.rgb(), orange.rgb());
      }
    }
  }
  // The dark palette's orange on Breeze's light panel stood out 1.8:1 only.
  EXPECT_LT(contrastRatio(darkPaletteOrange, QColor(0xef, 0xf0, 0xf1)), 2.0);
  // The tint wins over the palette's text, even where the panel is unknown: it stands out from
  // the application's own background.
  EXPECT_GE(contrastRatio(iconColorOf(StatusHost::plasma, PanelTheme::light, darkPaletteOrange,
                                      Qt::white, QColor(0x2a, 0x2e, 0x32)),
                          QColor(0xef, 0xf0, 0xf1)),
            3.0);
  // With the theme unknown, the contrast is measured against the palette background passed in,
  // Adwaita's light grey.
  EXPECT_GE(contrastRatio(iconColorOf(StatusHost::xfceSntray, PanelTheme::unknown,
                                      darkPaletteOrange, Qt::black, QColor(0xf6, 0xf5, 0xf4)),
                          QColor(0xf6, 0xf5, 0xf4)),
            3.0);
}

}  // namespace
}  // namespace corvane::qt
