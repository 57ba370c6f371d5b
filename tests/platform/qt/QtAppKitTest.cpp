/*
 * Tests the Qt backend's status item and its exported menu on a private D-Bus bus, where a host
 * connection plays the panel and an app connection carries the QtAppKit under test. The fixture
 * starts a test watcher that records registrations, plus signal recorders for the item's and the
 * menu's interfaces. Each test makes the item, waits for it to register, and then acts as a host
 * would: it reads properties and calls the menu's GetLayout, AboutToShow, AboutToShowGroup and
 * Event methods or the item's Activate. It then checks what the recording menu delegate, the
 * action target and the tracking callback saw. Many checks use a reply as a barrier: the reply
 * comes after every signal sent before it, so an empty recorder after a call means no signal was
 * sent. TearDown releases the item before the kit, and the connection objects before their names
 * are disconnected.
 */
#include "platform/qt/QtAppKit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/qt/DBusTypes.h"
#include "platform/qt/QtHostingViews.h"
#include "platform/qt/QtMenu.h"
#include "src/PowerPanel.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/FakeAppKit.h"

namespace corvane::qt {
namespace {

using testing::callAndWait;
using testing::labelsOf;
using testing::processEventsUntil;

// The item's properties live under /StatusNotifierItem on this interface; itemProperty reads
// through it, and the item recorder listens on it.
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
// The menu lives at /MenuBar on this interface; menuCall and the menu recorder both use it.
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// Logs each delegate callback by name, in order, so tests can compare sequences such as
// needsUpdate, willOpen, didClose. The two optional hooks let a test write a menu item's state or
// the model at the moment the menu updates or opens.
class RecordingMenuDelegate final : public appkit::MenuDelegate {
 public:
  void menuNeedsUpdate(appkit::Menu& /*menu*/) override {
    calls.emplace_back("needsUpdate");
    // An empty hook is skipped. A set hook runs inside the callback, after the call is logged, and
    // before the backend goes on.
    if (onNeedsUpdate) {
      onNeedsUpdate();
    }
  }
  void menuWillOpen(appkit::Menu& /*menu*/) override {
    calls.emplace_back("willOpen");
    if (onWillOpen) {
      onWillOpen();
    }
  }
  void menuDidClose(appkit::Menu& /*menu*/) override { calls.emplace_back("didClose"); }

  std::vector<std::string> calls;
  std::function<void()> onNeedsUpdate;
  std::function<void()> onWillOpen;
};

// Keeps each action name that a chosen item delivers, in order; the sender is ignored.
class RecordingTarget final : public appkit::ActionTarget {
 public:
  void performAction(std::string_view action, appkit::MenuItem& /*sender*/) override {
    actions.emplace_back(action);
  }
  std::vector<std::string> actions;
};

// The pixels of one icon size, as QColors, from the network-order ARGB bytes.
std::vector<QColor> pixelsOf(const IconPixmap& pixmap) {
  // Steps four bytes at a time and stops before any partial pixel at the end. The big-endian read
  // turns bytes FF 00 00 FF into 0xFF0000FF, which is alpha 255, red 0, green 0, blue 255.
  std::vector<QColor> pixels;
  for (qsizetype offset = 0; offset + 4 <= pixmap.bytes.size(); offset += 4) {
    const quint32 argb = qFromBigEndian<quint32>(pixmap.bytes.constData() + offset);
    pixels.push_back(QColor::fromRgba(argb));
  }
  return pixels;
}

// Every fully opaque pixel has `color`; at least a tenth of the square is opaque.
void expectDrawnIn(const IconPixmap& pixmap, const QColor& color) {
  // Only fully opaque pixels are compared, so blended edge pixels never count. For a 22 px square
  // the opaque count must reach 22 * 22 / 10, which is 48 after integer division.
  int opaque = 0;
  for (const QColor& pixel : pixelsOf(pixmap)) {
    if (pixel.alpha() == 255) {
      ++opaque;
      // A fatal assertion in a void helper returns only from this helper, at the first pixel that
      // does not match; the calling test goes on.
      ASSERT_EQ(pixel.rgb(), color.rgb()) << pixmap.width << " px";
    }
  }
  EXPECT_GE(opaque, pixmap.width * pixmap.height / 10) << pixmap.width << " px";
}

// Fixture for one status item on a private bus. The host side has a watcher and two signal
// recorders. The app side has a QtAppKit built from a config kept as a member, so that
// remakeAppKit can change it. attachMenu builds the same menu the program builds.
class StatusItemOnBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    // The static counter gives each test connection names of its own (host-1 and app-1, then
    // host-2 and app-2), so a name dropped by an earlier TearDown is never reused.
    static int round = 0;
    ++round;
    hostName = QStringLiteral("host-%1").arg(round);
    appName = QStringLiteral("app-%1").arg(round);
    host = std::make_unique<QDBusConnection>(bus.connect(hostName));
    app = std::make_unique<QDBusConnection>(bus.connect(appName));
    ASSERT_TRUE(host->isConnected());
    watcher = std::make_unique<testing::TestWatcher>(*host);
    ASSERT_TRUE(watcher->start());
    // The recorders exist before any item does, so they hear every signal the item and the menu
    // send from the first one.
    itemSignals = std::make_unique<testing::SignalRecorder>(*host, kItemInterface);
    menuSignals = std::make_unique<testing::SignalRecorder>(*host, kMenuInterface);

    config.bus = *app;
    config.iconFolderParent = folder.path();
    config.isTrayIconAllowed = false;
    // Records each tracking change the kit reports. A popup that opens and then hides leaves
    // {true, false}; the exported menu alone leaves nothing.
    config.setTracking = [this](bool isTracking) { tracking.push_back(isTracking); };
    // Tests that remake the kit through remakeAppKit make their item afterwards, from the new kit.
    appKit = std::make_unique<QtAppKit>(config);
  }

  // Makes the application's kit anew with `change` made to its configuration.
  void remakeAppKit(const std::function<void(QtAppKitConfig&)>& change) {
    // The change is applied to the kept config, so the new kit also keeps every earlier setting
    // from SetUp.
    change(config);
    appKit = std::make_unique<QtAppKit>(config);
  }

  // The order matters: the item goes before the kit that made it, and the recorders and watcher
  // before the host connection they listen on. The connection objects go before their names are
  // disconnected from Qt's registry.
  void TearDown() override {
    item.reset();
    appKit.reset();
    itemSignals.reset();
    menuSignals.reset();
    watcher.reset();
    host.reset();
    app.reset();
    QDBusConnection::disconnectFromBus(hostName);
    QDBusConnection::disconnectFromBus(appName);
  }

  // Makes the item and waits for it to register.
  void makeItem() {
    item = appKit->statusItem(appkit::kVariableStatusItemLength);
    // Registration reaches the watcher asynchronously, so events are processed until a name is
    // recorded. The last recorded name is the service that every later call addresses.
    ASSERT_TRUE(processEventsUntil([&] { return !watcher->registered.isEmpty(); }));
    service = watcher->registered.last();
  }

