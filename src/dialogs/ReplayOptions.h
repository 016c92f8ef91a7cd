// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File > Replay Options > Speed, Identifiers and Span...: how fast a replay
// runs on the file's time, which identifiers it sends, and which span of the
// file. A mistake is said in the dialog and keeps it open.

#include "trace/Replay.h"

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFormReplayOptions : public QDialog {
  Q_OBJECT
public:
  explicit TFormReplayOptions(QWidget *parent = nullptr);
  // Shows options (their speed, identifiers and span); true with them
  // changed on OK.
  bool Edit(TReplayOptions &options);
  // "x2, 100-1FF, 10.5 s to 20 s": what differs from a whole file at its own
  // pace; empty when nothing does.
  static QString Describe(const TReplayOptions &options);

  QDoubleSpinBox *SpinReplaySpeed;
  QLineEdit *EditReplayIds, *EditReplayFrom, *EditReplayTo;
  QLabel *LabelReplayProblem;
  QPushButton *BitBtnOk, *BitBtnCancel;

  void done(int result) override;

private:
  // The controls read into options; false with the mistake shown.
  bool Read(TReplayOptions &options);
  TReplayOptions FRead;
};
