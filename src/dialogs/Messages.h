// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's title on its message boxes, and the one way it tells the
// user something: a beep and a modal message box, named for the tests.

#include <QMessageBox>

class QString;
class QWidget;

extern const char *const ApplicationTitle;

// Beeps and shows the text until the user closes the box; the button
// pressed.
QMessageBox::StandardButton Tell(QWidget *parent, QMessageBox::Icon icon, const char *objectName, const QString &text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Cancel);
// From now on (the program ends on a signal) messages go to standard error,
// and no box waits for an answer nobody will give.
void TellUnattended();