  // Reads one property through the host connection, as a panel would.
  QVariant itemProperty(const QString& name) {
    return testing::property(*host, service, QStringLiteral("/StatusNotifierItem"), kItemInterface,
                             name);
  }

  // The file the item names as its icon now.
  QString iconFile() {
    // The PNG path a host would load: the theme folder, a slash, the icon name, then .png.
    return itemProperty(QStringLiteral("IconThemePath")).toString() + QLatin1Char('/') +
           itemProperty(QStringLiteral("IconName")).toString() + QStringLiteral(".png");
  }

  IconPixmapList iconPixmaps() {
    return qdbus_cast<IconPixmapList>(itemProperty(QStringLiteral("IconPixmap")));
  }

  // Waits for `count` signals of the item's interface.
  bool awaitItemSignals(std::size_t count) {
    // Counts every item signal since the last clear, so callers clear the recorder first. It
    // returns whatever processEventsUntil reports.
    return processEventsUntil([&] { return itemSignals->messages.size() >= count; });
  }

  // Returns the reply whatever its type, error replies included, so each caller decides what to
  // check.
  QDBusMessage menuCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"), kMenuInterface, method);
    call.setArguments(arguments);
    return callAndWait(*host, call);
  }

  MenuLayoutItem layout() {
    // Asks for the whole tree from the root: parent 0, depth -1, and an empty property list, which
    // means all properties.
    const QDBusMessage reply = menuCall(QStringLiteral("GetLayout"), {0, -1, QStringList()});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // A reply holds the revision and the layout. Any other argument count, as with an error reply,
    // yields an empty layout, so the expectations fail instead of the cast.
    if (reply.arguments().size() != 2) {
      return {};
    }
    return qdbus_cast<MenuLayoutItem>(reply.arguments().at(1));
  }

  void sendEvent(int id, const QString& eventId) {
    // Event takes the item id, the event name, a variant of data and a timestamp; here the data is
    // an empty string and the timestamp zero.
    const QDBusMessage reply = menuCall(
        QStringLiteral("Event"), {id, eventId, QVariant::fromValue(QDBusVariant(QString())), 0U});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

  // The status menu the program builds: the panel, a separator, three commands.
  void attachMenu() {
    // The panel is the first item, so its rows lead the exported layout. Tests rely on this order:
    // rows, separator, Open at Login, Check for Updates, separator, Quit.
    panelView = std::make_shared<QtHostingView>(std::make_shared<PowerPanel>(model));
    // The menu reports tracking to the same vector as the kit, so tests see popups from either
    // source in one list.
    menu = std::make_shared<QtMenu>(application,
                                    [this](bool isTracking) { tracking.push_back(isTracking); });
    menu->setDelegate(&delegate);
    auto panelItem = appKit->makeMenuItem("", "", "");
    panelItem->setView(panelView);
    menu->addItem(panelItem);
    menu->addItem(appKit->separatorItem());
    openAtLogin = appKit->makeMenuItem("Open at Login", "toggleOpenAtLogin", "");
    // Only the two commands have the recording target. Quit has none, so its terminate: action
    // reaches the fake application, which counts it.
    openAtLogin->setTarget(&target);
    menu->addItem(openAtLogin);
    auto updates = appKit->makeMenuItem("Check for Updates\u2026", "checkForUpdates", "");
    updates->setTarget(&target);
    menu->addItem(updates);
    menu->addItem(appKit->separatorItem());
    // The key equivalent q is exported as the shortcut Control plus q.
    menu->addItem(appKit->makeMenuItem("Quit Corvane", "terminate:", "q"));
    // Attaching the menu to the item is what exports it under /MenuBar.
    item->setMenu(menu);
  }

  // What the exported menu shows for the panel's rows now.
  QStringList expectedRows() {
    // A fresh PowerPanel over the model lists its items, and only the PanelRow alternatives count.
    // Each becomes its label, two spaces and its value, which is how the exported menu labels a
    // row.
    QStringList rows;
    for (const PanelItem& panelItem : PowerPanel{model}.content()) {
      if (const auto* row = std::get_if<PanelRow>(&panelItem)) {
        rows.append(QString::fromStdString(row->label + "  " + row->value));
      }
    }
    return rows;
  }

  // Returns the first direct child whose label matches. If there is none, it records a non-fatal
  // failure and returns an empty item, whose properties then read as their defaults.
  static MenuLayoutItem childLabelled(const MenuLayoutItem& root, const QString& label) {
    for (const MenuLayoutItem& child : root.children) {
      if (child.properties.value(QStringLiteral("label")).toString() == label) {
        return child;
      }
    }
    ADD_FAILURE() << "no item " << label.toStdString();
    return {};
  }

  // Declared first, so it is destroyed last: members are destroyed in reverse order, and
  // everything below connects to this bus.
  testing::PrivateBus bus;
  QString hostName;
  QString appName;
  std::unique_ptr<QDBusConnection> host;
  std::unique_ptr<QDBusConnection> app;
  std::unique_ptr<testing::TestWatcher> watcher;
  std::unique_ptr<testing::SignalRecorder> itemSignals;
  std::unique_ptr<testing::SignalRecorder> menuSignals;
  // The parent that the kit's icon folder is made in; it is removed with the fixture.
  QTemporaryDir folder;
  std::vector<bool> tracking;
  QtAppKitConfig config;
  std::unique_ptr<QtAppKit> appKit;
  std::shared_ptr<appkit::StatusItem> item;
  QString service;

  // Receives the terminate: action when no target takes it.
  corvane::testing::FakeApplication application;
  // The model the panel shows. Tests write it directly or from the delegate's hooks.
  PowerModel model;
  std::shared_ptr<QtHostingView> panelView;
  std::shared_ptr<QtMenu> menu;
  std::shared_ptr<appkit::MenuItem> openAtLogin;
  RecordingMenuDelegate delegate;
  RecordingTarget target;
};

// Checks the item's bus name carries this process's id, the menu path and the status, and then
// checks that a watcher restart brings a second registration under the same name.
TEST_F(StatusItemOnBusTest, RegistersWithTheWatcherAndAgainWhenOneAppears) {
  makeItem();
  EXPECT_TRUE(service.startsWith(
      QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid())));
  EXPECT_EQ(itemProperty(QStringLiteral("ItemIsMenu")).toBool(), false);
  EXPECT_EQ(itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
            QStringLiteral("/MenuBar"));
  EXPECT_EQ(itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));

  // The panel restarts: its watcher goes and comes back, and the item registers again.
  watcher->stop();
  ASSERT_TRUE(watcher->start());
  // Nothing here registers the item again, so two recorded names show it noticed the watcher's
  // return by itself.
  ASSERT_TRUE(processEventsUntil([&] { return watcher->registered.size() == 2; }));
  EXPECT_EQ(watcher->registered.last(), service);
}

// With no watcher running when the item is made, registration waits until one starts; exactly one
// registration then arrives.
TEST_F(StatusItemOnBusTest, ItemMadeBeforeAnyWatcherRegistersWhenOneStarts) {
  watcher->stop();
  item = appKit->statusItem(appkit::kVariableStatusItemLength);
  ASSERT_TRUE(watcher->start());
  ASSERT_TRUE(processEventsUntil([&] { return watcher->registered.size() == 1; }));
}

