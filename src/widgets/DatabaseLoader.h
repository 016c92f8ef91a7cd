// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's CAN database: read in a thread of its own while the window
// goes on (a large file takes a while), used when it has been read,
// remembered in the settings file and read again at the next start. Of
// several reads asked for, the last one's file is used.

#include "database/DatabaseFile.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QThread;
class QWidget;
class TIniFile;

class TDatabaseLoader : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  ~TDatabaseLoader() override;

  const TDatabase *Database() const { return FDatabase.get(); }
  // The file of the database in use (empty for none).
  const QString &Path() const { return FPath; }
  // Reads and uses the file at once; what it could not read is in problems.
  // False when it holds no database.
  bool Load(const QString &path, QStringList &problems);
  // Reads the file in the background; Problems follows when it could not
  // be read whole.
  void LoadLater(const QString &path);
  bool Reading() const { return !FReaders.empty(); }
  // The last run's database, and this run's for the next.
  void LoadRemembered(TIniFile &ini);
  void Remember(TIniFile &ini) const;

signals:
  // A database to use (the old one goes after the signal: views let go of it
  // then).
  void Changed(const TDatabase *db);
  // What the status bar says of it.
  void News(const QString &text, const QString &name, const QString &detail);
  // A file chosen that could not be read whole: loaded tells whether the
  // rest was used; unread counts the statements not read.
  void Problems(const QString &path, bool loaded, const QStringList &problems, size_t unread);
  // The last run's database, read (or not): what waited for it can go on.
  void RememberedRead();
  // The database of this file is the one in use now.
  void Used(const QString &path);

private:
  bool Use(const QString &path, TDatabaseFile file, QStringList &problems);
  void ReadLater(const QString &path, std::function<void(TDatabaseFile)> done);
  void Gone(const QString &path, const QStringList &problems);

  std::unique_ptr<TDatabase> FDatabase;
  size_t FUnread = 0; // statements of the database's file not read
  QString FPath;
  QString FStamp;
  std::vector<QThread *> FReaders;
  int FRequest = 0;
};

// Says which statements of a database chosen could not be read (the first
// few of them), and whether the rest is used.
void TellDatabaseProblems(QWidget *parent, const QString &path, bool loaded, const QStringList &problems,
                          size_t unread);
