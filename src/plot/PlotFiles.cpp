// SPDX-License-Identifier: GPL-3.0-or-later
// The plot window's files: the plotted signals remembered in the settings
// file, layouts (in files of the user's, and kept per database), the image
// and the data saved.
#include "UnitPlot.h"

#include "widgets/LineModels.h" // TimeStampText
#include "frame/Numbers.h"
#include "files/IniFile.h"
#include "files/Unitconfig.h"

#include <QChartView>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineSeries>
#include <QValueAxis>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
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

void TFormPlot::SetSource(std::function<const TDatabase *()> database, std::function<void(int curve)> fill) {
  FDatabaseOf = std::move(database);
  FFill = std::move(fill);
}

namespace {
QString SecondsText(int64_t us) { return QString::fromStdString(FormatFixed(static_cast<double>(us) / 1e6, 6)); }
bool ReadSeconds(const QString &text, int64_t &us) {
  const std::optional<double> s = ParseDouble(text.trimmed().toStdString());
  if (!s || std::fabs(*s) > 1e12)
    return false;
  us = static_cast<int64_t>(std::llround(*s * 1e6));
  return true;
}
} // namespace

bool TFormPlot::SaveLayout(const QString &path, QString &error) const {
  try {
    TIniFile ini(path);
    QStringList names, colours;
    for (size_t i = 0; i < FData.Curves().size(); ++i) {
      names << QString::fromStdString(FData.Curves()[i].Title());
      colours << (i < FSeries.size() ? FSeries[i]->color().name() : QString());
    }
    ini.WriteString("Layout", "Signals", names.join(','));
    ini.WriteString("Layout", "Colours", colours.join(','));
    ini.WriteInteger("Layout", "Steps", CheckPlotSteps->isChecked() ? 1 : 0);
    ini.WriteString("Layout", "From", SecondsText(FFromUs));
    ini.WriteString("Layout", "To", SecondsText(FToUs));
    for (int i = 0; i < 2; ++i)
      ini.WriteString("Layout", QString("Cursor%1").arg(i + 1), FCursorOn[i] ? SecondsText(FCursorUs[i]) : QString());
    ini.UpdateFile();
    return true;
  } catch (const EIniFileError &e) {
    error = QString::fromStdString(e.what());
    return false;
  }
}

QString TFormPlot::DatabaseLayoutPath(const QString &databasePath) {
  const QByteArray key =
      QCryptographicHash::hash(QFileInfo(databasePath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1).toHex();
  return SettingsFolder() + "/molvar-layouts/" + QFileInfo(databasePath).completeBaseName() + "-" +
         QString::fromLatin1(key.left(12)) + ".plot";
}

void TFormPlot::KeepDatabaseLayout() const {
  if (FLayoutDatabase.isEmpty())
    return;
  const QString path = DatabaseLayoutPath(FLayoutDatabase);
  // Nothing plotted: no layout to keep, and none left from before.
  if (FData.Curves().empty()) {
    QFile::remove(path);
    return;
  }
  QDir().mkpath(QFileInfo(path).path());
  QString error;
  SaveLayout(path, error); // a layout not kept is no reason to stop
}

void TFormPlot::DatabaseUsed(const QString &databasePath) {
  const bool first = FLayoutDatabase.isEmpty();
  if (!first && databasePath != FLayoutDatabase)
    KeepDatabaseLayout();
  FLayoutDatabase = databasePath;
  const QString path = DatabaseLayoutPath(databasePath);
  QString error;
  if (!first && QFileInfo(path).isFile())
    OpenLayout(path, error); // the signals the database no longer has are left out
}

bool TFormPlot::OpenLayout(const QString &path, QString &error) {
  if (!QFileInfo(path).isFile()) {
    error = "no such file";
    return false;
  }
  try {
    TIniFile ini(path);
    const QStringList names = ini.ReadString("Layout", "Signals", QString()).split(',', Qt::SkipEmptyParts);
    const QStringList colours = ini.ReadString("Layout", "Colours", QString()).split(',');
    const TDatabase *db = FDatabaseOf ? FDatabaseOf() : nullptr;
    if (!names.isEmpty() && !db) {
      error = "its signals are found in a database, and none is loaded";
      return false;
    }
    // The layout's signals alone, in its order.
    while (!FData.Curves().empty())
      FData.Remove(0);
    // Each signal's colour, given to its series as it is made.
    FColours.clear();
    for (int i = 0; i < names.size(); ++i)
      if (const QColor colour(colours.value(i)); colour.isValid())
        FColours[names[i].trimmed().toStdString()] = colour;
    FWaitingSignals = names;
    FWaitingShown = false;
    const std::function<void(int)> fill = FFill ? FFill : [](int) {};
    ApplySettings(db, fill);
    QStringList missing;
    for (const QString &name : names)
      if (std::none_of(FData.Curves().begin(), FData.Curves().end(),
                       [&](const TCurve &c) { return QString::fromStdString(c.Title()) == name.trimmed(); }))
        missing << name.trimmed();
    CheckPlotSteps->setChecked(ini.ReadInteger("Layout", "Steps", 1) != 0);
    int64_t from = 0, to = 0;
    if (ReadSeconds(ini.ReadString("Layout", "From", QString()), from) &&
        ReadSeconds(ini.ReadString("Layout", "To", QString()), to) && to > from)
      ShowSpan(from, to);
    for (int i = 0; i < 2; ++i) {
      int64_t at = 0;
      FCursorOn[i] = ReadSeconds(ini.ReadString("Layout", QString("Cursor%1").arg(i + 1), QString()), at);
      FCursorUs[i] = at;
    }
    ShowCursors();
    emit LayoutOpened();
    if (!missing.isEmpty()) {
      error = "the database has no " + missing.join(", ");
      return false;
    }
    return true;
  } catch (const EIniFileError &e) {
    error = QString::fromStdString(e.what());
    return false;
  }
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
