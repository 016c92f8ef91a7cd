// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordTrigger.h"

#include "DialogButtons.h"
#include "frame/Numbers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <tuple>

TFormRecordTrigger::TFormRecordTrigger(QWidget *parent) : QDialog(parent) {
  setObjectName("FormRecordTrigger");
  setWindowTitle("Record on a Trigger");
  auto *grid = new QGridLayout(this);
  auto labelled = [&](int row, const char *caption, QLineEdit *&edit, const char *name, const char *text,
                      const char *hint) {
    edit = new QLineEdit(text, this);
    edit->setObjectName(name);
    edit->setToolTip(hint);
    auto *label = new QLabel(caption, this);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
  };
  labelled(0, "&Condition:", EditTriggerCondition, "EditTriggerCondition", "",
           "each time it turns true the recording keeps the frames around it: EngineSpeed > 6000, "
           "changes(DoorOpen), id == 7E8 && data[1] == 0x7F");
  EditTriggerCondition->setMinimumWidth(360);
  labelled(1, "&Before (s):", EditTriggerBefore, "EditTriggerBefore", "5", "seconds kept before each time");
  labelled(2, "&After (s):", EditTriggerAfter, "EditTriggerAfter", "2", "seconds kept after each time");
  LabelTriggerProblem = new QLabel(this);
  LabelTriggerProblem->setObjectName("LabelTriggerProblem");
  LabelTriggerProblem->setStyleSheet("color: #b00000");
  LabelTriggerProblem->setWordWrap(true);
  grid->addWidget(LabelTriggerProblem, 3, 0, 1, 2);
  AddOkCancel(this, BitBtnOk, {0, 0, 100, 30}, BitBtnCancel, {0, 0, 100, 30});
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtnOk);
  buttons->addWidget(BitBtnCancel);
  grid->addLayout(buttons, 4, 0, 1, 2);
}

bool TFormRecordTrigger::Ask(const TBusDatabases &dbs) {
  FDbs = &dbs;
  FCondition.reset();
  LabelTriggerProblem->clear();
  EditTriggerCondition->setFocus();
  return exec() == QDialog::Accepted;
}

bool TFormRecordTrigger::Read() {
  std::string why;
  FCondition = TCondition::Parse(EditTriggerCondition->text().toStdString(), FDbs, why);
  if (!FCondition) {
    LabelTriggerProblem->setText("Condition: " + QString::fromStdString(why));
    return false;
  }
  // The seconds before are held in memory as they pass: two minutes of a
  // full bus at most.
  for (const auto &[edit, us, name, most] : {std::tuple{EditTriggerBefore, &FBeforeUs, "Before", 120},
                                             std::tuple{EditTriggerAfter, &FAfterUs, "After", 86400}}) {
    // Seconds with a point, whatever the locale.
    const std::optional<double> s = ParseDouble(edit->text().trimmed().toStdString());
    if (!s || *s < 0 || *s > most) {
      LabelTriggerProblem->setText(QString("%1: seconds from 0 to %2, as 2.5").arg(name).arg(most));
      return false;
    }
    *us = static_cast<int64_t>(std::llround(*s * 1e6));
  }
  return true;
}

void TFormRecordTrigger::done(int result) {
  if (result == QDialog::Accepted && !Read())
    return;
  QDialog::done(result);
}
