// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows' file dialogs: Qt's own (the same on every desktop, and
// driven by the tests as a user would), named for the tests.

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// A dialog that names a file to write; suffix is added to a name without one.
QFileDialog *SaveFileDialog(QWidget *parent, const char *name, const char *title, const char *filter,
                            const char *suffix);
// A dialog that names a log file to write, in any format written; the name
// ends as the type chosen asks.
QFileDialog *LogFileDialog(QWidget *parent, const char *name, const char *title);
// A dialog that chooses an existing file to read.
QFileDialog *ReadFileDialog(QWidget *parent, const char *name, const char *title, const char *filter);
// Shows the dialog; the file chosen, or none when it was cancelled.
QString ChooseFile(QFileDialog *dialog);
// Every file chosen (a dialog of several); empty when none was.
QStringList ChooseFiles(QFileDialog *dialog);
