// SPDX-License-Identifier: GPL-3.0-or-later
#include "Messages.h"

#include <QApplication>

#include <cstdio>

const char *const ApplicationTitle = "Molvar";

namespace {
bool Unattended = false;
} // namespace

void TellUnattended() { Unattended = true; }

QMessageBox::StandardButton Tell(QWidget *parent, QMessageBox::Icon icon, const char *objectName, const QString &text,
                                 QMessageBox::StandardButtons buttons) {
  if (Unattended) {
    std::fprintf(stderr, "molvar: %s\n", text.toLocal8Bit().constData());
    // The answer that changes nothing.
    return buttons & QMessageBox::Cancel ? QMessageBox::Cancel : buttons & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok;
  }
  QApplication::beep();
  QMessageBox box(icon, ApplicationTitle, text, buttons, parent);
  box.setObjectName(objectName);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}
