#include "platform/qt/StatusHosts.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QStringList>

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
  for (const Case c : {Case{StatusHost::gnome, true}, Case{StatusHost::mate, true},
                       Case{StatusHost::xfceIndicator, true}, Case{StatusHost::unknown, true},
                       Case{StatusHost::plasma, false}, Case{StatusHost::xfceSntray, false},
                       Case{StatusHost::waybar, false}, Case{StatusHost::xembed, false}}) {
    SCOPED_TRACE(static_cast<int>(c.host));
    EXPECT_EQ(traitsOf(c.host).drawsLabel, c.drawsLabel);
  }
}

TEST(StatusHosts, ContrastFollowsTheAccessibilityRulesFigures) {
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
    EXPECT_GE(contrastRatio(color, c.panel), 3.0);
  }
}

}  // namespace
}  // namespace corvane::qt