TEST_F(StatusItemOnBusTest, TitleWriteAnnouncesTheLabelWithItsGuideAndTheToolTip) {
  makeItem();
  appkit::StatusBarButton* button = item->button();
  ASSERT_NE(button, nullptr);
  struct Case {
    std::string title;
    QString guide;
  };
  const Case cases[] = {
      {"\u2007\u2007\u2013 W", QStringLiteral("88\u2013 W")},
      {"12.3 W", QStringLiteral("88.8 W")},
      {"\u20075.0 W", QStringLiteral("88.8 W")},
      {"\u2007\u20075.0 W", QStringLiteral("888.8 W")},
      {"123.4 W", QStringLiteral("888.8 W")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Cleared for each title, so the two signals awaited belong to this write alone.
    itemSignals->clear();
    button->setTitle(c.title);
    ASSERT_TRUE(awaitItemSignals(2));
    // The label signal comes before the tooltip's, and its arguments are the label followed by its
    // guide.
    EXPECT_EQ(itemSignals->names(),
              (QStringList{QStringLiteral("XAyatanaNewLabel"), QStringLiteral("NewToolTip")}));
    const QString title = QString::fromStdString(c.title);
    // The same text reaches three places: the label property, the tooltip's title and the button's
    // own title.
    EXPECT_EQ(itemSignals->messages.front().arguments(), (QVariantList{title, c.guide}));
    EXPECT_EQ(itemProperty(QStringLiteral("XAyatanaLabel")).toString(), title);
    EXPECT_EQ(itemProperty(QStringLiteral("XAyatanaLabelGuide")).toString(), c.guide);
    EXPECT_EQ(qdbus_cast<ToolTip>(itemProperty(QStringLiteral("ToolTip"))).title, title);
    EXPECT_EQ(button->title(), c.title);
  }
}

// Font and image-position writes change nothing a host shows, so the first signal after them must
// be the label's.
TEST_F(StatusItemOnBusTest, WritesThatShowNothingNewSendNothing) {
  makeItem();
  appkit::StatusBarButton* button = item->button();
  itemSignals->clear();
  button->setFont(appKit->monospacedDigitSystemFont(13, appkit::FontWeight::regular));
  button->setImagePosition(appkit::ImagePosition::imageLeading);
  EXPECT_EQ(button->imagePosition(), appkit::ImagePosition::imageLeading);
  EXPECT_TRUE(button->font().has_value());
  // Signals keep their order: the label's comes first only if nothing went before it.
  button->setTitle("1.0 W");
  ASSERT_TRUE(awaitItemSignals(1));
  EXPECT_EQ(itemSignals->names().front(), QStringLiteral("XAyatanaNewLabel"));
}

// One symbol becomes five square pixmaps, each w * h * 4 bytes, with 16 px and then 22 px first.
// The untinted one is drawn in the palette's window text colour, and a PNG named after it is
// written too.
TEST_F(StatusItemOnBusTest, ImageAndTintWritesAnnounceANewIconInEveryHostsForm) {
  makeItem();
  appkit::StatusBarButton* button = item->button();
  const QColor text = QApplication::palette().color(QPalette::WindowText);
  const appkit::Color orange = appKit->systemOrangeColor();

  itemSignals->clear();
  button->setImage(appKit->systemSymbolImage("bolt.fill"));
  ASSERT_TRUE(awaitItemSignals(1));
  EXPECT_EQ(itemSignals->names(), QStringList{QStringLiteral("NewIcon")});
  IconPixmapList pixmaps = iconPixmaps();
  // Hosts that take pixmaps get every size, whether or not they read the PNG.
  ASSERT_EQ(pixmaps.size(), 5);
  for (const IconPixmap& pixmap : pixmaps) {
    EXPECT_EQ(pixmap.width, pixmap.height);
    EXPECT_EQ(pixmap.bytes.size(), pixmap.width * pixmap.height * 4);
  }
  EXPECT_EQ(pixmaps.front().width, 16);
  EXPECT_EQ(pixmaps.at(1).width, 22);
  expectDrawnIn(pixmaps.at(1), text);
  const QString plainName = itemProperty(QStringLiteral("IconName")).toString();
  const QString themePath = itemProperty(QStringLiteral("IconThemePath")).toString();
  EXPECT_FALSE(plainName.isEmpty());
  // The theme folder is made inside the configured parent, under a name that begins with
  // corvane-icons-.
  EXPECT_EQ(QFileInfo(themePath).absolutePath(), folder.path());
  EXPECT_TRUE(QFileInfo(themePath).fileName().startsWith(QStringLiteral("corvane-icons-")));
  EXPECT_TRUE(QFile::exists(themePath + QLatin1Char('/') + plainName + QStringLiteral(".png")));

  itemSignals->clear();
  // The tint gives the icon a name of its own and redraws the pixmaps in the tint.
  button->setContentTintColor(orange);
  ASSERT_TRUE(awaitItemSignals(1));
  EXPECT_EQ(itemSignals->names(), QStringList{QStringLiteral("NewIcon")});
  expectDrawnIn(iconPixmaps().at(1), toQColor(orange));
  const QString tintedName = itemProperty(QStringLiteral("IconName")).toString();
  EXPECT_NE(tintedName, plainName);
  EXPECT_EQ(button->contentTintColor(), orange);

  // No image: a transparent icon, so that hosts show the title alone rather than a sign for a
  // missing image.
  itemSignals->clear();
  // With no image, all five pixmaps stay fully transparent, and the icon still has a name and a
  // file of its own.
  button->setImage(nullptr);
  ASSERT_TRUE(awaitItemSignals(1));
  pixmaps = iconPixmaps();
  ASSERT_EQ(pixmaps.size(), 5);
  for (const IconPixmap& pixmap : pixmaps) {
    for (const QColor& pixel : pixelsOf(pixmap)) {
      ASSERT_EQ(pixel.alpha(), 0);
    }
  }
  const QString emptyName = itemProperty(QStringLiteral("IconName")).toString();
  EXPECT_NE(emptyName, plainName);
  EXPECT_TRUE(QFile::exists(iconFile()));

  // Every write so far used one theme folder; only the icon name changed.
  EXPECT_EQ(itemProperty(QStringLiteral("IconThemePath")).toString(), themePath);

  // The icon files go with the item.
  item.reset();
  // Releasing the item removes its folder and leaves the parent empty, hidden entries included.
  EXPECT_FALSE(QDir(themePath).exists());
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}

TEST_F(StatusItemOnBusTest, PaletteChangeDrawsTheUntintedIconAnewInTheNewTextColour) {
  makeItem();
  appkit::StatusBarButton* button = item->button();
  const QPalette original = QApplication::palette();
  // Puts the original palette back when the test leaves, even when a failed assertion returns
  // early.
  struct Restore {
    QPalette palette;
    ~Restore() { QApplication::setPalette(palette); }
  } restore{original};
  button->setImage(appKit->systemSymbolImage("bolt.fill"));
  ASSERT_TRUE(awaitItemSignals(1));
  const QString before = itemProperty(QStringLiteral("IconName")).toString();

  const QColor green(30, 200, 90);
  // Guards the test itself: if the theme were already this green, the redrawn icon could not be
  // told from the old one.
  ASSERT_NE(original.color(QPalette::WindowText).rgb(), green.rgb());
  QPalette changed = original;
  changed.setColor(QPalette::WindowText, green);
  itemSignals->clear();
  QApplication::setPalette(changed);
  // A palette change redraws the untinted icon under a new name, and announces it with one
  // NewIcon.
  ASSERT_TRUE(awaitItemSignals(1));
  EXPECT_EQ(itemSignals->names(), QStringList{QStringLiteral("NewIcon")});
  expectDrawnIn(iconPixmaps().at(1), green);
  const QString after = itemProperty(QStringLiteral("IconName")).toString();
  EXPECT_NE(after, before);
  EXPECT_TRUE(QFile::exists(iconFile()));

  // A tinted icon keeps its tint whatever the theme: nothing to announce.
  const appkit::Color orange = appKit->systemOrangeColor();
  button->setContentTintColor(orange);
  // Two signals have arrived since the clear before the palette change: that change's NewIcon,
  // then the tint's.
  ASSERT_TRUE(awaitItemSignals(2));
  itemSignals->clear();
  QApplication::setPalette(original);
  // A reply comes after every signal sent before it.
  (void)itemProperty(QStringLiteral("IconName"));
  // The IconName read just before it is the barrier, so an empty recorder means the palette change
  // sent nothing for the tinted icon.
  EXPECT_TRUE(itemSignals->messages.empty())
      << itemSignals->names().join(QLatin1Char(',')).toStdString();
  expectDrawnIn(iconPixmaps().at(1), toQColor(orange));
}

TEST_F(StatusItemOnBusTest, ExportedMenuShowsThePanelRowsASeparatorAndTheCommands) {
  makeItem();
  attachMenu();
  const MenuLayoutItem root = layout();
  EXPECT_EQ(root.id, 0);
  EXPECT_EQ(root.properties.value(QStringLiteral("children-display")).toString(),
            QStringLiteral("submenu"));
  // The expected labels are the panel's rows, then the separators shown as "--" and the three
  // commands.
  QStringList expected = expectedRows();
  ASSERT_FALSE(expected.isEmpty());
  expected << QStringLiteral("--") << QStringLiteral("Open at Login")
           << QString::fromUtf8("Check for Updates\u2026") << QStringLiteral("--")
           << QStringLiteral("Quit Corvane");
  EXPECT_EQ(labelsOf(root), expected);

  const auto rows = static_cast<int>(expectedRows().size());
  for (int index = 0; index < rows; ++index) {
    // Panel rows are exported as disabled, so a host shows them but offers no choice.
    EXPECT_EQ(root.children.at(index).properties.value(QStringLiteral("enabled")).toBool(), false);
  }
  const MenuLayoutItem& quit = root.children.last();
  EXPECT_TRUE(quit.properties.value(QStringLiteral("enabled")).toBool());
  EXPECT_EQ(qdbus_cast<MenuShortcut>(quit.properties.value(QStringLiteral("shortcut"))),
            (MenuShortcut{{QStringLiteral("Control"), QStringLiteral("q")}}));
  // No one set this item's state here, so it carries no toggle state.
  EXPECT_FALSE(childLabelled(root, QStringLiteral("Open at Login"))
                   .properties.contains(QStringLiteral("toggle-state")));
  // Rows the panel does not show now are there, hidden, for the states that show more.
  int hidden = 0;
  for (const MenuLayoutItem& child : root.children) {
    // A missing visible property counts as shown. Hidden rows are slots kept for states that show
    // more rows.
    hidden += child.properties.value(QStringLiteral("visible"), true).toBool() ? 0 : 1;
  }
  EXPECT_GT(hidden, 0);
}

TEST_F(StatusItemOnBusTest, AboutToShowUpdatesAClosedMenuAndLeavesAnOpenOneAsItOpened) {
  makeItem();
  attachMenu();
  bool isLoginEnabled = false;
  // Each update sets the check mark from the flag, as the program's own delegate would.
  delegate.onNeedsUpdate = [&] {
    openAtLogin->setState(isLoginEnabled ? appkit::ControlState::on : appkit::ControlState::off);
  };
  const auto toggleState = [&] {
    return childLabelled(layout(), QStringLiteral("Open at Login"))
        .properties.value(QStringLiteral("toggle-state"), 0)
        .toInt();
  };
  (void)layout();

  // Asked before it shows: the menu updates, and the host must read the check mark it gained.
  isLoginEnabled = true;
  delegate.calls.clear();
  // AboutToShow replies whether the host must read again. It is true here, because the update gave
  // the item a check mark.
  QDBusMessage reply = menuCall(QStringLiteral("AboutToShow"), {0});
  ASSERT_EQ(reply.arguments().size(), 1);
  EXPECT_TRUE(reply.arguments().at(0).toBool());
  ASSERT_FALSE(delegate.calls.empty());
  EXPECT_EQ(delegate.calls.front(), "needsUpdate");
  const QVariantMap checked = childLabelled(layout(), QStringLiteral("Open at Login")).properties;
  EXPECT_EQ(checked.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
  EXPECT_EQ(checked.value(QStringLiteral("toggle-state")).toInt(), 1);
  // Nothing has changed since the last update, so the reply is false.
  reply = menuCall(QStringLiteral("AboutToShow"), {0});
  EXPECT_FALSE(reply.arguments().at(0).toBool()) << "nothing new to read";

  // The host reports the menu open first, as mate-panel does, then asks: the update ran as it
  // opened and does not run again while it shows, whichever form the host asks in.
  isLoginEnabled = false;
  // Opening runs the update while the flag is still false; later flag changes must not show while
  // the menu is open.
  sendEvent(0, QStringLiteral("opened"));
  (void)layout();
  ASSERT_EQ(toggleState(), 0);
  isLoginEnabled = true;
  delegate.calls.clear();
  // While the menu is open, neither form updates it. AboutToShow says false, the group form's list
  // of updated ids is empty, and the delegate hears nothing.
  reply = menuCall(QStringLiteral("AboutToShow"), {0});
  EXPECT_FALSE(reply.arguments().at(0).toBool());
  reply = menuCall(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0})});
  ASSERT_EQ(reply.arguments().size(), 2);
  EXPECT_TRUE(qdbus_cast<QList<int>>(reply.arguments().at(0)).isEmpty());
  EXPECT_EQ(delegate.calls, std::vector<std::string>{});
  EXPECT_EQ(toggleState(), 0) << "the check mark changed while the menu showed";

  // Closed, the group form that other hosts use updates it as the single one does.
  sendEvent(0, QStringLiteral("closed"));
  delegate.calls.clear();
  // Once closed, the group form runs the update and lists the root id 0 as updated, as AboutToShow
  // would have said true.
  reply = menuCall(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0})});
  ASSERT_EQ(reply.arguments().size(), 2);
  EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().at(0)), QList<int>{0});
  ASSERT_FALSE(delegate.calls.empty());
  EXPECT_EQ(delegate.calls.front(), "needsUpdate");
  EXPECT_EQ(toggleState(), 1);
}

