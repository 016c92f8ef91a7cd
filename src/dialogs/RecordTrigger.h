// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File > Record on a Trigger...: the condition a recording starts on (each
// time it turns true) and the seconds kept before and after it. A mistake is
// said in the dialog and keeps it open.

#include "analysis/Condition.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class TBusDatabases;

class TFormRecordTrigger : public QDialog {
  Q_OBJECT
public:
  explicit TFormRecordTrigger(QWidget *parent = nullptr);
  // Asks; on OK the condition (its signals found in dbs, which must outlive
  // it) and the spans.
  bool Ask(const TBusDatabases &dbs);
  std::unique_ptr<TCondition> TakeCondition() { return std::move(FCondition); }
  int64_t BeforeUs() const { return FBeforeUs; }
  int64_t AfterUs() const { return FAfterUs; }

  QLineEdit *EditTriggerCondition, *EditTriggerBefore, *EditTriggerAfter;
  QLabel *LabelTriggerProblem;
  QPushButton *BitBtnOk, *BitBtnCancel;

  void done(int result) override;

private:
  bool Read();
  const TBusDatabases *FDbs = nullptr;
  std::unique_ptr<TCondition> FCondition;
  int64_t FBeforeUs = 0, FAfterUs = 0;
};
