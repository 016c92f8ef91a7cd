// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a log is written: a regular file is replaced only once it is whole
// (written beside it, synced, then renamed over it), so a failed write never
// leaves half a file nor loses the one there; a device, FIFO or standard
// output ("-") is written in place as the bytes come; a directory is
// refused. A refusal says the system's reason ("No space left on device").

#include <QIODevice>
#include <QString>

class TOutputFile : public QIODevice {
  Q_OBJECT
public:
  TOutputFile() = default;
  ~TOutputFile() override; // an output not committed is given up

  // false with the reason in errorString().
  bool Open(const QString &path);
  // Whether the bytes go straight to their place (a device, a FIFO,
  // standard output): then what was written stays whatever comes after.
  bool InPlace() const { return FTemporary.isEmpty(); }
  // The output made whole: synced and, for a file, put in its place.
  bool Commit();
  void Cancel();

  bool isSequential() const override { return FSequential; }
  bool seek(qint64 pos) override;
  qint64 size() const override;

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *data, qint64 size) override;

private:
  bool Fail(int error);

  int FFd = -1;
  bool FOwned = false;
  bool FSequential = true;
  QString FPath;      // where it goes
  QString FTemporary; // where it is written first; empty: in place
};
