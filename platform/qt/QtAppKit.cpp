#include "platform/qt/QtAppKit.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <unistd.h>

#include <array>
#include <functional>
#include <utility>

#include "platform/qt/DBusCalls.h"
#include "platform/qt/DBusMenuExporter.h"
#include "platform/qt/IconFolder.h"
#include "platform/qt/QtMenu.h"
#include "platform/qt/StatusNotifierItem.h"

namespace corvane::qt {

namespace {

constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// The sizes hosts draw items at: 16 and 22 on most panels, the rest for larger or scaled ones.
constexpr std::array<int, 5> kIconSizes{16, 22, 24, 32, 48};
// The size of the icon files hosts read by name; they scale it to their own.
constexpr int kIconFileSize = 22;

IconPixmap toIconPixmap(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  IconPixmap pixmap{argb.width(), argb.height(), {}};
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
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ApplicationPaletteChange &&
        watched == QCoreApplication::instance()) {
      onChange();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onChange;
};

class QtStatusItem final : public appkit::StatusItem, public appkit::StatusBarButton {
 public:
  QtStatusItem(const QtAppKitConfig& config, int number)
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
                                          [this](int x, int y) { activate(x, y); }})),
        exporter(std::make_unique<DBusMenuExporter>(bus)),
        paletteWatcher([this] { paletteChanged(); }) {
    publish();
  }

  ~QtStatusItem() override {
    exporter->setMenu(nullptr);
    if (isPublished) {
      bus.unregisterService(serviceName);
      bus.unregisterObject(QString::fromLatin1(kItemPath));
      bus.unregisterObject(QString::fromLatin1(kMenuPath));
    }
  }

  QtStatusItem(const QtStatusItem&) = delete;
  QtStatusItem& operator=(const QtStatusItem&) = delete;

  // StatusItem.
  appkit::StatusBarButton* button() override { return this; }
  void setMenu(std::shared_ptr<appkit::Menu> menu) override {
    statusMenu = std::move(menu);
    exporter->setMenu(std::dynamic_pointer_cast<QtMenu>(statusMenu));
  }
  [[nodiscard]] std::shared_ptr<appkit::Menu> menu() const override { return statusMenu; }

  // StatusBarButton.
  [[nodiscard]] appkit::ImagePosition imagePosition() const override { return position; }
  void setImagePosition(appkit::ImagePosition newPosition) override { position = newPosition; }
  [[nodiscard]] std::shared_ptr<appkit::Image> image() const override { return buttonImage; }
  void setImage(std::shared_ptr<appkit::Image> image) override {
    buttonImage = std::move(image);
    iconChanged();
  }
  [[nodiscard]] std::string title() const override { return buttonTitle; }
  void setTitle(std::string title) override {
    buttonTitle = std::move(title);
    const QString label = QString::fromStdString(buttonTitle);
    item->setLabel(label, labelGuide(label));
    if (tray) {
      tray->setToolTip(label);
    }
  }
  [[nodiscard]] std::optional<appkit::Font> font() const override { return buttonFont; }
  // Hosts draw the label in their own font; the font only sizes what we draw.
  void setFont(appkit::Font font) override { buttonFont = std::move(font); }
  [[nodiscard]] std::optional<appkit::Color> contentTintColor() const override { return tint; }
  void setContentTintColor(std::optional<appkit::Color> color) override {
    tint = color;
    iconChanged();
  }

 private:
  void publish() {
    if (!bus.isConnected()) {
      showTrayIcon(true);
      return;
    }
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
                       if (newOwner.isEmpty()) {
                         showTrayIcon(true);
                       } else {
                         registerWithWatcher();
                       }
                     });
    if (bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService))) {
      registerWithWatcher();
    } else {
      showTrayIcon(true);
    }
  }

  void registerWithWatcher() {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QString::fromLatin1(kWatcherService), QStringLiteral("RegisterStatusNotifierItem"));
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(QDBusMessage(call) << serviceName),
                                                watcher.get());
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, watcher.get(),
                     [this](QDBusPendingCallWatcher* finished) {
                       showTrayIcon(finished->isError());
                       finished->deleteLater();
                     });
  }

  void showTrayIcon(bool isShown) {
    if (!isShown) {
      if (tray) {
        tray->hide();
      }
      return;
    }
    if (!isTrayIconAllowed || !QSystemTrayIcon::isSystemTrayAvailable()) {
      return;
    }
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
    tray->setToolTip(QString::fromStdString(buttonTitle));
    tray->setIcon(trayIcon());
    tray->show();
  }

  [[nodiscard]] QColor iconColor() const {
    return tint ? toQColor(*tint) : QApplication::palette().color(QPalette::WindowText);
  }

  // Without an image, a transparent square: hosts draw a "missing image" sign for an item with
  // no icon at all, where the button shows only its title.
  [[nodiscard]] QImage iconImage(int pixels) const {
    if (buttonImage) {
      return renderImage(*buttonImage, pixels, iconColor());
    }
    QImage empty(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    return empty;
  }

  IconPixmapList pixmaps() {
    if (!cachedPixmaps) {
      IconPixmapList list;
      for (const int size : kIconSizes) {
        list.append(toIconPixmap(iconImage(size)));
      }
      cachedPixmaps = list;
    }
    return *cachedPixmaps;
  }

  QIcon trayIcon() {
    QIcon icon;
    for (const int size : kIconSizes) {
      icon.addPixmap(QPixmap::fromImage(iconImage(size)));
    }
    return icon;
  }

  // An untinted image is drawn in the palette's text colour: a new theme needs it drawn anew.
  void paletteChanged() {
    if (buttonImage && !tint && iconColor() != drawnColor) {
      iconChanged();
    }
  }

  void iconChanged() {
    cachedPixmaps.reset();
    drawnColor = iconColor();
    QString name;
    QString themePath;
    if (!hasTriedIconFolder) {
      hasTriedIconFolder = true;
      iconFolder = IconFolder::make(iconFolderParent);
    }
    if (iconFolder) {
      const QImage file = iconImage(kIconFileSize);
      if (const QByteArray png = encodePng(file); !png.isEmpty()) {
        // Keyed by content: a state seen before needs no new file.
        name = iconFolder->write(
            QStringLiteral("corvane-%1")
                .arg(qHash(QByteArrayView(file.constBits(), file.sizeInBytes())), 0, 16),
            png);
      }
      if (!name.isEmpty()) {
        themePath = iconFolder->path();
      }
    }
    item->setIcon(name, themePath);
    exporter->statusChanged();
    if (tray) {
      tray->setIcon(trayIcon());
    }
  }

  // A click on the item, with the point the host sent.
  void activate(int x, int y) { popUp(QPoint(x, y)); }

  // A click without a point from the host: the tray icon's own place stands for it.
  void activate() {
    std::optional<QPoint> iconCentre;
    if (tray && tray->geometry().isValid()) {
      iconCentre = tray->geometry().center();
    }
    popUp(iconCentre);
  }

  void popUp(std::optional<QPoint> hostPoint) {
    auto* menu = dynamic_cast<QtMenu*>(statusMenu.get());
    if (menu == nullptr || !canPlacePopups) {
      return;
    }
    const QPoint pointer = QCursor::pos();
    menu->popUp([&](const QSize& size) {
      const QScreen* screen = QGuiApplication::screenAt(pointer);
      if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
      }
      if (screen == nullptr) {
        return pointer;
      }
      return popupTopLeft({pointer, hostPoint, screen->geometry(), screen->availableGeometry(),
                           size, QGuiApplication::layoutDirection() == Qt::RightToLeft});
    });
  }

  QDBusConnection bus;
  QString iconFolderParent;
  bool isTrayIconAllowed;
  bool canPlacePopups;
  QString serviceName;
  std::unique_ptr<StatusNotifierItem> item;
  std::unique_ptr<DBusMenuExporter> exporter;
  std::unique_ptr<QDBusServiceWatcher> watcher;
  std::unique_ptr<QSystemTrayIcon> tray;
  bool isPublished = false;
  bool hasTriedIconFolder = false;
  std::unique_ptr<IconFolder> iconFolder;
  std::optional<IconPixmapList> cachedPixmaps;
  // The colour the icon was last drawn in.
  QColor drawnColor;
  PaletteWatcher paletteWatcher;

  std::shared_ptr<appkit::Menu> statusMenu;
  appkit::ImagePosition position = appkit::ImagePosition::noImage;
  std::shared_ptr<appkit::Image> buttonImage;
  std::string buttonTitle;
  std::optional<appkit::Font> buttonFont;
  std::optional<appkit::Color> tint;
};

}  // namespace

