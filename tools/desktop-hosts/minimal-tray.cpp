// The yardstick for Corvane's running cost: about the least a Qt 6 tray program can be, a
// QSystemTrayIcon with a three-item menu whose tool tip changes every second. Built and run by
// measure-cost.sh, never by the project's build.

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QPixmap pixmap(22, 22);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.fillRect(4, 6, 14, 10, Qt::black);
  }
  QMenu menu;
  menu.addAction(QStringLiteral("First"));
  menu.addAction(QStringLiteral("Second"));
  menu.addAction(QStringLiteral("Quit"), &application, &QApplication::quit);
  QSystemTrayIcon tray{QIcon(pixmap)};
  tray.setContextMenu(&menu);
  tray.show();
  int seconds = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout,
                   [&] { tray.setToolTip(QStringLiteral("%1 W").arg(++seconds)); });
  timer.start(1000);
  return QApplication::exec();
}
