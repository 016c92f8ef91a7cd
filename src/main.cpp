// SPDX-License-Identifier: GPL-3.0-or-later
// Molvar: a desktop tool for a CAN bus behind a USB-to-CAN adapter.

#include "cli/CommandLine.h"
#include "dialogs/Messages.h"
#include "mainwindow/Application.h"
#include "mainwindow/SingleInstance.h"
#include "mainwindow/UnitMain.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

const char *const Usage =
    "usage: molvar [OPTIONS] [FILE...]\n"
    "The desktop tool for a CAN bus behind a Molvar USB-to-CAN adapter, and for\n"
    "logs of frames. Each FILE is opened by its kind: a set-up file (.vni) is\n"
    "loaded, a CAN database (.dbc, .kcd, .sym) is loaded, any other file is\n"
    "opened as a log in a trace window of its own.\n"
    "While Molvar runs, a second start hands its files to the running one.\n"
    "  --new-window         a main window of its own, even while one runs\n"
    "  -h, --help           this text\n"
    "  --version            the version\n"
    "Qt's own options (as -platform) are taken too.\n";

// Before the window system is asked for: help and the version need none.
bool Asked(int argc, char **argv, const char *a, const char *b = nullptr) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (!std::strcmp(argv[i], a) || (b && !std::strcmp(argv[i], b)))
      return true;
  return false;
}

} // namespace

int main(int argc, char *argv[]) {
  if (Asked(argc, argv, "--help", "-h")) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (Asked(argc, argv, "--version")) {
    std::printf("molvar %s\n", MOLVAR_VERSION);
    return 0;
  }
  QApplication app(argc, argv);
  // What is left once Qt has taken its own options.
  TCommandLine line("molvar", {{"help", 'h'}, {"version"}, {"new-window"}});
  std::vector<std::string> arguments;
  for (const QString &a : QApplication::arguments().mid(1))
    arguments.push_back(a.toLocal8Bit().toStdString());
  if (!line.Parse(arguments))
    return line.Mistake(line.Error());
  QStringList files;
  for (const std::string &f : line.Arguments())
    files << QString::fromLocal8Bit(f.c_str());
  // One program per user: a second start hands its files over and ends.
  const QString socket = InstanceSocketPath();
  if (!line.Has("new-window") && HandOverToRunning(socket, files))
    return 0;
  SetUpApplication();
  CloseOnTerminationSignals();
  try {
    CreateForms();
    FormMain->show();
    TInstanceServer server;
    if (!line.Has("new-window")) {
      server.Listen(socket);
      QObject::connect(&server, &TInstanceServer::Handed, FormMain, [](const QStringList &handed) {
        if (!FormMain)
          return;
        FormMain->setWindowState(FormMain->windowState() & ~Qt::WindowMinimized);
        FormMain->raise();
        FormMain->activateWindow();
        for (const QString &path : handed)
          FormMain->OpenFile(path);
      });
    }
    for (const QString &path : files)
      FormMain->OpenFile(path);
    app.exec();
    DestroyForms();
  } catch (const std::exception &e) {
    QMessageBox::critical(nullptr, ApplicationTitle, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, ApplicationTitle, QString());
  }
  return 0;
}