void QtApplication::setActivationPolicy(appkit::ActivationPolicy policy) {
  QApplication::setQuitOnLastWindowClosed(policy == appkit::ActivationPolicy::regular);
}

void QtApplication::run() {
  if (isTerminated) {
    return;
  }
  if (appDelegate != nullptr) {
    QTimer::singleShot(0, qApp, [this] { appDelegate->applicationDidFinishLaunching(); });
  }
  QApplication::exec();
}

void QtApplication::terminate() {
  isTerminated = true;
  // Every event loop ends, nested ones first, once the callback in progress has returned.
  QCoreApplication::exit(0);
}

void QtApplication::activate() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && !window->windowFlags().testFlag(Qt::Popup)) {
      window->raise();
      window->activateWindow();
    }
  }
}

QtAppKit::QtAppKit(QtAppKitConfig configuration)
    : config(std::move(configuration)), drawingContext(std::make_shared<DrawingContext>()) {
  if (!config.setTracking) {
    config.setTracking = [](bool) {};
  }
  if (!config.canPlacePopups) {
    config.canPlacePopups = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  }
}

QtAppKit::~QtAppKit() = default;

std::shared_ptr<appkit::StatusItem> QtAppKit::statusItem(double /*length*/) {
  // Hosts size the item to its content whatever is asked.
  return std::make_shared<QtStatusItem>(config, ++itemCount);
}

