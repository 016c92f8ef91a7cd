// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a window of the program opens: whole on the screen its main window
// is on, beside that window where there is room.

class QSize;
class QWidget;

// Sizes the window to wanted, within the screen of main, and places it on
// the side of main with more room, narrowed to that room down to usable;
// where no side has that much, at the screen's edge on the roomier side,
// over as little of main as can be. True when it covers nothing of main.
bool PlaceBeside(QWidget *window, const QWidget *main, const QSize &wanted, int usable);
