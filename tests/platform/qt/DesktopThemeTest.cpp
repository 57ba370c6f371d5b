// The theme the desktop reports through its settings portal, read from a portal of the test's own.

#include "platform/qt/DesktopTheme.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusVariant>

#include <vector>

#include "tests/platform/qt/FakeSettingsPortal.h"
#include "tests/support/DesktopBus.h"

namespace corvane::qt {
namespace {

using testing::FakeSettingsPortal;
using testing::processEventsUntil;

// Keys the theme reads: the scheme, where 1 gives dark and 2 gives light in the tests, and the GTK
// theme name consulted when the scheme is 0.
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kGtkTheme = QStringLiteral("gtk-theme");

// Two connections on one private bus: the portal side serves the fake portal, and the app side is
// the only one the theme under test uses.
class DesktopThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    portalSide = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("portal")));
    appSide = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("app")));
    portal = std::make_unique<FakeSettingsPortal>(*portalSide);
  }
  // The theme and portal go before their connections, and the named connections are dropped so the
  // next test can reuse the names.
  void TearDown() override {
    theme.reset();
    portal.reset();
    portalSide.reset();
    appSide.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("app"));
  }

  // Every answer to a call the theme made before now, from `service`, has reached it: one more
  // call there comes back after them.
  void settle(const QString& service) {
    // The bus daemon serves its object at its own path; any other peer is pinged at the root.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        service,
        service == QLatin1String("org.freedesktop.DBus") ? QStringLiteral("/org/freedesktop/DBus")
                                                         : QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    (void)testing::callAndWait(*appSide, ping);
  }

  // Each theme the callback is told is appended, so `changes` records every notification in order.
  void makeTheme() {
    theme = std::make_unique<DesktopTheme>(*appSide,
                                           [this](PanelTheme told) { changes.push_back(told); });
  }

  testing::PrivateBus bus{testing::PrivateBus::Activation::none};
  std::unique_ptr<QDBusConnection> portalSide;
  std::unique_ptr<QDBusConnection> appSide;
  std::unique_ptr<FakeSettingsPortal> portal;
  std::unique_ptr<DesktopTheme> theme;
  std::vector<PanelTheme> changes;
};

TEST_F(DesktopThemeTest, FollowsTheColourSchemeThePortalReportsAndItsChanges) {
  // Preset before start, so the theme's first Read finds 1 without any signal having been sent.
  portal->preset(kAppearance, kColorScheme, QVariant::fromValue(1U));
  ASSERT_TRUE(portal->start());
  makeTheme();
  // Reads are answered asynchronously, so the test spins the event loop until the reply lands.
  ASSERT_TRUE(processEventsUntil([&] { return theme->theme() == PanelTheme::dark; }));
  EXPECT_EQ(changes, std::vector<PanelTheme>{PanelTheme::dark});

  portal->set(kAppearance, kColorScheme, QVariant::fromValue(2U));
  ASSERT_TRUE(processEventsUntil([&] { return theme->theme() == PanelTheme::light; }));
  // No preference: the GTK theme's name tells.
  portal->preset(kInterface, kGtkTheme, QStringLiteral("Adwaita-dark"));
  portal->set(kAppearance, kColorScheme, QVariant::fromValue(0U));
  ASSERT_TRUE(processEventsUntil([&] { return theme->theme() == PanelTheme::dark; }));
  EXPECT_EQ(changes,
            (std::vector<PanelTheme>{PanelTheme::dark, PanelTheme::light, PanelTheme::dark}));

  // A setting of another kind than the scheme's says nothing; an unchanged theme tells no one.
  const int readsBefore = portal->reads;
  // A string where a uint is expected; the signal still sets off two reads, so the test waits for
  // both and then settles their answers before checking that nothing changed.
  portal->set(kAppearance, kColorScheme, QStringLiteral("dark"));
  ASSERT_TRUE(processEventsUntil([&] { return portal->reads >= readsBefore + 2; }));
  settle(QString::fromLatin1(FakeSettingsPortal::kService));
  EXPECT_EQ(theme->theme(), PanelTheme::dark);
  EXPECT_EQ(changes.size(), 3U);
}

TEST_F(DesktopThemeTest, WithoutAPortalTheThemeStaysUnknown) {
  // No portal is registered, so the theme's calls have no one to reach.
  makeTheme();
  // Both reads are answered with an error by the bus itself, and nothing is told.
  settle(QStringLiteral("org.freedesktop.DBus"));
  EXPECT_EQ(theme->theme(), PanelTheme::unknown);
  EXPECT_TRUE(changes.empty());

  // A portal that comes later and changes a setting is heard.
  portal->preset(kAppearance, kColorScheme, QVariant::fromValue(1U));
  ASSERT_TRUE(portal->start());
  // The value equals the preset one, yet the signal alone makes the theme read and learn dark.
  portal->set(kAppearance, kColorScheme, QVariant::fromValue(1U));
  ASSERT_TRUE(processEventsUntil([&] { return theme->theme() == PanelTheme::dark; }));
}

// settingOf strips QDBusVariant layers until a plain value remains; the fake portal wraps twice,
// and zero to two layers all yield uint 1.
TEST(DesktopThemeSetting, TheValueIsUnwrappedFromEveryVariantAroundIt) {
  const QVariant plain = QVariant::fromValue(1U);
  const QVariant once = QVariant::fromValue(QDBusVariant(plain));
  const QVariant twice = QVariant::fromValue(QDBusVariant(once));
  for (const QVariant& answer : {plain, once, twice}) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("a.b"), QStringLiteral("/"), QStringLiteral("a.b"), QStringLiteral("Read"));
    const QVariant value = DesktopTheme::settingOf(call.createReply(answer));
    EXPECT_EQ(value.metaType(), QMetaType::fromType<uint>());
    EXPECT_EQ(value.toUInt(), 1U);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("a.b"), QStringLiteral("/"),
                                                     QStringLiteral("a.b"), QStringLiteral("Read"));
  // An error reply yields an invalid QVariant rather than a value.
  EXPECT_FALSE(
      DesktopTheme::settingOf(call.createErrorReply(QStringLiteral("a.Error"), {})).isValid());
}

}  // namespace
}  // namespace corvane::qt
