/*
 * Publishes a StatusNotifierItem and its menu exporter on the session bus, registers them with the
 * watcher, and falls back to a QSystemTrayIcon when the bus, a registration or the watcher is
 * missing. Changes of title, image, tint, font, host, theme and palette all lead to iconChanged,
 * which drops the cached pixmaps, records the colour and watts drawn, and writes an icon file
 * named by a hash of its content. The tool tip is built from the rows of the menu's panel views;
 * content observers set up by followPanels and a glimpse on a read keep those rows current. A
 * single-shot zero-interval timer turns the watcher's host registrations into one detectHost call
 * per turn of the event loop, and clicks reach popUp through activate.
 */
#include "platform/qt/QtStatusItem.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtEndian>

#include <array>
#include <functional>
#include <variant>

#include "platform/qt/DBusCalls.h"
#include "platform/qt/DBusMenuExporter.h"
#include "platform/qt/DesktopTheme.h"
#include "platform/qt/IconFolder.h"
#include "platform/qt/QtHostingViews.h"
#include "platform/qt/QtMenu.h"
#include "platform/qt/ReadingIcon.h"
#include "platform/qt/StatusNotifierItem.h"

namespace corvane::qt {

namespace {

// The watcher's bus name, also used below as the interface name of its method call and signal.
constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// The sizes hosts draw items at: 16 and 22 on most panels, the rest for larger or scaled ones.
constexpr std::array<int, 5> kIconSizes{16, 22, 24, 32, 48};
// The size of the icon files hosts read by name; they scale it to their own.
constexpr int kIconFileSize = 22;

// Each pixel goes out as a big-endian 32-bit word, alpha byte first: on a little-endian machine
// the ARGB32 value 0xFF102030, stored as 30 20 10 FF, is written as FF 10 20 30.
IconPixmap toIconPixmap(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  IconPixmap pixmap{argb.width(), argb.height(), {}};
  // The cast makes width × height × 4 a qsizetype product rather than an int one.
  pixmap.bytes.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
  auto* out = reinterpret_cast<uchar*>(pixmap.bytes.data());
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      qToBigEndian<quint32>(line[x], out);
      out += 4;
    }
  }
  return pixmap;
}

// The status item's label guide: the title with every digit and figure space as an "8", the
// widest digit, so that hosts that honour it keep the item's width.
QString labelGuide(const QString& title) {
  QString guide = title;
  for (QChar& character : guide) {
    // Example: "12.5 W" gives the guide "88.8 W", as wide as any reading with that many digits.
    if (character.isDigit() || character == QChar(0x2007)) {
      character = QLatin1Char('8');
    }
  }
  return guide;
}

// Calls back when the application's palette changes, as it does with the desktop's theme.
class PaletteWatcher final : public QObject {
 public:
  explicit PaletteWatcher(std::function<void()> callback) : onChange(std::move(callback)) {
    // Filtering the application object sees its palette change without subclassing QApplication.
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ApplicationPaletteChange &&
        watched == QCoreApplication::instance()) {
      onChange();
    }
    // The base filter's result passes the event on unchanged; this filter only observes.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onChange;
};

}  // namespace

QtStatusItem::QtStatusItem(const QtAppKitConfig& config, int number)
    : bus(config.bus),
      iconFolderParent(config.iconFolderParent),
      isTrayIconAllowed(config.isTrayIconAllowedForTesting),
      canPlacePopups(config.canPlacePopups.value_or(true)),
      serviceName(QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                      .arg(QCoreApplication::applicationPid())
                      .arg(number)),
      item(std::make_unique<StatusNotifierItem>(
          bus, QStringLiteral("corvane"),
          // A Wayland client cannot place a popup: hosts open the exported menu instead.
          QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
          StatusNotifierItem::Callbacks{[this] { return pixmaps(); },
                                        [this](int x, int y) { activate(x, y); },
                                        [this] { toolTipRead(); }})),
      exporter(std::make_unique<DBusMenuExporter>(bus)),
      paletteWatcher(std::make_unique<PaletteWatcher>([this] { paletteChanged(); })),
      commandLineOf(config.commandLineOfForTesting ? config.commandLineOfForTesting
                                                   : CommandLineReader(procCommandLine)),
      hostCheck(std::make_unique<QTimer>()) {
  // Each start() while the timer is pending restarts it, so several registrations in one turn give
  // a single detectHost.
  hostCheck->setSingleShot(true);
  hostCheck->setInterval(0);
  QObject::connect(hostCheck.get(), &QTimer::timeout, hostCheck.get(), [this] { detectHost(); });
  // Runs in the body, after every member exists: publish connects to hostCheck and registers item
  // and exporter.
  publish();
  if (bus.isConnected()) {
    desktopTheme =
        std::make_unique<DesktopTheme>(bus, [this](PanelTheme newTheme) { setTheme(newTheme); });
  }
}

