// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusPanels.h"

#include "widgets/FittedLabel.h"
#include "UnitMainLayout.h"
#include "trace/Recorder.h"
#include "trace/Replay.h"

#include "dialogs/ReplayOptions.h"

#include <QEvent>
#include <QFileInfo>
#include <QProgressBar>

namespace {
const char *const CopyrightNotice = "(C) 2026 The Molvar developers";
} // namespace

TStatusPanels::TStatusPanels(QWidget *parent) : QStatusBar(parent) {
  setObjectName("StatusBar1");
  setFixedHeight(mainlayout::StatusBarHeight);
  setSizeGripEnabled(false);
  // The connection, the counters and the notice at the widths they have
  // always had where there is room; rates and bus load after the counters;
  // then the recording's, the replay's and the database's news.
  using TCut = TFittedLabel::TCut;
  FPanels[0] = new TFittedLabel(this, "StatusPanel0", TCut::Never, 120);
  FPanels[1] = new TFittedLabel(this, "StatusPanel1", TCut::Never, 100);
  FPanels[2] = new TFittedLabel(this, "StatusPanel2", TCut::Never, 100);
  FRates = new TFittedLabel(this, "StatusPanelRates", TCut::Never);
  FRecording = new TFittedLabel(this, "StatusPanelRecording", TCut::Allowed);
  FReplay = new TFittedLabel(this, "StatusPanelReplay", TCut::Allowed);
  FDatabase = new TFittedLabel(this, "StatusPanelDatabase", TCut::Allowed);
  FPanels[3] = new TFittedLabel(this, "StatusPanel3", TCut::Allowed, 200);
  for (TFittedLabel *p : {FPanels[0], FPanels[1], FPanels[2], FRates, FRecording, FReplay, FDatabase})
    addWidget(p);
  addPermanentWidget(FPanels[3]);
  for (TFittedLabel *p : {FRecording, FReplay, FDatabase})
    p->setVisible(false);
  FReplayProgress = new QProgressBar(this);
  FReplayProgress->setObjectName("ProgressReplay");
  FReplayProgress->setRange(0, 100);
  FReplayProgress->setMaximumWidth(120);
  FReplayProgress->setVisible(false);
  addWidget(FReplayProgress);
  FReplay->setCursor(Qt::PointingHandCursor);
  FReplay->installEventFilter(this);
  FPanels[0]->setAlignment(Qt::AlignCenter);
  FPanels[3]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FPanels[0]->SetText("disconnected");
  FPanels[3]->SetText(CopyrightNotice);
}

bool TStatusPanels::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FReplay && event->type() == QEvent::MouseButtonRelease)
    emit ReplayDetailWanted(FReplay->toolTip());
  return QStatusBar::eventFilter(watched, event);
}

void TStatusPanels::SetConnected(bool connected) { FPanels[0]->SetText(connected ? "connected" : "disconnected"); }

void TStatusPanels::ShowCounters(int rx, int tx, uint64_t lost) {
  QString text = QString("Rx: %1").arg(rx);
  // Frames the communication thread had to drop are never hidden.
  if (lost > 0)
    text += QString(" (lost %1)").arg(lost);
  FPanels[1]->SetText(text);
  FPanels[2]->SetText(QString("Tx: %1").arg(tx));
}

void TStatusPanels::ShowRates(const QString &text) { FRates->SetText(text); }
void TStatusPanels::SetRatesShown(bool shown) { FRates->setVisible(shown); }

void TStatusPanels::ShowRecording(const TRecorder &recorder) {
  FRecordingOn = recorder.Recording();
  if (FRecordingOn) {
    const QString name = QFileInfo(recorder.Path()).fileName();
    // On a trigger: how often it went off, or that it waits.
    const int times = recorder.Occurrences();
    const QString trigger = times < 0   ? QString()
                            : times == 0 ? QString(" (waiting for the trigger)")
                                         : QString(" (triggered %1 times)").arg(times);
    FRecording->SetText(QString("Recording %1: %2 frames, %3 KB%4")
                            .arg(name)
                            .arg(recorder.Frames())
                            .arg((recorder.Bytes() + 1023) / 1024)
                            .arg(trigger),
                        name);
  }
  ShowFilePanels();
}

void TStatusPanels::ShowReplay(const TReplay &replay, bool loop) {
  FReplaying = replay.Running();
  const QString name = QFileInfo(replay.Path()).fileName();
  // What it did first, the file's name last: a narrow window cuts the name.
  // A loop's percentage is of its round.
  const QString round = loop ? QString("round %1, ").arg(replay.Round()) : QString();
  const QString options = TFormReplayOptions::Describe(replay.Options());
  QString left = replay.LeftOut() > 0 ? QString(", %1 left out").arg(replay.LeftOut()) : QString();
  if (replay.NotSendable() > 0)
    left += QString(", %1 FD or error frames not sent").arg(replay.NotSendable());
  QString text = replay.Running() ? QString("Replay: %1%2 %, %3 frames sent").arg(round).arg(replay.Percent()).arg(replay.Sent())
                                  : QString("Replay ended: %1 frames sent, %2 lines skipped").arg(replay.Sent()).arg(replay.Skipped());
  text += left + (options.isEmpty() ? QString() : " (" + options + ")") + ": " + name;
  FReplay->SetText(text, name);
  FReplayProgress->setValue(replay.Percent());
  FReplayProgress->setVisible(FReplaying);
  // Which lines were skipped and why, the first few of them; a click on the
  // panel shows them.
  QStringList detail{replay.Path()};
  detail << replay.SkippedLines();
  if (replay.Skipped() > static_cast<uint64_t>(replay.SkippedLines().size()))
    detail << QString("... and %1 more").arg(replay.Skipped() - replay.SkippedLines().size());
  FReplay->SetDetail(detail.join('\n'));
  FLatest = FReplay;
  ShowFilePanels();
}

void TStatusPanels::ShowDatabase(const QString &text, const QString &name, const QString &detail) {
  FDatabase->SetText(text, name);
  FDatabase->SetDetail(detail);
  FLatest = FDatabase;
  ShowFilePanels();
}

void TStatusPanels::ShowFilePanels() {
  const bool quiet = !FRecordingOn && !FReplaying;
  FRecording->setVisible(FRecordingOn);
  FReplay->setVisible(FReplaying || (quiet && FLatest == FReplay));
  FDatabase->setVisible(quiet && FLatest == FDatabase);
  FPanels[3]->setVisible(quiet && FLatest == nullptr);
}
