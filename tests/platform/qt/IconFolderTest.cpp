/*
 * Tests IconFolder and encodePng through what they leave on disk and return: the new folder's
 * place, mode and owner, the parent chosen between a runtime and a cache folder, the names write
 * hands back with the bytes behind them, and the folder's removal. A recursive listing taken right
 * after make is compared with one taken after writes, so every name write returns must already
 * have been in the folder at the start and no entry may be added. encodePng is checked by decoding
 * its output and comparing pixels in one straight-alpha format.
 */
#include "platform/qt/IconFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace corvane::qt {
namespace {

// An unreadable or missing file gives an empty array, so it never equals the non-empty contents
// the tests expect.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry under `path`, hidden ones too, relative to it.
QStringList everythingUnder(const QString& path) {
  QStringList found;
  const QDir folder(path);
  // Hidden and System make dot files, links and other special entries show up; NoDotAndDotDot
  // keeps "." and ".." out, which would otherwise recurse without end.
  for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot)) {
    found.append(entry.fileName());
    // Linked folders are listed but not entered, so the walk stays under `path` and a link to an
    // ancestor cannot loop.
    if (entry.isDir() && !entry.isSymLink()) {
      for (const QString& inner : everythingUnder(entry.filePath())) {
        // Nested entries come out as relative paths, e.g. "sub" holding "a.png" adds "sub" and
        // then "sub/a.png".
        found.append(entry.fileName() + QLatin1Char('/') + inner);
      }
    }
  }
  return found;
}

