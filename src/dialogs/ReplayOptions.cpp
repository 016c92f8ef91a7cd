// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplayOptions.h"

#include "DialogButtons.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {
QString Seconds(int64_t us) { return QString::number(static_cast<double>(us) / 1e6, 'f', 6).remove(QRegularExpression("\\.?0+$")); }

// Seconds since the file's start, or empty for none.
bool ReadSeconds(const QString &text, int64_t &us, int64_t none) {
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    us = none;
    return true;
  }
  bool ok = false;
  const double s = t.toDouble(&ok); // a point, whatever the locale
  if (!ok || !std::isfinite(s) || s < 0 || s > 1e9)
    return false;
  us = static_cast<int64_t>(std::llround(s * 1e6));
  return true;
}
} // namespace

TFormReplayOptions::TFormReplayOptions(QWidget *parent) : QDialog(parent) {
  setObjectName("FormReplayOptions");
  setWindowTitle("Replay Options");
  auto *grid = new QGridLayout(this);
  auto labelled = [&](int row, const char *caption, QWidget *w, const char *name, const char *hint) {
    w->setObjectName(name);
    w->setToolTip(hint);
    auto *label = new QLabel(caption, this);
    label->setBuddy(w);
    grid->addWidget(label, row, 0);
    grid->addWidget(w, row, 1);
  };
  SpinReplaySpeed = new QDoubleSpinBox(this);
  SpinReplaySpeed->setRange(0.01, 1000);
  SpinReplaySpeed->setDecimals(2);
  SpinReplaySpeed->setValue(1);
  SpinReplaySpeed->setPrefix("x ");
  labelled(0, "&Speed:", SpinReplaySpeed, "SpinReplaySpeed", "the file's time runs this many times as fast");
  EditReplayIds = new QLineEdit(this);
  EditReplayIds->setPlaceholderText("all (or 100-1FF, 7E8, !7DF)");
  labelled(1, "&Identifiers:", EditReplayIds, "EditReplayIds", "the identifiers sent, as the log's filter names them");
  EditReplayFrom = new QLineEdit(this);
  EditReplayFrom->setPlaceholderText("the start");
  labelled(2, "&From (s):", EditReplayFrom, "EditReplayFrom", "seconds since the file's start");
  EditReplayTo = new QLineEdit(this);
  EditReplayTo->setPlaceholderText("the end");
  labelled(3, "&To (s):", EditReplayTo, "EditReplayTo", "seconds since the file's start");
  LabelReplayProblem = new QLabel(this);
  LabelReplayProblem->setObjectName("LabelReplayProblem");
  LabelReplayProblem->setStyleSheet("color: #b00000");
  LabelReplayProblem->setWordWrap(true);
  grid->addWidget(LabelReplayProblem, 4, 0, 1, 2);
  AddOkCancel(this, BitBtnOk, {0, 0, 100, 30}, BitBtnCancel, {0, 0, 100, 30});
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtnOk);
  buttons->addWidget(BitBtnCancel);
  grid->addLayout(buttons, 5, 0, 1, 2);
}

bool TFormReplayOptions::Edit(TReplayOptions &options) {
  SpinReplaySpeed->setValue(options.Speed);
  EditReplayIds->setText(QString::fromStdString(options.IdsText));
  EditReplayFrom->setText(options.FromUs == INT64_MIN ? QString() : Seconds(options.FromUs));
  EditReplayTo->setText(options.ToUs == INT64_MAX ? QString() : Seconds(options.ToUs));
  LabelReplayProblem->clear();
  FRead = options;
  if (exec() != QDialog::Accepted)
    return false;
  options = FRead;
  return true;
}

bool TFormReplayOptions::Read(TReplayOptions &options) {
  SpinReplaySpeed->interpretText();
  options.Speed = SpinReplaySpeed->value();
  std::string why;
  const QString ids = EditReplayIds->text().trimmed();
  options.Ids.reset();
  options.IdsText = ids.toStdString();
  if (!ids.isEmpty()) {
    options.Ids = TIdFilter::Parse(ids.toStdString(), why);
    if (!options.Ids) {
      LabelReplayProblem->setText("Identifiers: " + QString::fromStdString(why));
      return false;
    }
  }
  if (!ReadSeconds(EditReplayFrom->text(), options.FromUs, INT64_MIN) ||
      !ReadSeconds(EditReplayTo->text(), options.ToUs, INT64_MAX)) {
    LabelReplayProblem->setText("From and To are seconds since the file's start, as 12.5 (or nothing)");
    return false;
  }
  if (options.FromUs != INT64_MIN && options.ToUs != INT64_MAX && options.ToUs < options.FromUs) {
    LabelReplayProblem->setText("To comes before From");
    return false;
  }
  return true;
}

void TFormReplayOptions::done(int result) {
  if (result == QDialog::Accepted && !Read(FRead))
    return;
  QDialog::done(result);
}

QString TFormReplayOptions::Describe(const TReplayOptions &options) {
  QStringList parts;
  if (options.Speed != 1)
    parts << QString("x%1").arg(options.Speed);
  if (options.Ids)
    parts << QString::fromStdString(options.IdsText);
  if (options.FromUs != INT64_MIN || options.ToUs != INT64_MAX)
    parts << QString("%1 s to %2").arg(options.FromUs == INT64_MIN ? "0" : Seconds(options.FromUs),
                                        options.ToUs == INT64_MAX ? QString("the end") : Seconds(options.ToUs) + " s");
  return parts.join(", ");
}
