// SPDX-License-Identifier: GPL-3.0-or-later
// The trace window's ways through a file: find by identifier, message or
// data pattern, go to a time, an overview row to its frame, the export of
// the trace or a span of it (or of each time a condition turns true),
// copying lines.
#include "TraceWindow.h"

#include "TraceModel.h"
#include "analysis/Condition.h"
#include "analysis/Trigger.h"
#include "database/Database.h"
#include "dialogs/Messages.h"
#include "dialogs/RecordTrigger.h"
#include "formats/Conversion.h"
#include "formats/LogFormats.h"
#include "frame/Frame.h"
#include "protocol/J1939.h"
#include "session/TraceFile.h"
#include "trace/TraceFind.h"
#include "trace/TraceStore.h"
#include "widgets/FileDialogs.h"
#include "widgets/FrameLogView.h"
#include "widgets/LogExport.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>

#include <algorithm>

// Does nothing for a row outside the model, such as the -1 that RowAtTime gives on an empty trace.
// Otherwise ClearAndSelect makes the row the only selection and the current one, and the view
// centres it.
void TFormTrace::Select(int row) {
  if (row < 0 || row >= FModel->rowCount())
    return;
  const QModelIndex index = FModel->index(row);
  TableTrace->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  TableTrace->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// Searches from the current line, or from none (-1), in the chosen direction. It selects the hit
// only when something matched, and the note turns into an error when nothing did.
void TFormTrace::Find(bool forward) {
  const QString text = EditFind->text().trimmed();
  if (text.isEmpty()) {
    EditFind->setFocus();
    return;
  }
  const TTraceStore &store = FFile->Store();
  std::string why;
  // The find kind is the combo's index, so the combo's entries must stay in TFindKind's order. An
  // empty matcher carries its reason in why.
  const TFrameMatch matches =
      MakeFrameMatch(static_cast<TFindKind>(ComboFindKind->currentIndex()), text.toStdString(), FDatabases, store, why);
  if (!matches)
    return Note(QString("Find: %1").arg(QString::fromStdString(why)), true);
  // Rows are mapped to store lines through the model, so only the lines the filter shows are
  // searched.
  const TFound found = FindRow(
      store, static_cast<size_t>(FModel->rowCount()),
      [this](size_t row) { return FModel->Line(static_cast<int>(row)); }, matches,
      TableTrace->currentIndex().isValid() ? TableTrace->currentIndex().row() : -1, forward);
  if (found.Total > 0)
    Select(static_cast<int>(found.Row));
  Note(QString::fromStdString(FoundText(found, forward, text.toStdString())), found.Total == 0);
}

// Finds the first row at or after the time by a lower-bound binary search. This holds only while
// the model's rows stay in time order. Example: with row times 0, 10 and 20 µs and us = 15, low
// moves to 2.
int TFormTrace::RowAtTime(int64_t us, bool wall) const {
  const TTraceStore &store = FFile->Store();
  // The first line at or after the time, the trace being in time order.
  int low = 0, high = FModel->rowCount();
  while (low < high) {
    const int mid = low + (high - low) / 2;
    const size_t line = FModel->Line(mid);
    // wall compares the line's wall-clock time, otherwise its time in the trace.
    if ((wall ? store.WallUs(line) : store.At(line).TimeUs) < us)
      low = mid + 1;
    else
      high = mid;
  }
  // A time past the last line gives the last row rather than rowCount. An empty model gives -1.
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

// Unpacks the row's key as OverviewKey packs it: the identifier in the low 32 bits, the extended
// flag at bit 32, the J1939 group flag at bit 33, and the bus from KeyChannelShift up.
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
    // Error frames never count, and the kind and bus must both match the row's.
    if (IsExtended(l) != extended || IsErrorFrame(l) || l.Channel != channel)
      return false;
    if (!group)
      return MaskId(l.ID, extended) == id;
    // A group row matches any frame whose 29-bit identifier yields that group and source.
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
  // With more than one index selected, the span runs from the lowest selected row to the highest,
  // taking in any rows between them.
  const QModelIndexList selected = TableTrace->selectionModel()->selectedIndexes();
  if (selected.size() > 1) {
    first = last = selected.front().row();
    for (const QModelIndex &i : selected) {
      first = std::min(first, i.row());
      last = std::max(last, i.row());
    }
  }
  // An empty model leaves last at -1.
  if (last < first)
    return Note("Nothing to export: the trace shows no frame", true);
  const QString path = ChooseFile(TraceExportDialog);
  if (path.isEmpty())
    return;
  const TTraceStore &store = FFile->Store();
  // i counts from the span's first row, and each row is read through the model to its store line.
  auto record = [&](size_t i) {
    TLogRecord r;
    const size_t line = FModel->Line(first + static_cast<int>(i));
    r.Frame = store.Frame(line);
    r.WallUs = store.WallUs(line);
    return r;
  };
  QString error, notWritten;
  // A failed export with no error text shows nothing. Frames left out by the format make the note
  // an error.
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
  // Feeds the base an empty buffer and hands out the model's rows one per Next call. Each row is
  // read through the model to its line in the store.
  TShownRows(const TTraceStore &store, const TTraceModel &model) : TLogReader(FNothing), FStore(store), FModel(model) {}
  bool Next(TLogRecord &record) override {
    if (FRow >= FModel.rowCount())
      return false;
    const size_t line = FModel.Line(FRow++);
    record.Frame = FStore.Frame(line);
    record.WallUs = FStore.WallUs(line);
    // Shown rows carry no interface name.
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

// Runs the shown rows through the trigger. ConvertOccurrences writes each time the condition turns
// true, with the asked spans before and after, to a file of its own based on path.
void TFormTrace::ExportOnTrigger() {
  if (FModel->rowCount() == 0)
    return Note("Nothing to export: the trace shows no frame", true);
  TFormRecordTrigger ask(this);
  ask.setWindowTitle("Export on a Trigger");
  // Stops when the dialog is cancelled. Otherwise TakeCondition hands over the condition, which
  // the trigger refers to for the whole conversion.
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
  // The cursor is restored before any message box appears.
  QApplication::restoreOverrideCursor();
  if (!done) {
    Tell(this, QMessageBox::Critical, "MessageFileError", error);
    return;
  }
  // A successful run may write nothing at all.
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
  // The indexes are sorted by row so that the clipboard follows the trace's order, whatever order
  // the selection was made in.
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
  QString text;
  // Example: with 1,500,000 lines selected, the first 1,000,000 are copied and the note reports
  // the cut as an error.
  const int copied = std::min<int>(static_cast<int>(selected.size()), MaxCopied);
  for (int i = 0; i < copied; ++i)
    text += FModel->Text(selected[i].row()) + '\n';
  if (!text.isEmpty())
    QApplication::clipboard()->setText(text);
  if (copied < selected.size())
    Note(QString("The first %1 of the %2 lines selected were copied").arg(copied).arg(selected.size()), true);
}
