#pragma once

// Whether the host shows the exported menu, and the delegate told so: one opening of the host's
// menu is one opening of the delegate's, whatever the host says around it. A read of the closed
// menu glimpses it (runs the delegate's update, which opens nothing), at most once per event-loop
// turn; a host that says nothing of its openings but asks before showing gets an opening around
// its answer. Main thread only.

#include <QObject>

#include <functional>

#include "platform/qt/UpdateCoalescer.h"

namespace corvane::qt {

class QtMenu;

class HostMenuFollower final {
 public:
  // `context`: the object the follower's later work is posted to; it outlives this. `tellHosts`:
  // sends hosts that hold the layout what changed since they last read it; run after every update
  // of the menu the follower runs.
  HostMenuFollower(QObject* context, std::function<void()> tellHosts);

  // `menu` must outlive the follower or be replaced first; null follows nothing. Whatever the
  // next read shows, it glimpses the new menu first.
  void setMenu(QtMenu* menu);
  // The host says it shows the menu, or that it no longer does (or went away, or an item was
  // chosen, which closes the menu whether or not the host says so).
  void hostShows(bool isShown);
  // A chosen item's action ran: what a check mark stands for may have changed. Hosts that show
  // the menu without asking first see the new one, once the menu is closed.
  void actionPerformed();
  // The status item shows a new image or tint: the state may be new. `isLayoutHeld`: a host holds
  // the layout, and hears of the rows of now before it next opens the menu.
  void statusChanged(bool isLayoutHeld);
  // A host reads the closed menu, or someone else who shows the panel's rows is about to be
  // read: a glimpse, at most once per turn, and none while the menu is open.
  void glimpseForRead();
  // Before a host shows the closed menu: a glimpse, or, for a host that says nothing else of its
  // openings (`isOpening`), an opening around the answer. A menu the host shows stays as it
  // opened.
  void prepareToShow(bool isOpening);

  // The delegate was told the menu is open.
  [[nodiscard]] bool isOpen() const { return isDelegateOpen; }
  // Open as a host shows it, not only around an answer: what changes in it is told while open.
  [[nodiscard]] bool isHeldOpen() const { return isDelegateOpen && !isOpeningAroundAnswer; }

 private:
  // The menu is closed everywhere, so that a glimpse can update it.
  [[nodiscard]] bool canGlimpse() const;
  void glimpse();
  void glimpseForHosts();
  // Opens and closes the menu around one update and what it tells hosts.
  void openAroundAnswer();
  // Brings the delegate to the host's opening or closing.
  void followHost();
  void updateCheckMarks();

  QtMenu* menu = nullptr;
  std::function<void()> tellHosts;
  UpdateCoalescer turns;
  NextTurnTask followLater;
  NextTurnTask glimpseLater;
  NextTurnTask checkMarksLater;
  // As the host says: it shows the menu.
  bool isHostMenuOpen = false;
  // As the delegate was told.
  bool isDelegateOpen = false;
  // Inside an opening around an answer.
  bool isOpeningAroundAnswer = false;
  // Something may have changed since the last glimpse.
  bool isGlimpseNeeded = true;
  bool isCheckMarkStale = false;
};

}  // namespace corvane::qt
