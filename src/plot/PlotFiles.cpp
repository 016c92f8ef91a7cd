// SPDX-License-Identifier: GPL-3.0-or-later
// The plot window's files: the plotted signals remembered in the settings
// file, the image and the data saved.
#include "UnitPlot.h"

#include "widgets/LineModels.h" // TimeStampText
#include "frame/Numbers.h"
#include "files/IniFile.h"

#include <QChartView>
#include <QRegularExpression>
#include <QSaveFile>

#include <utility>

namespace {
// A CSV cell: quoted when it holds a comma, a quote or a line end.
QString CsvCell(QString text) {
  if (!text.contains(QRegularExpression("[,\"\r\n]")))
    return text;
  return '"' + text.replace('"', "\"\"") + '"';
}
} // namespace

// "Message.Signal" names of the last run, plotted once a database is there;
// the ones it no longer has are dropped.
void TFormPlot::LoadSettings(TIniFile &ini) {
  FWaitingSignals = ini.ReadString("Plot", "Signals", QString()).split(',', Qt::SkipEmptyParts);
  FWaitingShown = ini.ReadInteger("Plot", "Shown", 0) == 1;
}

void TFormPlot::ApplySettings(const TDatabase *db, const std::function<void(int curve)> &fill) {
  const QStringList names = std::exchange(FWaitingSignals, {});
  if (!db || names.isEmpty())
    return;
  for (const QString &name : names) {
    const QStringList parts = name.trimmed().split('.');
    if (parts.size() != 2)
      continue;
    for (const TDbMessage &m : db->Messages) {
      if (QString::fromStdString(m.Name) != parts[0])
        continue;
      for (size_t s = 0; s < m.Signals.size(); ++s)
        if (QString::fromStdString(m.Signals[s].Name) == parts[1] && FData.Find(m.Id, m.Extended, m.Signals[s].Name) < 0)
          fill(FData.Add(m, s, m.Id, db->J1939));
    }
  }
  CurvesChanged();
  // Out of the way until there is something to draw.
  if (FWaitingShown && !FData.Curves().empty())
    ShowWhenValuesCome();
}

void TFormPlot::SaveSettings(TIniFile &ini) const {
  // Not yet applied (the database is still being read): kept as they were.
  QStringList names = FWaitingSignals;
  for (const TCurve &c : FData.Curves())
    names << QString::fromStdString(c.Title());
  // Written once there is something to remember.
  if (names.isEmpty() && ini.ReadString("Plot", "Signals", QString()).isEmpty())
    return;
  ini.WriteString("Plot", "Signals", names.join(','));
  const bool waiting = !FWaitingSignals.isEmpty() && FWaitingShown;
  ini.WriteInteger("Plot", "Shown", isVisible() || FShowWhenValues || waiting ? 1 : 0);
}

bool TFormPlot::SaveImage(const QString &path, QString &error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  if (!ChartViewPlot->grab().save(&file, "PNG")) {
    error = file.error() != QFileDevice::NoError ? file.errorString() : QString("the image could not be made");
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

// One row per time stamp, merged over the curves; a curve without a value at
// that stamp leaves its cell empty.
bool TFormPlot::SaveData(const QString &path, QString &error) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  const auto &curves = FData.Curves();
  QStringList head{"Time (s)"};
  for (const TCurve &c : curves)
    head << CsvCell(QString::fromStdString(c.Label()));
  QByteArray out = head.join(',').toUtf8() + '\n';
  std::vector<size_t> next(curves.size(), 0);
  for (;;) {
    int64_t t = INT64_MAX;
    for (size_t i = 0; i < curves.size(); ++i)
      if (next[i] < curves[i].Points.Size())
        t = std::min(t, curves[i].Points[next[i]].TimeUs);
    if (t == INT64_MAX)
      break;
    out += TimeStampText(t).toLatin1();
    for (size_t i = 0; i < curves.size(); ++i) {
      out += ',';
      if (next[i] < curves[i].Points.Size() && curves[i].Points[next[i]].TimeUs == t) {
        out += FormatDouble(curves[i].Points[next[i]++].Value).c_str();
      }
    }
    out += '\n';
    if (out.size() > (1 << 20)) {
      if (file.write(out) != out.size())
        break;
      out.clear();
    }
  }
  if (file.write(out) != out.size() || !file.commit()) {
    error = file.errorString();
    file.cancelWriting();
    return false;
  }
  return true;
}
