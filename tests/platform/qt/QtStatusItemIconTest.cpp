// The status item's icon as hosts read it: pixmaps, and files by name in a private folder.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPalette>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "tests/platform/qt/StatusItemOnBusTest.h"

namespace corvane::qt::bustests {
namespace {

// The pixels of one icon size, as QColors, from the network-order ARGB bytes.
std::vector<QColor> pixelsOf(const IconPixmap& pixmap) {
  std::vector<QColor> pixels;
  for (qsizetype offset = 0; offset + 4 <= pixmap.bytes.size(); offset += 4) {
    const quint32 argb = qFromBigEndian<quint32>(pixmap.bytes.constData() + offset);
    pixels.push_back(QColor::fromRgba(argb));
  }
  return pixels;
}

// Every fully opaque pixel has `color`; at least a tenth of the square is opaque.
void expectDrawnIn(const IconPixmap& pixmap, const QColor& color) {
  int opaque = 0;
  for (const QColor& pixel : pixelsOf(pixmap)) {
    if (pixel.alpha() == 255) {
      ++opaque;
      ASSERT_EQ(pixel.rgb(), color.rgb()) << pixmap.width << " px";
    }
  }
  EXPECT_GE(opaque, pixmap.width * pixmap.height / 10) << pixmap.width << " px";
}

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
  EXPECT_EQ(QFileInfo(themePath).absolutePath(), folder.path());
  EXPECT_TRUE(QFileInfo(themePath).fileName().startsWith(QStringLiteral("corvane-icons-")));
  EXPECT_TRUE(QFile::exists(themePath + QLatin1Char('/') + plainName + QStringLiteral(".png")));

  itemSignals->clear();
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

  EXPECT_EQ(itemProperty(QStringLiteral("IconThemePath")).toString(), themePath);

  // The icon files go with the item.
  item.reset();
  EXPECT_FALSE(QDir(themePath).exists());
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}

TEST_F(StatusItemOnBusTest, PaletteChangeDrawsTheUntintedIconAnewInTheNewTextColour) {
  makeItem();
  appkit::StatusBarButton* button = item->button();
  const QPalette original = QApplication::palette();
  struct Restore {
    QPalette palette;
    ~Restore() { QApplication::setPalette(palette); }
  } restore{original};
  button->setImage(appKit->systemSymbolImage("bolt.fill"));
  ASSERT_TRUE(awaitItemSignals(1));
  const QString before = itemProperty(QStringLiteral("IconName")).toString();

  const QColor green(30, 200, 90);
  ASSERT_NE(original.color(QPalette::WindowText).rgb(), green.rgb());
  QPalette changed = original;
  changed.setColor(QPalette::WindowText, green);
  itemSignals->clear();
  QApplication::setPalette(changed);
  ASSERT_TRUE(awaitItemSignals(1));
  EXPECT_EQ(itemSignals->names(), QStringList{QStringLiteral("NewIcon")});
  expectDrawnIn(iconPixmaps().at(1), green);
  const QString after = itemProperty(QStringLiteral("IconName")).toString();
  EXPECT_NE(after, before);
  EXPECT_TRUE(QFile::exists(iconFile()));

  // A tinted icon keeps its tint whatever the theme: nothing to announce.
  const appkit::Color orange = appKit->systemOrangeColor();
  button->setContentTintColor(orange);
  ASSERT_TRUE(awaitItemSignals(2));
  itemSignals->clear();
  QApplication::setPalette(original);
  // A reply comes after every signal sent before it.
  (void)itemProperty(QStringLiteral("IconName"));
  EXPECT_TRUE(itemSignals->messages.empty())
      << itemSignals->names().join(QLatin1Char(',')).toStdString();
  expectDrawnIn(iconPixmaps().at(1), toQColor(orange));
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
    if (themePath.isEmpty()) {
      themePath = itemProperty(QStringLiteral("IconThemePath")).toString();
      firstListing =
          QDir(themePath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    EXPECT_EQ(itemProperty(QStringLiteral("IconThemePath")).toString(), themePath);
    EXPECT_FALSE(names.contains(name));
    names.append(name);
    EXPECT_TRUE(firstListing.contains(name + QStringLiteral(".png")));
    EXPECT_EQ(QImage(iconFile()).size(), QSize(22, 22));
  }

  // An image seen before comes under its name again.
  button->setContentTintColor(std::nullopt);
  button->setImage(appKit->systemSymbolImage("bolt.fill"));
  ASSERT_TRUE(processEventsUntil(
      [&] { return itemProperty(QStringLiteral("IconName")).toString() == names.front(); }));
}

TEST_F(StatusItemOnBusTest, WithoutAPrivateFolderTheIconComesAsPixmapsAlone) {
  const QString notAFolder = folder.filePath(QStringLiteral("a-file"));
  QFile file(notAFolder);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  remakeAppKit([&](QtAppKitConfig& changed) { changed.iconFolderParent = notAFolder; });
  makeItem();
  item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
  ASSERT_TRUE(awaitItemSignals(1));
  EXPECT_EQ(itemSignals->names(), QStringList{QStringLiteral("NewIcon")});
  EXPECT_EQ(itemProperty(QStringLiteral("IconName")).toString(), QString());
  EXPECT_EQ(iconPixmaps().size(), 5);
}

// Another user may make the folder an icon would go to first and plant a link in it, named like
// the icon, to a file of ours.
TEST_F(StatusItemOnBusTest, AFolderPlantedWhereIconsWentIsNeverWrittenThrough) {
  // Learn the icon's name, which is the image's, in a folder of no concern.
  makeItem();
  item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
  ASSERT_TRUE(awaitItemSignals(1));
  const QString name = itemProperty(QStringLiteral("IconName")).toString();
  ASSERT_FALSE(name.isEmpty());
  item.reset();

  QTemporaryDir shared;
  const QString victim = folder.filePath(QStringLiteral("secret"));
  QFile secret(victim);
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("secret");
  secret.close();
  const QString planted =
      shared.filePath(QStringLiteral("corvane-icons-%1").arg(QCoreApplication::applicationPid()));
  ASSERT_TRUE(QDir().mkpath(planted));
  ASSERT_TRUE(QFile::link(victim, planted + QLatin1Char('/') + name + QStringLiteral(".png")));
  if (geteuid() == 0) {
    // Another user's, as it would be on a shared machine.
    ASSERT_EQ(lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
  }
  chmod(QFile::encodeName(planted).constData(), 0777);

  remakeAppKit([&](QtAppKitConfig& changed) { changed.iconFolderParent = shared.path(); });
  watcher->registered.clear();
  makeItem();
  itemSignals->clear();
  item->button()->setImage(appKit->systemSymbolImage("bolt.fill"));
  ASSERT_TRUE(awaitItemSignals(1));
  EXPECT_EQ(itemProperty(QStringLiteral("IconName")).toString(), name);
  const QString themePath = itemProperty(QStringLiteral("IconThemePath")).toString();
  EXPECT_FALSE(themePath.startsWith(planted));
  EXPECT_TRUE(QImage(iconFile()).size() == QSize(22, 22));
  ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
  EXPECT_EQ(secret.readAll(), QByteArray("secret"));
}

}  // namespace
}  // namespace corvane::qt::bustests