std::shared_ptr<appkit::Menu> QtAppKit::makeMenu() {
  return std::make_shared<QtMenu>(application, config.setTracking);
}

std::shared_ptr<appkit::MenuItem> QtAppKit::makeMenuItem(std::string title, std::string action,
                                                         std::string keyEquivalent) {
  return std::make_shared<QtMenuItem>(std::move(title), std::move(action), std::move(keyEquivalent),
                                      false);
}

std::shared_ptr<appkit::MenuItem> QtAppKit::separatorItem() {
  return std::make_shared<QtMenuItem>("", "", "", true);
}

std::shared_ptr<appkit::Image> QtAppKit::systemSymbolImage(std::string_view name) {
  return makeSymbolImage(name, drawingContext);
}

std::shared_ptr<appkit::Image> QtAppKit::drawnImage(appkit::Size size, bool isFlipped,
                                                    appkit::DrawingHandler handler) {
  return makeDrawnImage(size, isFlipped, std::move(handler), drawingContext);
}

appkit::Font QtAppKit::menuBarFont(double pointSize) {
  return qt::menuBarFont(pointSize);
}

appkit::Font QtAppKit::monospacedDigitSystemFont(double pointSize, appkit::FontWeight /*weight*/) {
  return qt::monospacedDigitSystemFont(pointSize);
}

appkit::Color QtAppKit::systemOrangeColor() {
  return qt::systemOrangeColor();
}

std::unique_ptr<appkit::Alert> QtAppKit::makeAlert() {
  return config.makeAlert ? config.makeAlert() : nullptr;
}

std::unique_ptr<appkit::Alert> QtAppKit::alertWithError(const foundation::Error& error) {
  return config.alertWithError ? config.alertWithError(error) : nullptr;
}

}  // namespace corvane::qt