TEST_F(StatusItemOnBusTest, MenuShownWhenThePanelRestartsClosesAndTheNextPanelOpensItAgain) {
  makeItem();
  attachMenu();
  (void)layout();
  delegate.calls.clear();
  sendEvent(0, QStringLiteral("opened"));
  // An opened event runs the update and then the opening, in that order.
  ASSERT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen"}));

  watcher->stop();
  ASSERT_TRUE(watcher->start());
  // The watcher's return closes the menu that was showing, so didClose follows.
  ASSERT_TRUE(processEventsUntil([&] { return watcher->registered.size() == 2; }));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen", "didClose"}));

  delegate.calls.clear();
  // The next panel reads the rows of now, which may have moved on since the menu closed.
  (void)layout();
  // A layout read while the menu is closed runs a whole open and close around the reply, so the
  // rows it returns are current.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen", "didClose"}));
  delegate.calls.clear();
  sendEvent(0, QStringLiteral("opened"));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen"}));
  sendEvent(0, QStringLiteral("closed"));
  EXPECT_EQ(delegate.calls.back(), "didClose");
}

TEST_F(StatusItemOnBusTest, HostThatOnlyAsksBeforeShowingGetsTheRowsOfNow) {
  makeItem();
  attachMenu();
  PowerSample sample;
  sample.system = 12.3;
  sample.batteryLevel = 80;
  // At each opening the hook writes the sample, whatever its draw is by then.
  delegate.onWillOpen = [&] {
    model.setSample(sample);
    model.setState(PowerState::battery());
  };
  (void)layout();
  for (const QString& method :
       {QStringLiteral("AboutToShowGroup"), QStringLiteral("AboutToShow")}) {
    SCOPED_TRACE(method.toStdString());
    delegate.calls.clear();
    menuSignals->clear();
    // Each round raises the draw by 1, from 12.3 to 13.3 and then 14.3, so a row's label must
    // change.
    sample.system = *sample.system + 1;
    // AboutToShow takes one id; the group form takes a list of ids.
    const QVariant root =
        method == QLatin1String("AboutToShow") ? QVariant(0) : QVariant::fromValue(QList<int>{0});
    const QDBusMessage reply = menuCall(method, {root});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    // The menu opened and closed around the answer; the host heard of the new rows before it.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen", "didClose"}));
    // The properties update is sent before the reply arrives, yet may be processed after it, so
    // the test waits for it.
    ASSERT_TRUE(processEventsUntil([&] { return !menuSignals->messages.empty(); }));
    EXPECT_EQ(menuSignals->names().front(), QStringLiteral("ItemsPropertiesUpdated"));
    const auto updated =
        qdbus_cast<MenuItemPropertiesList>(menuSignals->messages.front().arguments().at(0));
    const QString watts = QString::fromStdString(wattsText(sample.system, false));
    EXPECT_TRUE(std::any_of(updated.begin(), updated.end(), [&](const MenuItemProperties& item) {
      return item.properties.value(QStringLiteral("label")).toString().endsWith(watts);
    }));
    // After the answer, the first rows of the layout match the panel's rows for the new sample.
    EXPECT_EQ(labelsOf(layout()).mid(0, expectedRows().size()), expectedRows());
    // Closed again: nothing follows until the next opening. A reply comes after every signal
    // sent before it.
    menuSignals->clear();
    sample.system = *sample.system + 1;
    model.setSample(sample);
    (void)layout();
    // The layout read is the barrier: writing the model while closed sent no signal.
    EXPECT_TRUE(menuSignals->messages.empty());
  }
}

