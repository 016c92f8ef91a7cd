// SPDX-License-Identifier: GPL-3.0-or-later
// The trace window's ways through a file: find by identifier, message or
// data pattern, go to a time, an overview row to its frame, the export of
// the trace or a span of it (or of each time a condition turns true),
// copying lines.
#include "TraceWindow.h"

#include "widgets/FileDialogs.h"
#include "widgets/FrameLogView.h"
#include "widgets/LogExport.h"
#include "TraceModel.h"
#include "analysis/Condition.h"
#include "analysis/Trigger.h"
#include "dialogs/RecordTrigger.h"
#include "formats/LogFormats.h"
#include "database/Database.h"
#include "frame/Frame.h"
#include "protocol/J1939.h"
#include "dialogs/Messages.h"
#include "formats/Conversion.h"
#include "formats/TextFields.h"
#include "session/TraceFile.h"
#include "trace/TraceStore.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace {

// A data pattern: "11 ?? 3?", a byte's digit or both as wildcards.
struct TDataPattern {
  std::vector<std::pair<uint8_t, uint8_t>> Bytes; // value and mask
  bool Matches(const TLogLine &m, const uint8_t *data) const {
    const int length = PayloadLength(m);
    for (int at = 0; at + static_cast<int>(Bytes.size()) <= length; ++at) {
      bool all = true;
      for (size_t i = 0; i < Bytes.size() && all; ++i)
        all = (data[at + static_cast<int>(i)] & Bytes[i].second) == Bytes[i].first;
      if (all)
        return true;
    }
    return false;
  }
};

bool ParsePattern(const QString &text, TDataPattern &pattern) {
  const QStringList tokens = text.simplified().split(' ', Qt::SkipEmptyParts);
  if (tokens.isEmpty() || tokens.size() > MaxDataLength)
    return false;
  for (const QString &t : tokens) {
    if (t.size() != 2)
      return false;
    uint8_t value = 0, mask = 0;
    for (int i = 0; i < 2; ++i) {
      const char c = t[i].toLatin1();
      const int shift = i == 0 ? 4 : 0;
      if (c == '?')
        continue;
      const int d = textfields::HexValue[static_cast<unsigned char>(c)];
      if (d < 0)
        return false;
      value |= static_cast<uint8_t>(d << shift);
      mask |= static_cast<uint8_t>(0xF << shift);
    }
    pattern.Bytes.emplace_back(value, mask);
  }
  return true;
}

} // namespace

