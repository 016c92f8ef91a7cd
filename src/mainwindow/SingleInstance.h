// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One Molvar per user: a program started while one runs (from a file
// manager, or "molvar FILE") hands its files to the running one and ends;
// a second main window only when asked for (--new-window). They meet on a
// local socket of the user's own.

#include <QObject>
#include <QStringList>

class QSocketNotifier;

// Where the running program listens: in the user's runtime folder.
QString InstanceSocketPath();

// Hands the files (none: just show the window) to the program listening at
// path; false when none listens there.
bool HandOverToRunning(const QString &path, const QStringList &files);

class TInstanceServer : public QObject {
  Q_OBJECT
public:
  explicit TInstanceServer(QObject *parent = nullptr);
  ~TInstanceServer() override;
  // Listens at path, taking it over from a program that has gone; false
  // when another one listens there.
  bool Listen(const QString &path);

signals:
  // Files handed over by a program started since (empty: show the window).
  void Handed(const QStringList &files);

private:
  void Accept();

  int FFd = -1;
  QString FPath;
  QSocketNotifier *FNotifier = nullptr;
};