TEST_F(StatusItemOnBusTest, RowsFollowThePanelWhileTheHostShowsTheMenuAndOnlyThen) {
  makeItem();
  attachMenu();
  PowerSample first;
  first.system = 12.3;
  first.batteryLevel = 80;
  (void)layout();
  // From now on the delegate's opening brings a new state, as a refresh can.
  delegate.calls.clear();
  delegate.onWillOpen = [&] {
    model.setSample(first);
    model.setState(PowerState::battery());
  };
  // Lists the ids of the root's children as a fresh layout read gives them.
  const auto rowIds = [&] {
    QList<int> ids;
    for (const MenuLayoutItem& child : layout().children) {
      ids.append(child.id);
    }
    return ids;
  };

  // The row count before the opening, to be compared with the count after the hook writes a
  // battery state.
  const auto rowsClosed = expectedRows().size();
  sendEvent(0, QStringLiteral("opened"));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen"}));
  // The exported menu opening does not report tracking; only the kit's own popup does.
  EXPECT_EQ(tracking, std::vector<bool>{}) << "the exported menu is the host's, not a popup";
  // Opening wrote the model: the rows change in number, and still the host only relabels and
  // shows items, which an open menu follows, rather than reading a new layout.
  EXPECT_NE(expectedRows().size(), rowsClosed);
  ASSERT_TRUE(processEventsUntil(
      [&] { return menuSignals->names().contains(QStringLiteral("ItemsPropertiesUpdated")); }));
  // Even though the row count changed, the open menu gets property updates only, never a new
  // layout.
  EXPECT_FALSE(menuSignals->names().contains(QStringLiteral("LayoutUpdated")));
  EXPECT_EQ(labelsOf(layout()).mid(0, expectedRows().size()), expectedRows());
  // The ids held while open; later updates must name only these.
  const QList<int> idsBefore = rowIds();

  menuSignals->clear();
  PowerSample second = first;
  second.system = 14.6;
  model.setSample(second);
  ASSERT_TRUE(processEventsUntil([&] { return !menuSignals->messages.empty(); }));
  ASSERT_EQ(menuSignals->names(), QStringList{QStringLiteral("ItemsPropertiesUpdated")});
  const auto updated =
      qdbus_cast<MenuItemPropertiesList>(menuSignals->messages.front().arguments().at(0));
  ASSERT_FALSE(updated.isEmpty());
  QStringList updatedLabels;
  for (const MenuItemProperties& properties : updated) {
    // Every updated item must be one the host already holds.
    EXPECT_TRUE(idsBefore.contains(properties.id));
    updatedLabels.append(properties.properties.value(QStringLiteral("label")).toString());
  }
  for (const QString& label : updatedLabels) {
    EXPECT_TRUE(expectedRows().contains(label)) << label.toStdString();
  }
  // The new draw of 14.6 shows in at least one updated label.
  EXPECT_TRUE(updatedLabels.join(QLatin1Char('|')).contains(QStringLiteral("14.6 W")));

  sendEvent(0, QStringLiteral("closed"));
  EXPECT_EQ(delegate.calls.back(), "didClose");
  menuSignals->clear();
  second.system = 20.1;
  model.setSample(second);
  // A reply comes after every signal sent before it: none was.
  (void)menuCall(QStringLiteral("AboutToShow"), {1});
  // The AboutToShow reply is the barrier: the write made after closing sent nothing.
  EXPECT_TRUE(menuSignals->messages.empty());
}