QtStatusItem::~QtStatusItem() {
  // With no menu, followPanels only removes the observers, whose callbacks hold this, before the
  // item goes.
  statusMenu.reset();
  followPanels();
  exporter->setMenu(nullptr);
  if (isPublished) {
    bus.unregisterService(serviceName);
    bus.unregisterObject(QString::fromLatin1(kItemPath));
    bus.unregisterObject(QString::fromLatin1(kMenuPath));
  }
}

void QtStatusItem::setMenu(std::shared_ptr<appkit::Menu> menu) {
  statusMenu = std::move(menu);
  // A menu that is not a QtMenu casts to null, so the exporter then exports no menu.
  exporter->setMenu(std::dynamic_pointer_cast<QtMenu>(statusMenu));
  followPanels();
  updateToolTip();
}

void QtStatusItem::followPanels() {
  // Every earlier observer is removed first, so repeated calls never stack callbacks; views
  // already destroyed fail to lock and are skipped.
  for (const auto& [followed, token] : followedPanels) {
    if (const auto view = std::dynamic_pointer_cast<QtHostingView>(followed.lock())) {
      view->removeContentObserver(token);
    }
  }
  followedPanels.clear();
  if (!statusMenu) {
    return;
  }
  for (const auto& menuItem : statusMenu->items()) {
    if (const auto view = std::dynamic_pointer_cast<QtHostingView>(menuItem->view())) {
      // New panel content means the rows have caught up with the title, so they are no longer
      // stale.
      followedPanels.emplace_back(view, view->addContentObserver([this] {
        isRowsStale = false;
        updateToolTip();
      }));
    }
  }
}

// Example: a row labelled "Power" with value "12 W" gives the line "Power  12 W"; a row with empty
// label and value trims to nothing and is dropped.
void QtStatusItem::updateToolTip() {
  const QString title = QString::fromStdString(buttonTitle);
  QStringList lines;
  if (statusMenu) {
    for (const auto& menuItem : statusMenu->items()) {
      const auto* view = dynamic_cast<const QtHostingView*>(menuItem->view().get());
      if (view == nullptr) {
        continue;
      }
      for (const swiftui::PanelItem& panelItem : view->content()) {
        if (const auto* row = std::get_if<swiftui::PanelRow>(&panelItem)) {
          // Two spaces stand in for the gap between the panel's columns; the blank row that
          // keeps the panel's height has nothing to say here.
          const QString line = QString::fromStdString(row->label + "  " + row->value).trimmed();
          if (!line.isEmpty()) {
            lines.append(line);
          }
        }
      }
    }
  }
  const QString description = lines.join(QLatin1Char('\n'));
  item->setToolTip(title, description);
  if (tray) {
    // The tray has one tool-tip string, so the title and the rows are joined with a newline.
    tray->setToolTip(description.isEmpty() ? title : title + QLatin1Char('\n') + description);
  }
}

// The glimpse refreshes the panel synchronously; while the flag is set, the setTitle it causes
// leaves isRowsStale false, so the next read asks for no further glimpse.
void QtStatusItem::toolTipRead() {
  if (isRowsStale) {
    isRowsStale = false;
    isGlimpsingForToolTip = true;
    exporter->glimpseForReader();
    isGlimpsingForToolTip = false;
  }
  updateToolTip();
}

