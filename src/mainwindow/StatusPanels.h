// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The status bar (StatusBar1) and its panels: the connection, the counters,
// rates and bus load, then at its end the recording's and the replay's
// panels while they run; else the latest news of a replay or a database;
// else the notice. Every panel keeps a place of its own at the window's
// narrowest.

#include <QStatusBar>

class TFittedLabel;
class TRecorder;
class TReplay;

class QProgressBar;

class TStatusPanels : public QStatusBar {
  Q_OBJECT
public:
  explicit TStatusPanels(QWidget *parent);

  void SetConnected(bool connected);
  void ShowCounters(int rx, int tx, uint64_t lost);
  // Rates and bus load; empty while disconnected.
  void ShowRates(const QString &text);
  void SetRatesShown(bool shown);
  void ShowRecording(const TRecorder &recorder);
  // The replay's state; loop: a loop's round is told.
  void ShowReplay(const TReplay &replay, bool loop);
  // The database's news: its text, the file name in it, and the detail.
  void ShowDatabase(const QString &text, const QString &name, const QString &detail);

signals:
  // A click on the replay's panel: what it ran and what it skipped, whole.
  void ReplayDetailWanted(const QString &detail);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void ShowFilePanels();

  TFittedLabel *FPanels[4];
  TFittedLabel *FRates;
  TFittedLabel *FRecording;
  TFittedLabel *FReplay;
  QProgressBar *FReplayProgress;
  TFittedLabel *FDatabase;
  bool FRecordingOn = false;
  bool FReplaying = false;
  // Of the replay's and the database's panels, the one with the latest news:
  // it stays when nothing runs.
  TFittedLabel *FLatest = nullptr;
};