// The rows the host holds as it shows them: the visible ones, with their labels.
QStringList visibleRows(const MenuLayoutItem& root, qsizetype slotCount) {
  // Takes the first slotCount children, which are the panel's slots, and keeps the labels of those
  // whose visible property is absent or true. With 6 slots and one of them hidden, five labels
  // remain.
  QStringList rows;
  for (const MenuLayoutItem& child : root.children.mid(0, slotCount)) {
    if (child.properties.value(QStringLiteral("visible"), true).toBool()) {
      rows.append(child.properties.value(QStringLiteral("label")).toString());
    }
  }
  return rows;
}

TEST_F(StatusItemOnBusTest, FirstLayoutAHostReadsHoldsTheRowsAndCheckMarkOfNow) {
  makeItem();
  attachMenu();
  PowerSample sample;
  sample.system = 12.3;
  sample.adapter = 0.0;
  sample.battery = -12.3;
  sample.batteryLevel = 80;
  // The update sets the check mark and the opening writes a battery state, so a first read must
  // show both.
  delegate.onNeedsUpdate = [&] { openAtLogin->setState(appkit::ControlState::on); };
  delegate.onWillOpen = [&] {
    model.setSample(sample);
    model.setState(PowerState::battery());
  };
  // The model has only ever seen its initial values: the menu was never open.
  const MenuLayoutItem root = layout();
  // The battery state fills 5 of the 6 slots.
  ASSERT_EQ(expectedRows().size(), 5);
  EXPECT_EQ(visibleRows(root, 6), expectedRows());
  const QVariantMap checked = childLabelled(root, QStringLiteral("Open at Login")).properties;
  EXPECT_EQ(checked.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
  EXPECT_EQ(checked.value(QStringLiteral("toggle-state")).toInt(), 1);
  // The first read ran a whole open and close around itself.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen", "didClose"}));
  // That glimpse opens no popup, so no tracking is reported.
  EXPECT_EQ(tracking, std::vector<bool>{}) << "a glimpse shows nothing";
}

TEST_F(StatusItemOnBusTest, RowCountThatChangesWhileClosedReachesTheHostBeforeItOpens) {
  makeItem();
  attachMenu();
  PowerSample sample;
  sample.system = 12.3;
  sample.batteryLevel = 80;
  PowerState state = PowerState::battery();
  delegate.onWillOpen = [&] {
    model.setSample(sample);
    model.setState(state);
  };
  // Starts from a battery symbol, so each step's image is a change.
  item->button()->setImage(appKit->systemSymbolImage("battery.75percent"));
  // Which rows the host shows, by id, as it last read them.
  std::map<int, bool> shown;
  // Reads the layout and records, by id, whether each of the first six children is visible; other
  // children are left out.
  const auto read = [&] {
    const MenuLayoutItem root = layout();
    shown.clear();
    for (const MenuLayoutItem& child : root.children.mid(0, 6)) {
      shown[child.id] = child.properties.value(QStringLiteral("visible"), true).toBool();
    }
    return root;
  };
  ASSERT_EQ(visibleRows(read(), 6).size(), 5);

  // Each step's state is what the hook will write, its image what goes on the item, and its row
  // count how many slots should be visible.
  struct Step {
    std::string name;
    PowerState state;
    std::shared_ptr<appkit::Image> image;
    qsizetype rows;
  };
  // Losing the battery leaves one visible row; charging brings back five.
  const std::vector<Step> steps{
      {"battery gone", PowerState::noBattery(), nullptr, 1},
      {"battery back, charging", PowerState::charging(false),
       appKit->systemSymbolImage("bolt.fill"), 5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A refresh while the menu is closed shows a new state on the item; the model does not see
    // it until the menu opens.
    state = step.state;
    delegate.calls.clear();
    menuSignals->clear();
    // An image write alone, with the menu closed, makes the backend open and close the menu. The
    // hook then writes the step's state, and the host hears of it through property updates.
    item->button()->setImage(step.image);
    ASSERT_TRUE(processEventsUntil(
        [&] { return menuSignals->names().contains(QStringLiteral("ItemsPropertiesUpdated")); }));
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen", "didClose"}));
    const auto updated =
        qdbus_cast<MenuItemPropertiesList>(menuSignals->messages.front().arguments().at(0));
    // Applies each update to the recorded slots, skipping ids outside the first six.
    for (const MenuItemProperties& properties : updated) {
      if (shown.contains(properties.id)) {
        shown[properties.id] =
            properties.properties.value(QStringLiteral("visible"), true).toBool();
      }
    }
    // The host's copy, updated from signals alone, shows the step's number of visible rows.
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const auto& row) { return row.second; }),
              step.rows);
    EXPECT_FALSE(menuSignals->names().contains(QStringLiteral("LayoutUpdated")));
    EXPECT_EQ(visibleRows(read(), 6), expectedRows());
  }

  // Writes of the same kind again bring nothing new: no signal.
  menuSignals->clear();
  // The previous step already showed this symbol with the model already in that state, so there is
  // no signal; the layout read is the barrier.
  item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
  (void)layout();
  EXPECT_TRUE(menuSignals->messages.empty());
}

TEST_F(StatusItemOnBusTest, CheckMarkAClickChangedReachesHostsThatNeverAsk) {
  makeItem();
  attachMenu();
  bool isLoginEnabled = false;
  delegate.onNeedsUpdate = [&] {
    openAtLogin->setState(isLoginEnabled ? appkit::ControlState::on : appkit::ControlState::off);
  };
  RecordingTarget toggling;
  // Points the item at a target that does not record, so toggling changes only the flag.
  openAtLogin->setTarget(&toggling);
  const int id = childLabelled(layout(), QStringLiteral("Open at Login")).id;
  // Opens and clicks without ever closing, then returns the item's properties from a fresh layout
  // read.
  const auto click = [&] {
    // The action writes or removes the autostart entry; the host never asks before showing.
    isLoginEnabled = !isLoginEnabled;
    menuSignals->clear();
    // As xfce's sntray plugin does: the menu opens, an item is chosen, and it never says
    // "closed".
    sendEvent(0, QStringLiteral("opened"));
    sendEvent(id, QStringLiteral("clicked"));
    // Every opening is matched by a didClose, so the click closed the menu that the host never
    // closed.
    EXPECT_EQ(std::count(delegate.calls.begin(), delegate.calls.end(), "willOpen"),
              std::count(delegate.calls.begin(), delegate.calls.end(), "didClose"));
    // The first click makes the item a checkmark item, which the host learns from a new layout.
    EXPECT_TRUE(processEventsUntil(
        [&] { return menuSignals->names().contains(QStringLiteral("LayoutUpdated")); }));
    return childLabelled(layout(), QStringLiteral("Open at Login")).properties;
  };

  QVariantMap properties = click();
  EXPECT_EQ(properties.value(QStringLiteral("toggle-type")).toString(),
            QStringLiteral("checkmark"));
  EXPECT_EQ(properties.value(QStringLiteral("toggle-state")).toInt(), 1);
  // Off again: the item keeps its kind, so hosts that follow properties see the change as one.
  properties = click();
  // The item keeps its checkmark kind when turned off, so the change arrives as a properties
  // update.
  EXPECT_EQ(menuSignals->names().value(0), QStringLiteral("ItemsPropertiesUpdated"));
  EXPECT_EQ(properties.value(QStringLiteral("toggle-type")).toString(),
            QStringLiteral("checkmark"));
  EXPECT_EQ(properties.value(QStringLiteral("toggle-state")).toInt(), 0);
}