void QtStatusItem::setImage(std::shared_ptr<appkit::Image> image) {
  buttonImage = std::move(image);
  iconChanged();
}

void QtStatusItem::setTitle(std::string title) {
  buttonTitle = std::move(title);
  updateLabel();
  // The glimpse's own refresh writes the rows before the title: they are as new as it is. Were
  // they taken for stale, every host that reads the tool tip again on a new icon would be
  // answered with one more glimpse, for as long as the reading moves.
  if (!isGlimpsingForToolTip) {
    isRowsStale = true;
  }
  updateToolTip();
  // A title whose whole watts match the ones drawn needs no new icon; the redraw passes false
  // because only the digits changed.
  if (isReadingInIcon() && wholeWatts(QString::fromStdString(buttonTitle)) != drawnWatts) {
    iconChanged(false);
  }
}

void QtStatusItem::setImagePosition(appkit::ImagePosition newPosition) {
  if (newPosition == position) {
    return;
  }
  const appkit::ImagePosition old = position;
  position = newPosition;
  // The exported label depends only on whether the position is imageOnly, so switching between two
  // other positions changes nothing.
  if ((old == appkit::ImagePosition::imageOnly) !=
      (newPosition == appkit::ImagePosition::imageOnly)) {
    updateLabel();
  }
}

void QtStatusItem::setFont(appkit::Font font) {
  // The first font always counts as new; a change of size alone leaves the icon, drawn at its own
  // pixel size, as it is.
  const bool isNewFamily = !buttonFont || buttonFont->family != font.family;
  buttonFont = std::move(font);
  if (isNewFamily && isReadingInIcon()) {
    iconChanged(false);
  }
}

void QtStatusItem::updateLabel() {
  const QString label = position == appkit::ImagePosition::imageOnly
                            ? QString()
                            : QString::fromStdString(buttonTitle);
  item->setLabel(label, labelGuide(label));
}

void QtStatusItem::setContentTintColor(std::optional<appkit::Color> color) {
  tint = color;
  iconChanged();
}

void QtStatusItem::publish() {
  if (!bus.isConnected()) {
    showTrayIcon(true);
    return;
  }
  // The three registrations run in order and stop at the first that fails; any failure leaves the
  // item unpublished and falls back to the tray.
  isPublished = bus.registerVirtualObject(QString::fromLatin1(kItemPath), item.get()) &&
                bus.registerVirtualObject(QString::fromLatin1(kMenuPath), exporter.get()) &&
                bus.registerService(serviceName);
  if (!isPublished) {
    showTrayIcon(true);
    return;
  }
  watcher = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kWatcherService), bus,
                                                  QDBusServiceWatcher::WatchForOwnerChange);
  QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, watcher.get(),
                   [this](const QString&, const QString&, const QString& newOwner) {
                     // The panel restarted: a menu it showed went with it.
                     exporter->hostGone();
                     // An empty new owner means the watcher left the bus, so the tray takes over
                     // until another one appears.
                     if (newOwner.isEmpty()) {
                       showTrayIcon(true);
                     } else {
                       registerWithWatcher();
                     }
                   });
  // A host that comes after the watcher (Plasma's shell after its daemon) says so.
  bus.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
              QString::fromLatin1(kWatcherService), QStringLiteral("StatusNotifierHostRegistered"),
              hostCheck.get(), SLOT(start()));
  // With no watcher yet, the tray shows; the owner-change handler registers once a watcher
  // appears.
  if (bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService))) {
    registerWithWatcher();
  } else {
    showTrayIcon(true);
  }
}

void QtStatusItem::registerWithWatcher() {
  const QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
      QString::fromLatin1(kWatcherService), QStringLiteral("RegisterStatusNotifierItem"));
  auto* pending =
      new QDBusPendingCallWatcher(bus.asyncCall(QDBusMessage(call) << serviceName), watcher.get());
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, watcher.get(),
                   [this](QDBusPendingCallWatcher* finished) {
                     // Success hides the tray icon, since a host now shows the item; an error
                     // shows the tray instead.
                     showTrayIcon(finished->isError());
                     if (!finished->isError()) {
                       hostCheck->start();
                     }
                     finished->deleteLater();
                   });
}