TEST(IconFolder, IsMadeFreshAndPrivateInsideTheParent) {
  QTemporaryDir parent;
  const auto folder = IconFolder::make(parent.path());
  ASSERT_NE(folder, nullptr);
  // absolutePath() of the folder's own path is the folder holding it, so this requires the new
  // folder to sit directly in the parent, not deeper.
  EXPECT_EQ(QFileInfo(folder->path()).absolutePath(), parent.path());
  EXPECT_TRUE(QFileInfo(folder->path()).fileName().startsWith(QStringLiteral("corvane-icons-")));
  struct stat status {};
  // lstat rather than stat: a symbolic link at the path reports as a link and fails S_ISDIR
  // instead of passing as its target.
  ASSERT_EQ(lstat(QFile::encodeName(folder->path()).constData(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  // Masking with 07777 keeps the setuid, setgid and sticky bits as well as the permissions, so
  // exactly 0700 means owner-only access and none of those extra bits.
  EXPECT_EQ(status.st_mode & 07777, 0700U);
  EXPECT_EQ(status.st_uid, geteuid());

  // A second one never shares the first one's folder.
  const auto second = IconFolder::make(parent.path());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->path(), folder->path());
}

TEST(IconFolder, IsNotMadeWhereNoFolderOfOursCanBe) {
  QTemporaryDir scratch;
  QFile file(scratch.filePath(QStringLiteral("a-file")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // One parent that does not exist and one that is a regular file; neither may yield a folder.
  const QString cases[] = {
      scratch.filePath(QStringLiteral("missing")),
      scratch.filePath(QStringLiteral("a-file")),
  };
  for (const QString& parent : cases) {
    SCOPED_TRACE(parent.toStdString());
    EXPECT_EQ(IconFolder::make(parent), nullptr);
  }
}

// The session's runtime folder only when it is ours alone; else a folder of our own in the cache,
// and never one that falls back to the temporary folder or the root.
TEST(IconFolder, GoesInTheRuntimeFolderWhenPrivateElseInTheCache) {
  struct Case {
    const char* name;
    // Makes the runtime folder in the scratch folder and answers its path.
    std::function<QString(const QString& scratch)> runtime;
    bool isCacheMissing;
    // "runtime", "cache" or "" for none.
    QString expected;
  };
  // chmod follows mkdir because mkdir's mode is reduced by the process umask, e.g. 01777 under
  // umask 022 would become 01755; chmod sets the exact bits each case needs.
  const auto folderWithMode = [](mode_t mode) {
    return [mode](const QString& scratch) {
      QString path = scratch + QStringLiteral("/run");
      EXPECT_EQ(mkdir(QFile::encodeName(path).constData(), mode), 0);
      EXPECT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
      return path;
    };
  };
  // Only a real directory with mode 0700 counts as the runtime folder; group or world access, an
  // empty, missing or relative path, and a link all send the parent to the cache.
  const Case cases[] = {
      {"private runtime folder", folderWithMode(0700), false, QStringLiteral("runtime")},
      {"runtime folder others may enter", folderWithMode(0755), false, QStringLiteral("cache")},
      {"runtime folder anyone may write", folderWithMode(01777), false, QStringLiteral("cache")},
      {"no runtime folder", [](const QString&) { return QString(); }, false,
       QStringLiteral("cache")},
      {"runtime folder that is missing",
       [](const QString& scratch) { return scratch + QStringLiteral("/gone"); }, false,
       QStringLiteral("cache")},
      {"relative runtime folder", [](const QString&) { return QStringLiteral("run"); }, false,
       QStringLiteral("cache")},
      {"runtime folder that is a link to a private one",
       [](const QString& scratch) {
         const QString real = scratch + QStringLiteral("/real");
         EXPECT_EQ(mkdir(QFile::encodeName(real).constData(), 0700), 0);
         // "run" is a link to a folder that is private, so choosing the cache here means the
         // runtime path itself must be a real directory, not merely lead to one.
         EXPECT_TRUE(QFile::link(real, scratch + QStringLiteral("/run")));
         return scratch + QStringLiteral("/run");
       },
       false, QStringLiteral("cache")},
      {"cache folder not made yet", folderWithMode(0755), true, QStringLiteral("cache")},
      {"neither", [](const QString&) { return QString(); }, true, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir scratch;
    const QString runtime = c.runtime(scratch.path());
    // "neither": a cache folder whose own parent is missing can't be made.
    const QString cache = c.expected.isEmpty() ? scratch.filePath(QStringLiteral("no/.cache"))
                                               : scratch.filePath(QStringLiteral(".cache"));
    if (!c.isCacheMissing) {
      ASSERT_TRUE(QDir().mkpath(cache));
    }
    const QString parent = IconFolder::parentFor(runtime, cache);
    if (c.expected == QLatin1String("runtime")) {
      EXPECT_EQ(parent, runtime);
    } else if (c.expected == QLatin1String("cache")) {
      // The cache result is a "corvane" folder in the cache, owner-only, and make must succeed
      // inside it.
      EXPECT_EQ(parent, cache + QStringLiteral("/corvane"));
      struct stat status {};
      ASSERT_EQ(lstat(QFile::encodeName(parent).constData(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0700U);
      EXPECT_NE(IconFolder::make(parent), nullptr);
    } else {
      EXPECT_TRUE(parent.isEmpty());
    }
  }
}

// Hosts read a folder's listing again only every few seconds: an image announced under a name
// that was not there at their last reading would show as missing until the next.
TEST(IconFolder, WritesEachNewImageCompleteUnderANameTheFolderHeldFromTheStart) {
  QTemporaryDir parent;
  const auto folder = IconFolder::make(parent.path());
  ASSERT_NE(folder, nullptr);
  QStringList atStart = everythingUnder(folder->path());
  atStart.sort();
  // A fresh folder is expected to hold entries already, the names later writes will take.
  ASSERT_FALSE(atStart.isEmpty());
  for (const QString& entry : atStart) {
    // Each entry is a PNG or a "-symbolic.svg" and none is hidden.
    EXPECT_TRUE(entry.endsWith(QStringLiteral(".png")) ||
                entry.endsWith(QStringLiteral("-symbolic.svg")))
        << entry.toStdString();
    EXPECT_FALSE(entry.startsWith(QLatin1Char('.'))) << entry.toStdString();
  }

  const QByteArray first("first image");
  const QByteArray second("second image");
  const QString firstName = folder->write(QStringLiteral("corvane-aa"), first);
  const QString secondName = folder->write(QStringLiteral("corvane-bb"), second);
  ASSERT_FALSE(firstName.isEmpty());
  ASSERT_FALSE(secondName.isEmpty());
  EXPECT_NE(firstName, secondName);
  // write returns the name without its extension, and that name plus ".png" was already listed
  // before the write.
  EXPECT_TRUE(atStart.contains(firstName + QStringLiteral(".png")));
  EXPECT_TRUE(atStart.contains(secondName + QStringLiteral(".png")));
  EXPECT_EQ(readAll(folder->path() + QLatin1Char('/') + firstName + QStringLiteral(".png")), first);
  EXPECT_EQ(readAll(folder->path() + QLatin1Char('/') + secondName + QStringLiteral(".png")),
            second);
  // No part-written file left behind, nothing new.
  QStringList now = everythingUnder(folder->path());
  now.sort();
  // Equal listings mean the writes replaced kept files in place and left no partial or extra file
  // behind.
  EXPECT_EQ(now, atStart);

  // An image written before keeps its name and its file.
  EXPECT_EQ(folder->write(QStringLiteral("corvane-aa"), QByteArray("other")), firstName);
  EXPECT_EQ(readAll(folder->path() + QLatin1Char('/') + firstName + QStringLiteral(".png")), first);

  // A symbolic icon too, under a name of its own that tells hosts what it is, and that no image's
  // name begins: hosts that look for shorter forms of a name find no image in its place.
  const QByteArray svg("<svg/>");
  const QString symbolicName =
      folder->write(QStringLiteral("corvane-aa"), svg, IconFileKind::symbolicSvg);
  ASSERT_TRUE(symbolicName.endsWith(QStringLiteral("-symbolic"))) << symbolicName.toStdString();
  EXPECT_TRUE(atStart.contains(symbolicName + QStringLiteral(".svg")));
  EXPECT_EQ(readAll(folder->path() + QLatin1Char('/') + symbolicName + QStringLiteral(".svg")),
            svg);
  for (const QString& entry : atStart) {
    // section(..., 0, 0) takes the text before the first dot, e.g. "name.png" gives "name", so the
    // symbolic name may begin with no listed entry's stem followed by '-'.
    EXPECT_FALSE(symbolicName.startsWith(entry.section(QLatin1Char('.'), 0, 0) + QLatin1Char('-')))
        << entry.toStdString();
  }
  EXPECT_EQ(folder->write(QStringLiteral("corvane-aa"), svg, IconFileKind::symbolicSvg),
            symbolicName);
  now = everythingUnder(folder->path());
  now.sort();
  EXPECT_EQ(now, atStart);
}

TEST(IconFolder, OnceTheKeptNamesAreTakenANewImageComesUnderItsKey) {
  QTemporaryDir parent;
  const auto folder = IconFolder::make(parent.path());
  ASSERT_NE(folder, nullptr);
  for (const IconFileKind kind : {IconFileKind::png, IconFileKind::symbolicSvg}) {
    const QString extension =
        kind == IconFileKind::png ? QStringLiteral(".png") : QStringLiteral(".svg");
    SCOPED_TRACE(extension.toStdString());
    // kept counts the listed files of this kind, the names reserved for it at creation.
    const auto kept = static_cast<int>(everythingUnder(folder->path())
                                           .filter(QRegularExpression(extension + QLatin1Char('$')))
                                           .size());
    QStringList names;
    // Three writes past the reserved names check that once those are used up each new image takes
    // its key as its name.
    for (int image = 0; image < kept + 3; ++image) {
      const QString key = QStringLiteral("corvane-key%1").arg(image);
      const QByteArray data = key.toUtf8();
      const QString name = folder->write(key, data, kind);
      ASSERT_FALSE(name.isEmpty()) << image;
      EXPECT_FALSE(names.contains(name)) << image;
      names.append(name);
      EXPECT_EQ(readAll(folder->path() + QLatin1Char('/') + name + extension), data);
      if (image >= kept) {
        // E.g. with kept = 4, image 4 has key "corvane-key4" and gets name "corvane-key4" for a
        // PNG, "corvane-key4-symbolic" for a symbolic SVG.
        EXPECT_EQ(name, kind == IconFileKind::png ? key : key + QStringLiteral("-symbolic"));
      }
    }
  }

  // A key becomes a file name only inside the folder and never hidden.
  const QString cases[] = {QString(), QStringLiteral("../escape"), QStringLiteral("a/b"),
                           QStringLiteral(".hidden")};
  // An empty key, one leaving the folder, one with a slash and one starting with a dot are each
  // refused with an empty name.
  for (const QString& key : cases) {
    SCOPED_TRACE(key.toStdString());
    EXPECT_TRUE(folder->write(key, QByteArray("image")).isEmpty());
  }
  // "../escape" would have landed beside the folder in the parent; no such file may exist.
  EXPECT_FALSE(QFile::exists(parent.filePath(QStringLiteral("escape.png"))));
}

TEST(IconFolder, GoesWithEverythingWrittenIntoIt) {
  QTemporaryDir parent;
  auto folder = IconFolder::make(parent.path());
  ASSERT_NE(folder, nullptr);
  ASSERT_FALSE(folder->write(QStringLiteral("corvane-aa"), QByteArray("one")).isEmpty());
  ASSERT_FALSE(folder->write(QStringLiteral("corvane-bb"), QByteArray("two")).isEmpty());
  // Destroying the folder object must remove the folder and everything in it, leaving the parent
  // empty.
  folder.reset();
  EXPECT_EQ(everythingUnder(parent.path()), QStringList());
}

TEST(IconPng, ReadsBackAsTheSamePixels) {
  struct Case {
    const char* name;
    QImage image;
  };
  const auto drawn = [](QSize size, QImage::Format format,
                        const std::function<void(QImage&)>& draw) {
    // A new QImage's pixels are not initialised, so filling with transparent first gives each case
    // a defined background.
    QImage image(size, format);
    image.fill(Qt::transparent);
    draw(image);
    return image;
  };
  const Case cases[] = {
      {"transparent", drawn({22, 22}, QImage::Format_ARGB32_Premultiplied, [](QImage&) {})},
      {"one pixel",
       drawn({1, 1}, QImage::Format_ARGB32,
             [](QImage& image) { image.setPixelColor(0, 0, QColor(10, 200, 30, 255)); })},
      // Edges drawn with antialiasing hold partly covered pixels: the straight colour of a
      // premultiplied one must come out, not a darker one.
      {"antialiased, premultiplied, not square",
       drawn({31, 17}, QImage::Format_ARGB32_Premultiplied,
             [](QImage& image) {
               QPainter painter(&image);
               painter.setRenderHint(QPainter::Antialiasing);
               painter.setPen(Qt::NoPen);
               painter.setBrush(QColor(201, 94, 0, 180));
               painter.drawEllipse(QRectF(1.3, 2.7, 27.1, 12.4));
             })},
      {"opaque, without alpha", drawn({5, 3}, QImage::Format_RGB32,
                                      [](QImage& image) {
                                        image.fill(QColor(1, 2, 3));
                                        image.setPixelColor(4, 2, QColor(250, 251, 252));
                                      })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray png = encodePng(c.image);
    // Output must begin with the eight-byte PNG signature.
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage read = QImage::fromData(png, "PNG");
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.size(), c.image.size());
    // Both sides go to RGBA8888, a non-premultiplied format, so a premultiplied source is compared
    // by its straight colour and any darkening from premultiplied pixels fails the equality.
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGBA8888),
              c.image.convertToFormat(QImage::Format_RGBA8888));
  }
  // A null image encodes to an empty array.
  EXPECT_EQ(encodePng(QImage()), QByteArray());
}

}  // namespace
}  // namespace corvane::qt
