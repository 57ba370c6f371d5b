#include "platform/qt/IconFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace corvane::qt {
namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry under `path`, hidden ones too, relative to it.
QStringList everythingUnder(const QString& path) {
  QStringList found;
  const QDir folder(path);
  for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot)) {
    found.append(entry.fileName());
    if (entry.isDir() && !entry.isSymLink()) {
      for (const QString& inner : everythingUnder(entry.filePath())) {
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
  EXPECT_EQ(QFileInfo(folder->path()).absolutePath(), parent.path());
  EXPECT_TRUE(QFileInfo(folder->path()).fileName().startsWith(QStringLiteral("corvane-icons-")));
  struct stat status {};
  ASSERT_EQ(lstat(QFile::encodeName(folder->path()).constData(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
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
  const QString cases[] = {
      scratch.filePath(QStringLiteral("missing")),
      scratch.filePath(QStringLiteral("a-file")),
  };
  for (const QString& parent : cases) {
    SCOPED_TRACE(parent.toStdString());
    EXPECT_EQ(IconFolder::make(parent), nullptr);
  }
}

TEST(IconFolder, WritesEachNewNameCompleteIntoAFolderOfItsOwn) {
  QTemporaryDir parent;
  const auto folder = IconFolder::make(parent.path());
  ASSERT_NE(folder, nullptr);
  const QByteArray first("first image");
  const QByteArray second("second image");

  const QString firstPath = folder->write(QStringLiteral("corvane-1"), first);
  const QString secondPath = folder->write(QStringLiteral("corvane-2"), second);
  ASSERT_FALSE(firstPath.isEmpty());
  ASSERT_FALSE(secondPath.isEmpty());
  EXPECT_NE(firstPath, secondPath);
  EXPECT_TRUE(firstPath.startsWith(folder->path() + QLatin1Char('/')));
  EXPECT_EQ(readAll(firstPath + QStringLiteral("/corvane-1.png")), first);
  EXPECT_EQ(readAll(secondPath + QStringLiteral("/corvane-2.png")), second);
  // Nothing but the two files under their names: no part-written file left behind.
  const QString firstFolder = QFileInfo(firstPath).fileName();
  const QString secondFolder = QFileInfo(secondPath).fileName();
  QStringList expected{firstFolder, firstFolder + QStringLiteral("/corvane-1.png"), secondFolder,
                       secondFolder + QStringLiteral("/corvane-2.png")};
  QStringList found = everythingUnder(folder->path());
  expected.sort();
  found.sort();
  EXPECT_EQ(found, expected);

  // A name written before is where it was, unchanged.
  EXPECT_EQ(folder->write(QStringLiteral("corvane-1"), QByteArray("other")), firstPath);
  EXPECT_EQ(readAll(firstPath + QStringLiteral("/corvane-1.png")), first);
}

TEST(IconFolder, RefusesNamesThatLeaveOrHideInTheFolder) {
  QTemporaryDir parent;
  const auto folder = IconFolder::make(parent.path());
  ASSERT_NE(folder, nullptr);
  const QString cases[] = {QString(), QStringLiteral("../escape"), QStringLiteral("a/b"),
                           QStringLiteral(".hidden")};
  for (const QString& name : cases) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(folder->write(name, QByteArray("image")).isEmpty());
  }
  EXPECT_FALSE(QFile::exists(parent.filePath(QStringLiteral("escape.png"))));
}

TEST(IconFolder, GoesWithEverythingWrittenIntoIt) {
  QTemporaryDir parent;
  auto folder = IconFolder::make(parent.path());
  ASSERT_NE(folder, nullptr);
  ASSERT_FALSE(folder->write(QStringLiteral("corvane-1"), QByteArray("one")).isEmpty());
  ASSERT_FALSE(folder->write(QStringLiteral("corvane-2"), QByteArray("two")).isEmpty());
  folder.reset();
  EXPECT_EQ(everythingUnder(parent.path()), QStringList());
}

}  // namespace
}  // namespace corvane::qt