void QtStatusItem::detectHost() {
  // While the tray shows, the host stays the XEmbed one set by showTrayIcon.
  if (isTrayShown) {
    return;
  }
  setHost(hostOfPrograms(statusHostPrograms(bus, commandLineOf)));
}

void QtStatusItem::setHost(StatusHost newHost) {
  if (newHost != host) {
    hostOrThemeChanged([&] { host = newHost; });
  }
}

void QtStatusItem::setTheme(PanelTheme newTheme) {
  if (newTheme != theme) {
    hostOrThemeChanged([&] { theme = newTheme; });
  }
}

void QtStatusItem::hostOrThemeChanged(const std::function<void()>& change) {
  // The state is taken before and after the change, so a redraw happens only when the change
  // alters the icon.
  const bool wasReading = isReadingInIcon();
  const QColor oldColor = iconColor();
  const bool wasSymbolic = isSymbolicIcon();
  change();
  if (wasReading != isReadingInIcon()) {
    // The symbol comes or goes: so may the panel's rows that follow it.
    iconChanged();
  } else if (iconColor() != oldColor || isSymbolicIcon() != wasSymbolic) {
    iconChanged(false);
  }
}

bool QtStatusItem::isReadingInIcon() const {
  // The XEmbed tray never draws a label; otherwise the host's traits decide.
  return isTrayShown || !traitsOf(host).drawsLabel;
}

void QtStatusItem::showTrayIcon(bool isShown) {
  if (!isShown) {
    // The tray object is only hidden, not destroyed, so a later fallback reuses it with its
    // connection.
    if (tray) {
      tray->hide();
    }
    isTrayShown = false;
    return;
  }
  // Where no tray may be shown, nothing changes, including isTrayShown.
  if (!isTrayIconAllowed || !QSystemTrayIcon::isSystemTrayAvailable()) {
    return;
  }
  // No XEmbed tray draws a label.
  isTrayShown = true;
  host = StatusHost::xembed;
  // The reading now goes into the icon, so pixmaps drawn for the old host are dropped, and the
  // watts recorded here are what setTitle compares against.
  cachedPixmaps.reset();
  drawnWatts = wholeWatts(QString::fromStdString(buttonTitle));
  if (!tray) {
    tray = std::make_unique<QSystemTrayIcon>();
    QObject::connect(
        tray.get(), &QSystemTrayIcon::activated, tray.get(),
        [this](QSystemTrayIcon::ActivationReason reason) {
          if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) {
            activate();
          }
        });
  }
  updateToolTip();
  tray->setIcon(trayIcon());
  tray->show();
}

QColor QtStatusItem::iconColor() const {
  const QPalette palette = QApplication::palette();
  return iconColorOf(host, theme, tint ? std::optional<QColor>(toQColor(*tint)) : std::nullopt,
                     palette.color(QPalette::WindowText), palette.color(QPalette::Window));
}

bool QtStatusItem::isSymbolicIcon() const {
  // A tint or an icon carrying the reading stays a coloured image; only an untinted symbol goes to
  // a host that recolours symbols.
  return buttonImage && !tint && !isReadingInIcon() && traitsOf(host).recoloursSymbolicIcons;
}

