// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPlacement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

bool PlaceBeside(QWidget *window, const QWidget *main, const QSize &wanted, int usable) {
  window->resize(wanted);
  if (!main || !main->screen())
    return true;
  const QRect area = main->screen()->availableGeometry();
  const QRect frame = main->frameGeometry();
  // The window manager's frame, taken to be as the main window's.
  const QSize decoration = frame.size() - main->size();
  const int roomRight = area.right() - frame.right() - decoration.width();
  const int roomLeft = frame.left() - area.left() - decoration.width();
  // On equal room the window goes to the right.
  const bool right = roomRight >= roomLeft;
  const int room = std::max(roomRight, roomLeft);
  // The window is never narrowed below its own minimum size hint.
  usable = std::max(usable, window->minimumSizeHint().width());
  // Example: wanted width 600 with usable 300. A room of 400 gives w = 400; a room of 200 falls
  // back to the screen's width less the decoration.
  const int w = std::max(1, std::min(wanted.width(), room >= usable ? room : area.width() - decoration.width()));
  const int h = std::max(1, std::min(wanted.height(), area.height() - decoration.height()));
  window->resize(w, h);
  int x;
  if (room >= usable)
    x = right ? frame.right() + 1 : frame.left() - w - decoration.width();
  else
    x = right ? area.right() + 1 - w - decoration.width() : area.left();
  // The std::max keeps the clamp's upper bound from falling below area.top() when the window is
  // taller than the screen.
  const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - h - decoration.height()));
  window->move(x, y);
  return room >= usable;
}
