// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatabaseLoader.h"

#include "files/IniFile.h"
#include "dialogs/Messages.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <algorithm>

namespace {
// Adds "s" for every n but 1: "1 message", "0 messages", "3 messages".
QString Count(qsizetype n, const char *what) { return QString("%1 %2%3").arg(n).arg(what).arg(n == 1 ? "" : "s"); }

// What tells a changed file from the one loaded: its size and its time.
QString FileStamp(const QFileInfo &info) {
  // Size then last-modified milliseconds. A change to either makes a different stamp.
  return QString("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}
} // namespace

TDatabaseLoader::~TDatabaseLoader() {
  // Only threads still running are waited for here. Finished ones have already left FReaders.
  for (QThread *reader : FReaders) {
    reader->wait();
    delete reader;
  }
}

// Gathers the reader's error and every error and note of the database into problems. On an error
// it returns false and keeps the loaded database as it was. Without an error, file.Database is
// dereferenced, so the reader must supply one.
bool TDatabaseLoader::Use(const QString &path, TDatabaseFile file, QStringList &problems) {
  if (!file.Error.empty())
    problems << QString::fromStdString(file.Error);
  if (file.Database)
    for (const TDbError &e : file.Database->Errors)
      problems << QString("line %1: %2").arg(e.Line).arg(QString::fromStdString(e.Text));
  if (file.Database)
    for (const TDbError &e : file.Database->Notes)
      problems << QString("line %1: %2").arg(e.Line).arg(QString::fromStdString(e.Text));
  if (!file.Error.empty())
    return false;
  FUnread = file.Database->ErrorCount;
  auto db = std::make_unique<TDatabase>(std::move(*file.Database));
  // Emitted before FDatabase takes the new one, so the old database still exists while listeners
  // switch.
  emit Changed(db.get());
  FDatabase = std::move(db);
  FPath = path;
  FStamp = FileStamp(QFileInfo(path));
  emit Used(path);
  const QString name = QFileInfo(path).fileName();
  emit News(name + ": " + Count(static_cast<qsizetype>(FDatabase->Messages.size()), "message"), name, path);
  return true;
}

bool TDatabaseLoader::Load(const QString &path, QStringList &problems) {
  return Use(path, ReadDatabaseFile(QFile::encodeName(path).toStdString()), problems);
}

void TDatabaseLoader::ReadLater(const QString &path, std::function<void(TDatabaseFile)> done) {
  const QString name = QFileInfo(path).fileName();
  emit News(name + ": reading...", name, path);
  // Only the newest request's callback runs. A file read earlier that finishes later is dropped.
  const int request = ++FRequest;
  auto result = std::make_shared<TDatabaseFile>();
  const std::string native = QFile::encodeName(path).toStdString();
  // The shared result lives until both the thread and the finished handler are done with it.
  QThread *reader = QThread::create([result, native] { *result = ReadDatabaseFile(native); });
  FReaders.push_back(reader);
  connect(reader, &QThread::finished, this, [this, reader, request, result, done] {
    // Removed before deleteLater, so the destructor never waits on or deletes this reader again.
    FReaders.erase(std::find(FReaders.begin(), FReaders.end(), reader));
    reader->deleteLater();
    if (request == FRequest)
      done(std::move(*result));
  });
  reader->start();
}

void TDatabaseLoader::Gone(const QString &path, const QStringList &problems) {
  const QString name = QFileInfo(path).fileName();
  // Why it could not be read: missing, unreadable, or no database at all.
  const bool missing = !QFileInfo::exists(path) || problems.isEmpty();
  // The status line carries the first problem, and the detail carries all of them.
  emit News(QString("%1: %2").arg(name, missing ? QString("not found") : "not read: " + problems.first()), name,
            path + "\n" + problems.join('\n'));
}

void TDatabaseLoader::LoadLater(const QString &path) {
  ReadLater(path, [this, path](TDatabaseFile file) {
    QStringList problems;
    const bool loaded = Use(path, std::move(file), problems);
    if (!loaded)
      Gone(path, problems);
    // Problems are also reported after a successful load. The count is then the unread statements
    // plus the notes; after a failure it is the number of problem lines.
    if (!problems.isEmpty())
      emit Problems(path, loaded, problems,
                    loaded ? FUnread + FDatabase->NoteCount : static_cast<size_t>(problems.size()));
  });
}

// Whatever became of the file is said in the status bar; the window goes on
// all the same.
void TDatabaseLoader::LoadRemembered(TIniFile &ini) {
  const QString path = ini.ReadString("Database", "File", QString());
  // Without a remembered file, the reading is at once over.
  if (path.isEmpty()) {
    emit RememberedRead();
    return;
  }
  const QString stamp = ini.ReadString("Database", "Stamp", QString());
  FPath = path; // kept while it is read, and when it cannot be
  ReadLater(path, [this, path, stamp](TDatabaseFile file) {
    QStringList problems;
    if (!Use(path, std::move(file), problems)) {
      Gone(path, problems);
    } else {
      QString note;
      // FStamp was set by Use just before this, so it is the file's present stamp. A run that
      // stored no stamp gets no note.
      if (!stamp.isEmpty() && stamp != FStamp)
        note += ", changed since the last run";
      if (FUnread > 0)
        note += ", " + Count(static_cast<qsizetype>(FUnread), "statement") + " not read";
      const QString name = QFileInfo(path).fileName();
      emit News(name + ": " + Count(static_cast<qsizetype>(FDatabase->Messages.size()), "message") + note, name,
                path + (problems.isEmpty() ? QString() : "\n" + problems.mid(0, 10).join('\n')));
    }
    // Emitted whether the file loaded or not.
    emit RememberedRead();
  });
}

void TDatabaseLoader::Remember(TIniFile &ini) const {
  if (FPath.isEmpty())
    return;
  ini.WriteString("Database", "File", FPath);
  // An empty stamp is not written, so the next run adds no "changed" note.
  if (!FStamp.isEmpty())
    ini.WriteString("Database", "Stamp", FStamp);
}

void TellDatabaseProblems(QWidget *parent, const QString &path, bool loaded, const QStringList &problems,
                          size_t unread) {
  QString text = loaded ? QString("The database \"%1\" was loaded, without the statements it could not read and with "
                                  "those it read otherwise than written:\n")
                              .arg(path)
                        : QString("The database \"%1\" could not be read:\n").arg(path);
  text += QStringList(problems.mid(0, 10)).join('\n');
  // Only ten problems are listed. With unread 25, "... and 15 more" follows.
  if (unread > 10)
    text += QString("\n... and %1 more").arg(unread - 10);
  Tell(parent, loaded ? QMessageBox::Warning : QMessageBox::Critical, "MessageDatabase", text, QMessageBox::Ok);
}