void TFormTrace::Select(int row) {
  if (row < 0 || row >= FModel->rowCount())
    return;
  const QModelIndex index = FModel->index(row);
  TableTrace->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  TableTrace->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TFormTrace::Find(bool forward) {
  const QString text = EditFind->text().trimmed();
  if (text.isEmpty()) {
    EditFind->setFocus();
    return;
  }
  const TTraceStore &store = FFile->Store();
  std::function<bool(const TLogLine &, size_t)> matches;
  const int kind = ComboFindKind->currentIndex();
  if (kind == 0) {
    uint32_t id = 0;
    if (!textfields::ParseHex(text.toStdString(), id))
      return Note(QString("Find: \"%1\" is no identifier in hexadecimal").arg(text), true);
    matches = [id](const TLogLine &l, size_t) { return !IsErrorFrame(l) && MaskId(l.ID, IsExtended(l)) == id; };
  } else if (kind == 1) {
    if (FDatabases.Empty())
      return Note("Find: a message is found by its name from a database; none is loaded", true);
    std::unordered_set<const TDbMessage *> found;
    for (const TDatabase *db : FDatabases.All())
      for (const TDbMessage &m : db->Messages)
        if (QString::fromStdString(m.Name).contains(text, Qt::CaseInsensitive))
          found.insert(&m);
    const TBusDatabases *dbs = &FDatabases;
    matches = [found, dbs](const TLogLine &l, size_t) {
      const bool extended = IsExtended(l);
      return !IsErrorFrame(l) && found.count(dbs->Find(l.Channel, MaskId(l.ID, extended), extended)) != 0;
    };
  } else if (kind == 3) {
    std::string why;
    std::shared_ptr<TCondition> condition = TCondition::Parse(text.toStdString(), &FDatabases, why);
    if (!condition)
      return Note(QString("Find: %1").arg(QString::fromStdString(why)), true);
    // Given every row shown in order, from the first: changes() compares
    // each frame with the one before it.
    matches = [condition, &store](const TLogLine &l, size_t line) {
      return condition->Matches(TFrameRef::Of(l, store.Payload(line)));
    };
  } else {
    TDataPattern pattern;
    if (!ParsePattern(text, pattern))
      return Note(QString("Find: \"%1\" is no data pattern (bytes like 11 ?? 3?)").arg(text), true);
    matches = [pattern, &store](const TLogLine &l, size_t line) { return pattern.Matches(l, store.Payload(line)); };
  }
  const int rows = FModel->rowCount();
  const int current = TableTrace->currentIndex().isValid() ? TableTrace->currentIndex().row() : (forward ? -1 : rows);
  // One pass over the rows shown: how many match, and the next (or the one
  // before) from the current row, round the trace once.
  int total = 0, first = -1, last = -1, after = -1, before = -1, afterNumber = 0, beforeNumber = 0;
  for (int row = 0; row < rows; ++row) {
    const size_t line = FModel->Line(row);
    if (!matches(store.At(line), line))
      continue;
    ++total;
    if (first < 0)
      first = row;
    last = row;
    if (row > current && after < 0) {
      after = row;
      afterNumber = total;
    }
    if (row < current) {
      before = row;
      beforeNumber = total;
    }
  }
  if (total == 0)
    return Note(QString("No frame shown matches \"%1\"").arg(text), true);
  const bool wrapped = forward ? after < 0 : before < 0;
  const int row = forward ? (wrapped ? first : after) : (wrapped ? last : before);
  const int number = forward ? (wrapped ? 1 : afterNumber) : (wrapped ? total : beforeNumber);
  Select(row);
  Note(QString("Match %1 of %2").arg(number).arg(total) +
               (wrapped ? QString(", from the %1 again").arg(forward ? "start" : "end") : QString()),
           false);
}

int TFormTrace::RowAtTime(int64_t us, bool wall) const {
  const TTraceStore &store = FFile->Store();
  // The first line at or after the time, the trace being in time order.
  int low = 0, high = FModel->rowCount();
  while (low < high) {
    const int mid = low + (high - low) / 2;
    const size_t line = FModel->Line(mid);
    if ((wall ? store.WallUs(line) : store.At(line).TimeUs) < us)
      low = mid + 1;
    else
      high = mid;
  }
  return std::min(low, FModel->rowCount() - 1);
}

void TFormTrace::GoTo() {
  TTimeBound bound;
  const QString text = EditGoTo->text().trimmed();
  if (!ParseTimeBound(text.toStdString(), bound))
    return Note(QString("Go to: \"%1\" is no time (seconds since the start, or 2024-01-31T12:00:00)").arg(text), true);
  Select(RowAtTime(bound.Us, bound.Wall));
  TableTrace->setFocus();
}

void TFormTrace::OverviewChosen() {
  const QTreeWidgetItem *item = TableTraceOverview->currentItem();
  if (!item)
    return;
  const qulonglong key = item->data(0, Qt::UserRole).toULongLong();
  const bool group = (key >> 33 & 1) != 0;
  const bool extended = (key >> 32 & 1) != 0;
  const uint32_t id = static_cast<uint32_t>(key);
  const auto channel = static_cast<uint8_t>(key >> KeyChannelShift);
  // A row by J1939 group and source, or by identifier, on its bus.
  auto ofRow = [&](const TLogLine &l) {
    if (IsExtended(l) != extended || IsErrorFrame(l) || l.Channel != channel)
      return false;
    if (!group)
      return MaskId(l.ID, extended) == id;
    return J1939GroupSource(MaskId(l.ID, true)) == id;
  };
  const TTraceStore &store = FFile->Store();
  const int rows = FModel->rowCount();
  const int current = TableTrace->currentIndex().isValid() ? TableTrace->currentIndex().row() : -1;
  // Its next frame after the current line, or its first.
  for (int step = 1; step <= rows; ++step) {
    const int row = (current + step) % rows;
    if (ofRow(store.At(FModel->Line(row)))) {
      Select(row);
      return;
    }
  }
  Note("The frames of that identifier are not shown: the filter leaves them out", true);
}

void TFormTrace::Export() {
  // The selected span, from its first line to its last, or the whole trace
  // as the filter shows it.
  int first = 0, last = FModel->rowCount() - 1;
  const QModelIndexList selected = TableTrace->selectionModel()->selectedIndexes();
  if (selected.size() > 1) {
    first = last = selected.front().row();
    for (const QModelIndex &i : selected) {
      first = std::min(first, i.row());
      last = std::max(last, i.row());
    }
  }
  if (last < first)
    return Note("Nothing to export: the trace shows no frame", true);
  const QString path = ChooseFile(TraceExportDialog);
  if (path.isEmpty())
    return;
  const TTraceStore &store = FFile->Store();
  auto record = [&](size_t i) {
    TLogRecord r;
    const size_t line = FModel->Line(first + static_cast<int>(i));
    r.Frame = store.Frame(line);
    r.WallUs = store.WallUs(line);
    return r;
  };
  QString error, notWritten;
  if (ExportFrames(this, static_cast<size_t>(last - first + 1), record, store.StartWallUs(), path, error,
                   TraceExportDialog->selectedNameFilter(), &notWritten))
    Note(notWritten.isEmpty() ? QString("%1 frames exported to %2").arg(last - first + 1).arg(path)
                              : QString("%1 frames exported to %2, %3").arg(last - first + 1).arg(path, notWritten),
         !notWritten.isEmpty());
  else if (!error.isEmpty())
    Tell(this, QMessageBox::Critical, "MessageFileError", error);
}

namespace {
// The rows the trace shows, in their order, as a log to convert.
class TShownRows : public TLogReader {
public:
  TShownRows(const TTraceStore &store, const TTraceModel &model)
      : TLogReader(FNothing), FStore(store), FModel(model) {}
  bool Next(TLogRecord &record) override {
    if (FRow >= FModel.rowCount())
      return false;
    const size_t line = FModel.Line(FRow++);
    record.Frame = FStore.Frame(line);
    record.WallUs = FStore.WallUs(line);
    record.Interface.clear();
    return true;
  }

private:
  QBuffer FNothing; // the base's device: the rows are read from the store
  const TTraceStore &FStore;
  const TTraceModel &FModel;
  int FRow = 0;
};
} // namespace

void TFormTrace::ExportOnTrigger() {
  if (FModel->rowCount() == 0)
    return Note("Nothing to export: the trace shows no frame", true);
  TFormRecordTrigger ask(this);
  ask.setWindowTitle("Export on a Trigger");
  if (!ask.Ask(FDatabases))
    return;
  const std::unique_ptr<TCondition> condition = ask.TakeCondition();
  const QString path = ChooseFile(TraceExportDialog);
  if (path.isEmpty())
    return;
  TTrigger trigger(*condition, ask.BeforeUs(), ask.AfterUs());
  TShownRows rows(FFile->Store(), *FModel);
  TConversionCounts counts;
  TWriterCounts writers;
  QStringList written;
  QString error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool done = ConvertOccurrences(rows, LogFormatToWrite(path, TraceExportDialog->selectedNameFilter()), path,
                                       TConversion{}, trigger, counts, writers, written, error);
  QApplication::restoreOverrideCursor();
  if (!done) {
    Tell(this, QMessageBox::Critical, "MessageFileError", error);
    return;
  }
  if (written.isEmpty())
    return Note("The condition never turned true: no file written", true);
  QStringList names;
  for (const QString &file : written)
    names << QFileInfo(file).fileName();
  QString note = QString("%1 occurrences exported: %2").arg(trigger.Occurrences()).arg(names.join(", "));
  if (writers.Refused > 0)
    note += QString("; %1 frames the format cannot hold not written").arg(writers.Refused);
  Note(note, writers.Refused > 0);
}

void TFormTrace::Copy() {
  // A clipboard holds a million lines (some 70 MB of text), not a file's
  // every frame.
  constexpr int MaxCopied = 1000000;
  QModelIndexList selected = TableTrace->selectionModel()->selectedIndexes();
  std::sort(selected.begin(), selected.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
  QString text;
  const int copied = std::min<int>(static_cast<int>(selected.size()), MaxCopied);
  for (int i = 0; i < copied; ++i)
    text += FModel->Text(selected[i].row()) + '\n';
  if (!text.isEmpty())
    QApplication::clipboard()->setText(text);
  if (copied < selected.size())
    Note(QString("The first %1 of the %2 lines selected were copied").arg(copied).arg(selected.size()), true);
}
