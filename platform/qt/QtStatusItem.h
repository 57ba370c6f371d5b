#pragma once

// The status item of the AppKit seam on Qt, its own button: a StatusNotifierItem and the exported
// menu, published on the session bus and registered with the panel's StatusNotifierWatcher (again
// when a new one starts); an XEmbed tray icon while no watcher takes it or the bus is not
// connected. The icon follows the tint, made to stand out from the panel behind it, else a colour
// that shows on the host's panel where its colour is known (from the host, or the theme the
// desktop reports), else the palette's text colour, and is also written as files for hosts that
// read it by name; hosts that recolour symbolic icons get an untinted symbol as one. Where the host
// draws no label (known by what it is, and the XEmbed tray), the icon carries the reading instead
// of the symbol: the title's whole watts above a small "W". A click opens the menu as a popup where
// a popup can be placed. Unpublished when destroyed. Main thread only.

#include <QColor>
#include <QDBusConnection>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/AppKit.h"
#include "platform/qt/DBusTypes.h"
#include "platform/qt/QtAppKit.h"
#include "platform/qt/StatusHosts.h"

class QDBusServiceWatcher;
class QSystemTrayIcon;
class QTimer;

namespace corvane::qt {

class DBusMenuExporter;
class DesktopTheme;
class IconFolder;
class StatusNotifierItem;

class QtStatusItem final : public appkit::StatusItem, public appkit::StatusBarButton {
 public:
  // `number` tells apart the items of one process in their bus names.
  QtStatusItem(const QtAppKitConfig& config, int number);
  ~QtStatusItem() override;

  QtStatusItem(const QtStatusItem&) = delete;
  QtStatusItem& operator=(const QtStatusItem&) = delete;

  // StatusItem.
  appkit::StatusBarButton* button() override { return this; }
  void setMenu(std::shared_ptr<appkit::Menu> menu) override;
  [[nodiscard]] std::shared_ptr<appkit::Menu> menu() const override { return statusMenu; }

  // StatusBarButton.
  // imageOnly exports no label. The icon shows whatever the position: hosts draw a sign for a
  // missing image in place of an item without one.
  [[nodiscard]] appkit::ImagePosition imagePosition() const override { return position; }
  void setImagePosition(appkit::ImagePosition newPosition) override;
  [[nodiscard]] std::shared_ptr<appkit::Image> image() const override { return buttonImage; }
  void setImage(std::shared_ptr<appkit::Image> image) override;
  [[nodiscard]] std::string title() const override { return buttonTitle; }
  void setTitle(std::string title) override;
  [[nodiscard]] std::optional<appkit::Font> font() const override { return buttonFont; }
  // Hosts draw the label in their own font; the reading drawn into the icon takes the font's
  // family, at the icon's size.
  void setFont(appkit::Font font) override;
  [[nodiscard]] std::optional<appkit::Color> contentTintColor() const override { return tint; }
  void setContentTintColor(std::optional<appkit::Color> color) override;

 private:
  void publish();
  void registerWithWatcher();
  void showTrayIcon(bool isShown);

  // Asks the bus who hosts the item and draws the icon anew where that changes what it shows.
  void detectHost();
  void setHost(StatusHost newHost);
  // The desktop reports a new theme: the panel behind the icon may have changed with it.
  void setTheme(PanelTheme newTheme);
  // Draws the icon anew where `change` (of the host or the theme) changes what it shows.
  void hostOrThemeChanged(const std::function<void()>& change);
  // The host draws no label: the icon carries the reading.
  [[nodiscard]] bool isReadingInIcon() const;
  void updateLabel();
  // The tool tip: the title as the label reads it, then every row the panel shows, one a line.
  void updateToolTip();
  // A host is about to read the tool tip: rows older than the title are brought up to date.
  void toolTipRead();
  void followPanels();

  [[nodiscard]] QColor iconColor() const;
  // The host draws the symbol in its panel's own colour from a symbolic icon: an untinted symbol
  // on a host that recolours them. A tint is the state's own colour, which such a host would
  // paint over: tinted symbols and the reading stay images in the colour chosen here.
  [[nodiscard]] bool isSymbolicIcon() const;
  // The reading where the host draws no label. Else the symbol; without one, a transparent
  // square: hosts draw a "missing image" sign for an item with no icon at all,
  // where the button shows only its title.
  [[nodiscard]] QImage iconImage(int pixels) const;
  IconPixmapList pixmaps();
  QIcon trayIcon();
  // The icon is drawn in colours taken from the palette: a new theme may need it drawn anew.
  void paletteChanged();
  // `isStatusChange`: the symbol or its tint changed, and with it perhaps the panel's rows; not
  // so for new digits of the reading.
  void iconChanged(bool isStatusChange = true);

  // A click on the item, with the point the host sent.
  void activate(int x, int y);
  // A click without a point from the host: the tray icon's own place stands for it.
  void activate();
  void popUp(std::optional<QPoint> hostPoint);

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
  // Calls paletteChanged() when the application's palette changes.
  std::unique_ptr<QObject> paletteWatcher;
  CommandLineReader commandLineOf;
  StatusHost host = StatusHost::unknown;
  PanelTheme theme = PanelTheme::unknown;
  std::unique_ptr<DesktopTheme> desktopTheme;
  // Looks at the hosts again once the event loop turns, however many registered meanwhile.
  std::unique_ptr<QTimer> hostCheck;
  bool isTrayShown = false;
  // The whole watts the icon shows, where it shows the reading.
  std::optional<QString> drawnWatts;
  // The panel views of the menu followed for the tool tip, with the token that ends it.
  std::vector<std::pair<std::weak_ptr<appkit::View>, int>> followedPanels;
  // The title changed since the panel's rows last did.
  bool isRowsStale = true;
  // A glimpse for a host reading the tool tip is under way: what it writes is read at once.
  bool isGlimpsingForToolTip = false;

  std::shared_ptr<appkit::Menu> statusMenu;
  appkit::ImagePosition position = appkit::ImagePosition::noImage;
  std::shared_ptr<appkit::Image> buttonImage;
  std::string buttonTitle;
  std::optional<appkit::Font> buttonFont;
  std::optional<appkit::Color> tint;
};

}  // namespace corvane::qt