QImage QtStatusItem::iconImage(int pixels) const {
  if (isReadingInIcon()) {
    return drawReadingIcon(wholeWatts(QString::fromStdString(buttonTitle)), pixels, iconColor(),
                           buttonFont ? toQFont(*buttonFont) : QApplication::font());
  }
  if (buttonImage) {
    return renderImage(*buttonImage, pixels, iconColor());
  }
  // Premultiplied format filled transparent: every pixel is zero, so the ARGB32 conversion stays
  // transparent.
  QImage empty(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  empty.fill(Qt::transparent);
  return empty;
}

IconPixmapList QtStatusItem::pixmaps() {
  // One list of five sizes is built on demand and kept until iconChanged or showTrayIcon resets
  // it.
  if (!cachedPixmaps) {
    IconPixmapList list;
    for (const int size : kIconSizes) {
      list.append(toIconPixmap(iconImage(size)));
    }
    cachedPixmaps = list;
  }
  return *cachedPixmaps;
}

// Built anew on each call; the tray keeps its own copy once set.
QIcon QtStatusItem::trayIcon() {
  QIcon icon;
  for (const int size : kIconSizes) {
    icon.addPixmap(QPixmap::fromImage(iconImage(size)));
  }
  return icon;
}

void QtStatusItem::paletteChanged() {
  // An icon with neither image nor reading is a transparent square that no colour changes.
  if ((buttonImage || isReadingInIcon()) && iconColor() != drawnColor) {
    iconChanged();
  }
}

void QtStatusItem::iconChanged(bool isStatusChange) {
  cachedPixmaps.reset();
  drawnColor = iconColor();
  drawnWatts = wholeWatts(QString::fromStdString(buttonTitle));
  QString name;
  QString themePath;
  // The folder is made once; if making it fails, no later call tries again and only pixmaps are
  // offered.
  if (!hasTriedIconFolder) {
    hasTriedIconFolder = true;
    iconFolder = IconFolder::make(iconFolderParent);
  }
  const QByteArray symbolic = iconFolder && isSymbolicIcon()
                                  ? renderSymbolicSvg(*buttonImage, kIconFileSize)
                                  : QByteArray();
  if (!symbolic.isEmpty()) {
    // The name is the SVG bytes' hash in hex, so the same symbol reuses its file.
    name = iconFolder->write(QStringLiteral("corvane-%1").arg(qHash(symbolic), 0, 16), symbolic,
                             IconFileKind::symbolicSvg);
  }
  // Without a symbolic SVG, a 22-pixel PNG of the drawn icon is written instead.
  if (name.isEmpty() && iconFolder) {
    const QImage file = iconImage(kIconFileSize);
    if (const QByteArray png = encodePng(file); !png.isEmpty()) {
      // Keyed by content: a state seen before needs no new file.
      name = iconFolder->write(
          QStringLiteral("corvane-%1")
              .arg(qHash(QByteArrayView(file.constBits(), file.sizeInBytes())), 0, 16),
          png);
    }
  }
  // An empty name leaves the theme path empty too, so hosts fall back to the pixmaps.
  if (!name.isEmpty()) {
    themePath = iconFolder->path();
  }
  item->setIcon(name, themePath);
  if (isStatusChange) {
    exporter->statusChanged();
  }
  if (tray) {
    tray->setIcon(trayIcon());
  }
}

void QtStatusItem::activate(int x, int y) {
  popUp(QPoint(x, y));
}

void QtStatusItem::activate() {
  std::optional<QPoint> iconCentre;
  // An invalid tray geometry leaves no point, and placement then uses only the pointer.
  if (tray && tray->geometry().isValid()) {
    iconCentre = tray->geometry().center();
  }
  popUp(iconCentre);
}

void QtStatusItem::popUp(std::optional<QPoint> hostPoint) {
  auto* menu = dynamic_cast<QtMenu*>(statusMenu.get());
  // Nothing opens where no popup can be placed; hosts then open the exported menu themselves.
  if (menu == nullptr || !canPlacePopups) {
    return;
  }
  // Taken once at the click, so every later re-placement after a resize keeps the same anchor.
  const QPoint pointer = QCursor::pos();
  // Kept by the menu, which places the popup again whenever its size changes while it shows.
  menu->popUp([pointer, hostPoint](const QSize& size) {
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (screen == nullptr) {
      screen = QGuiApplication::primaryScreen();
    }
    // With no screen at all, the popup's top left goes to the pointer.
    if (screen == nullptr) {
      return pointer;
    }
    return popupTopLeft({pointer, hostPoint, screen->geometry(), screen->availableGeometry(), size,
                         QGuiApplication::layoutDirection() == Qt::RightToLeft});
  });
}

}  // namespace corvane::qt