// A host that reads the layout once, at registration, and follows only properties from then on
// must see the item as checkable even when it is off at that read.
TEST_F(StatusItemOnBusTest, AnItemTheProgramSetsOffIsCheckableFromTheFirstRead) {
  makeItem();
  attachMenu();
  // The state is set to off at the first update, yet the item is exported as a checkmark from that
  // first read.
  delegate.onNeedsUpdate = [&] { openAtLogin->setState(appkit::ControlState::off); };
  const QVariantMap properties =
      childLabelled(layout(), QStringLiteral("Open at Login")).properties;
  EXPECT_EQ(properties.value(QStringLiteral("toggle-type")).toString(),
            QStringLiteral("checkmark"));
  EXPECT_EQ(properties.value(QStringLiteral("toggle-state")).toInt(), 0);
  // Items whose state nobody sets stay plain.
  EXPECT_FALSE(childLabelled(layout(), QStringLiteral("Quit Corvane"))
                   .properties.contains(QStringLiteral("toggle-type")));
}

TEST_F(StatusItemOnBusTest, ChosenItemsSendTheirActionsAndQuitEndsTheApplication) {
  makeItem();
  attachMenu();
  const MenuLayoutItem root = layout();
  // Clicks on the two commands reach the target, in order, as their action names.
  sendEvent(childLabelled(root, QStringLiteral("Open at Login")).id, QStringLiteral("clicked"));
  sendEvent(childLabelled(root, QString::fromUtf8("Check for Updates\u2026")).id,
            QStringLiteral("clicked"));
  EXPECT_EQ(target.actions, (std::vector<std::string>{"toggleOpenAtLogin", "checkForUpdates"}));
  EXPECT_EQ(application.terminateCalls, 0);
  // A panel row chooses nothing.
  sendEvent(root.children.at(0).id, QStringLiteral("clicked"));
  EXPECT_EQ(target.actions.size(), 2U);
  // The last child is Quit; its click reaches the application's terminate.
  sendEvent(root.children.last().id, QStringLiteral("clicked"));
  EXPECT_EQ(application.terminateCalls, 1);
}

TEST_F(StatusItemOnBusTest, ActivatePopsUpTheMenuWithThePanel) {
  makeItem();
  attachMenu();
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     kItemInterface, QStringLiteral("Activate"));
  // Activate takes the click's x and y.
  call << 0 << 24;
  EXPECT_EQ(callAndWait(*host, call).type(), QDBusMessage::ReplyMessage);
  QMenu* popup = menu->popupForTesting();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(processEventsUntil([&] { return popup->isVisible(); }));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen"}));
  EXPECT_EQ(tracking, std::vector<bool>{true});
  // The panel's widget moves into the popup, so the popup shows the panel itself.
  EXPECT_EQ(panelView->widget()->parentWidget(), popup);
  popup->hide();
  EXPECT_EQ(delegate.calls.back(), "didClose");
  // Hiding the popup closes the menu and ends the tracking.
  EXPECT_EQ(tracking, (std::vector<bool>{true, false}));
}

TEST_F(StatusItemOnBusTest, ActivateOpensThePopupBesideThePanelNotOverTheItem) {
  makeItem();
  attachMenu();
  // The pointer on an item of a panel along the screen's top, which publishes no strut here.
  const QPoint pointer(200, 10);
  // The cursor must really move there; the assertion stops the test where it cannot.
  QCursor::setPos(pointer);
  ASSERT_EQ(QCursor::pos(), pointer);
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     kItemInterface, QStringLiteral("Activate"));
  call << 0 << 24;
  EXPECT_EQ(callAndWait(*host, call).type(), QDBusMessage::ReplyMessage);
  QMenu* popup = menu->popupForTesting();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(processEventsUntil([&] { return popup->isVisible(); }));
  // The popup's top is 24, below the pointer at 10, and its left is the pointer's x of 200.
  EXPECT_EQ(popup->pos(), QPoint(200, 24));
  EXPECT_FALSE(popup->geometry().contains(pointer));
  popup->hide();
}

// Some hosts send the click in screen pixels, others a point inside the item or their own window.
TEST_F(StatusItemOnBusTest, ActivateTakesTheHostsPointWhereItIsWhereTheClickWas) {
  makeItem();
  attachMenu();
  QCursor::setPos(QPoint(200, 10));
  struct Case {
    const char* name;
    int x;
    int y;
    QPoint expected;
  };
  // In each case the expected top is 24. The left follows the host's x only when that x lies near
  // the pointer, as 206 does beside 200; otherwise it is the pointer's 200.
  const Case cases[] = {
      {"screen pixels near the pointer", 206, 12, {206, 24}},
      {"a point inside the item", 0, 24, {200, 24}},
      {"a point inside the icon", 9, 17, {200, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierItem"), kItemInterface, QStringLiteral("Activate"));
    call << c.x << c.y;
    EXPECT_EQ(callAndWait(*host, call).type(), QDBusMessage::ReplyMessage);
    QMenu* popup = menu->popupForTesting();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return popup->isVisible(); }));
    EXPECT_EQ(popup->pos(), c.expected);
    popup->hide();
  }
}

TEST_F(StatusItemOnBusTest, AFloodOfActivateCallsOpensOnePopup) {
  makeItem();
  attachMenu();
  QCursor::setPos(QPoint(200, 10));
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     kItemInterface, QStringLiteral("Activate"));
  call << 0 << 24;
  // Two hundred calls are sent without waiting. The blocking call after them is answered only
  // after the earlier calls from this connection have been handled.
  for (int click = 0; click < 200; ++click) {
    host->call(call, QDBus::NoBlock);
  }
  EXPECT_EQ(callAndWait(*host, call).type(), QDBusMessage::ReplyMessage);
  QMenu* popup = menu->popupForTesting();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  // Only one open sequence happened, and only one tracking change was reported.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"needsUpdate", "willOpen"}));
  EXPECT_EQ(tracking, std::vector<bool>{true});
  popup->hide();
}

// A Wayland client cannot place a window beside the panel: there the hosts open the exported menu.
TEST_F(StatusItemOnBusTest, ActivateWhereNoPopupCanBePlacedOpensNothing) {
  // Rebuilt so that no popup may be placed.
  remakeAppKit([](QtAppKitConfig& changed) { changed.canPlacePopups = false; });
  makeItem();
  attachMenu();
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     kItemInterface, QStringLiteral("Activate"));
  call << 9 << 17;
  EXPECT_EQ(callAndWait(*host, call).type(), QDBusMessage::ReplyMessage);
  // Activate made no popup, ran no delegate callback and reported no tracking.
  EXPECT_EQ(menu->popupForTesting(), nullptr);
  EXPECT_TRUE(delegate.calls.empty());
  EXPECT_TRUE(tracking.empty());
  // The exported menu still opens.
  EXPECT_FALSE(layout().children.isEmpty());
}

