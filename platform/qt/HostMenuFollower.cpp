#include "platform/qt/HostMenuFollower.h"

#include <QApplication>

#include <utility>

#include "platform/qt/QtMenu.h"

namespace corvane::qt {

HostMenuFollower::HostMenuFollower(QObject* context, std::function<void()> tellHostsOfChanges)
    : tellHosts(std::move(tellHostsOfChanges)),
      turns(context),
      followLater(context, [this] { followHost(); }),
      glimpseLater(context, [this] { glimpseForHosts(); }),
      checkMarksLater(context, [this] { updateCheckMarks(); }) {}

void HostMenuFollower::setMenu(QtMenu* newMenu) {
  menu = newMenu;
  isGlimpseNeeded = true;
}

void HostMenuFollower::hostShows(bool isShown) {
  isHostMenuOpen = isShown;
  followHost();
}

void HostMenuFollower::actionPerformed() {
  isCheckMarkStale = true;
  checkMarksLater.schedule();
}

bool HostMenuFollower::canGlimpse() const {
  // Our own popup shows the menu (opened by a click on the item): it is open, and stays so.
  return !isHostMenuOpen && !isDelegateOpen && menu != nullptr && menu->delegate() != nullptr &&
         QApplication::activePopupWidget() == nullptr;
}

void HostMenuFollower::glimpseForRead() {
  // A read is not an opening: panels read the closed menu many times a second around their own
  // registration and the item's changes, and an opening's update would take a sample each time.
  if (canGlimpse() && turns.takeTurn()) {
    glimpse();
  }
}

void HostMenuFollower::glimpse() {
  isGlimpseNeeded = false;
  isCheckMarkStale = false;
  menu->delegate()->menuNeedsUpdate(*menu);
  tellHosts();
}

void HostMenuFollower::openAroundAnswer() {
  appkit::MenuDelegate* delegate = menu->delegate();
  isGlimpseNeeded = false;
  isCheckMarkStale = false;
  isOpeningAroundAnswer = true;
  delegate->menuNeedsUpdate(*menu);
  isDelegateOpen = true;
  delegate->menuWillOpen(*menu);
  // Told before the answer that follows: such hosts read no layout after asking.
  tellHosts();
  isDelegateOpen = false;
  delegate->menuDidClose(*menu);
  isOpeningAroundAnswer = false;
}

void HostMenuFollower::prepareToShow(bool isOpening) {
  // A menu the host shows stays as it opened: its update ran then, and a check mark that
  // changed under the pointer would show a state the person never chose.
  if (canGlimpse() && turns.takeTurn()) {
    if (isOpening) {
      openAroundAnswer();
    } else {
      glimpse();
    }
  }
}

void HostMenuFollower::followHost() {
  if (menu == nullptr || menu->delegate() == nullptr) {
    return;
  }
  appkit::MenuDelegate* delegate = menu->delegate();
  if (isHostMenuOpen && !isDelegateOpen) {
    // Hosts that open and close at full speed get one opening per turn; the last word counts.
    if (!turns.takeTurn()) {
      followLater.schedule();
      return;
    }
    delegate->menuNeedsUpdate(*menu);
    isCheckMarkStale = false;
    isDelegateOpen = true;
    delegate->menuWillOpen(*menu);
    tellHosts();
  } else if (!isHostMenuOpen && isDelegateOpen) {
    isDelegateOpen = false;
    // Whatever happens while it is closed may change the rows the next read should show.
    isGlimpseNeeded = true;
    delegate->menuDidClose(*menu);
    if (isCheckMarkStale) {
      checkMarksLater.schedule();
    }
  }
}

void HostMenuFollower::statusChanged(bool isLayoutHeld) {
  if (isOpeningAroundAnswer || menu == nullptr) {
    return;
  }
  isGlimpseNeeded = true;
  if (isLayoutHeld) {
    // After the refresh that wrote the status item has ended: a glimpse runs one of its own.
    glimpseLater.schedule();
  }
}

void HostMenuFollower::glimpseForHosts() {
  if (!isGlimpseNeeded || !canGlimpse()) {
    return;
  }
  if (!turns.takeTurn()) {
    glimpseLater.schedule();
    return;
  }
  glimpse();
}

void HostMenuFollower::updateCheckMarks() {
  if (!isCheckMarkStale || isHostMenuOpen || isDelegateOpen || menu == nullptr ||
      menu->delegate() == nullptr) {
    return;
  }
  if (!turns.takeTurn()) {
    checkMarksLater.schedule();
    return;
  }
  isCheckMarkStale = false;
  menu->delegate()->menuNeedsUpdate(*menu);
  tellHosts();
}

}  // namespace corvane::qt