// Hosts read the folder's listing when first told of it and again only every few seconds: an
// icon under a name that appeared since would show as missing for that long.
TEST_F(StatusItemOnBusTest, EveryIconIsAnnouncedCompleteUnderANameTheFolderHeldWhenFirstAnnounced) {
  makeItem();
  appkit::StatusBarButton* button = item->button();
  struct Step {
    const char* name;
    std::function<void()> write;
  };
  // Each write must announce an icon under a new name whose file was already listed when the
  // folder was first announced.
  const Step steps[] = {
      {"symbol", [&] { button->setImage(appKit->systemSymbolImage("bolt.fill")); }},
      {"tinted", [&] { button->setContentTintColor(appKit->systemOrangeColor()); }},
      {"other symbol", [&] { button->setImage(appKit->systemSymbolImage("powerplug.fill")); }},
      {"no image", [&] { button->setImage(nullptr); }},
  };
  QStringList names;
  QString themePath;
  QStringList firstListing;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    itemSignals->clear();
    step.write();
    ASSERT_TRUE(awaitItemSignals(1));
    const QString name = itemProperty(QStringLiteral("IconName")).toString();
    // The first step records the theme folder and its listing, and later steps compare against
    // that listing.
    if (themePath.isEmpty()) {
      themePath = itemProperty(QStringLiteral("IconThemePath")).toString();
      firstListing =
          QDir(themePath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    EXPECT_EQ(itemProperty(QStringLiteral("IconThemePath")).toString(), themePath);
    // All four writes give different names.
    EXPECT_FALSE(names.contains(name));
    names.append(name);
    EXPECT_TRUE(firstListing.contains(name + QStringLiteral(".png")));
    // The file under each name is a complete 22 by 22 image when its name is announced.
    EXPECT_EQ(QImage(iconFile()).size(), QSize(22, 22));
  }

  // An image seen before comes under its name again.
  button->setContentTintColor(std::nullopt);
  button->setImage(appKit->systemSymbolImage("bolt.fill"));
  ASSERT_TRUE(processEventsUntil(
      [&] { return itemProperty(QStringLiteral("IconName")).toString() == names.front(); }));
}

TEST_F(StatusItemOnBusTest, WithoutAPrivateFolderTheIconComesAsPixmapsAlone) {
  // Creates a file where the icon folder's parent should be, so no folder can be made under it.
  const QString notAFolder = folder.filePath(QStringLiteral("a-file"));
  QFile file(notAFolder);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  remakeAppKit([&](QtAppKitConfig& changed) { changed.iconFolderParent = notAFolder; });
  makeItem();
  item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
  ASSERT_TRUE(awaitItemSignals(1));
  EXPECT_EQ(itemSignals->names(), QStringList{QStringLiteral("NewIcon")});
  // With no folder, the icon has no name, and hosts get the five pixmaps alone.
  EXPECT_EQ(itemProperty(QStringLiteral("IconName")).toString(), QString());
  EXPECT_EQ(iconPixmaps().size(), 5);
}

// Another user may make the folder an icon would go to first and plant a link in it, named like
// the icon, to a file of ours.
TEST_F(StatusItemOnBusTest, AFolderPlantedWhereIconsWentIsNeverWrittenThrough) {
  // Learn the icon's name, which is the image's, in a folder of no concern.
  makeItem();
  // Learns the name the icon takes for this symbol; that name is the same in any folder.
  item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
  ASSERT_TRUE(awaitItemSignals(1));
  const QString name = itemProperty(QStringLiteral("IconName")).toString();
  ASSERT_FALSE(name.isEmpty());
  item.reset();

  QTemporaryDir shared;
  // A file of the test's own, whose bytes must stay as written.
  const QString victim = folder.filePath(QStringLiteral("secret"));
  QFile secret(victim);
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("secret");
  secret.close();
  // The folder name the kit would use for this process, made in the shared parent before the kit
  // runs.
  const QString planted =
      shared.filePath(QStringLiteral("corvane-icons-%1").arg(QCoreApplication::applicationPid()));
  ASSERT_TRUE(QDir().mkpath(planted));
  // A link named like the icon, pointing at the file of the test's own.
  ASSERT_TRUE(QFile::link(victim, planted + QLatin1Char('/') + name + QStringLiteral(".png")));
  if (geteuid() == 0) {
    // Another user's, as it would be on a shared machine.
    ASSERT_EQ(lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
  }
  // Anyone may write in the planted folder.
  chmod(QFile::encodeName(planted).constData(), 0777);

  remakeAppKit([&](QtAppKitConfig& changed) { changed.iconFolderParent = shared.path(); });
  // Cleared so that makeItem waits for this item's registration, not the first one's.
  watcher->registered.clear();
  makeItem();
  itemSignals->clear();
  item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
  ASSERT_TRUE(awaitItemSignals(1));
  // The icon keeps its name, but the theme folder must lie outside the planted one.
  EXPECT_EQ(itemProperty(QStringLiteral("IconName")).toString(), name);
  const QString themePath = itemProperty(QStringLiteral("IconThemePath")).toString();
  EXPECT_FALSE(themePath.startsWith(planted));
  // The icon is still written, complete, somewhere else.
  EXPECT_TRUE(QImage(iconFile()).size() == QSize(22, 22));
  ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
  // The linked file still holds its own bytes.
  EXPECT_EQ(secret.readAll(), QByteArray("secret"));
}

TEST_F(StatusItemOnBusTest, NewStateWhileThePopupShowsLeavesTheMenuOpen) {
  makeItem();
  attachMenu();
  (void)layout();
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     kItemInterface, QStringLiteral("Activate"));
  call << 0 << 24;
  (void)callAndWait(*host, call);
  // Waits until the kit's popup has been made and is showing.
  ASSERT_TRUE(processEventsUntil(
      [&] { return menu->popupForTesting() != nullptr && menu->popupForTesting()->isVisible(); }));
  delegate.calls.clear();
  // A refresh while the popup shows brings a new state; hosts hear of it from the open menu.
  item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
  (void)layout();
  (void)menuCall(QStringLiteral("AboutToShow"), {0});
  // With the popup showing, neither a new image nor a host's read or AboutToShow runs an update or
  // an opening.
  EXPECT_EQ(delegate.calls, std::vector<std::string>{});
  menu->popupForTesting()->hide();
  // Only hiding the popup closes the menu.
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"didClose"});
}

}  // namespace
}  // namespace corvane::qt

// GoogleTest looks up these overloads to print values in failure messages, quoted here; without
// them it prints an object's raw bytes.
void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

// Prints a list in brackets, with its items separated by commas.
void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '[' << texts.join(QStringLiteral(", ")).toStdString() << ']';
}
