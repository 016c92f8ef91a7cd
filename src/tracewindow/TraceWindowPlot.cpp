// SPDX-License-Identifier: GPL-3.0-or-later
// The trace window's signals: a message's signals as rows under it in the
// overview, ticked for a plot of the whole file (a click on the plot shows
// that frame in the log), a database of the window's own, and the
// transport view of the messages the frames carry.
#include "TraceWindow.h"

#include "widgets/DatabaseLoader.h"
#include "widgets/FileDialogs.h"
#include "widgets/FrameLogView.h"
#include "TraceModel.h"
#include "transportview/TransportWindow.h"
#include "plot/UnitPlot.h"
#include "frame/Frame.h"
#include "dbeditor/DatabaseEditor.h"
#include "session/TraceFile.h"
#include "trace/TraceStore.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <cstdlib>

void TFormTrace::BuildPlot() {
  FormTracePlot = new TFormPlot(FPlot, this);
  FormTracePlot->setWindowTitle("Plot - " + FFile->Name());
  FormTracePlot->ShowWholeSpan();
  // A layout opened plots its signals from the window's database over the
  // whole file.
  FormTracePlot->SetSource([this] { return FDatabase; }, [this](int curve) { FeedPlot(0, FPlotted, curve); });
  TraceDatabaseDialog = ReadFileDialog(this, "TraceDatabaseDialog", "Load Database",
                                       "CAN Databases (*.dbc *.kcd *.sym);;All Files (*)");
  connect(FormTracePlot, &TFormPlot::TimeChosen, this, &TFormTrace::PlotTimeChosen);
  connect(FormTracePlot, &TFormPlot::LayoutOpened, this, &TFormTrace::ShowTicks);
  connect(TableTraceOverview, &QTreeWidget::itemChanged, this, &TFormTrace::SignalTicked);
  connect(ButtonTraceDatabase, &QPushButton::clicked, this, &TFormTrace::LoadDatabase);
  connect(ComboTraceBus, &QComboBox::currentIndexChanged, this, &TFormTrace::ShowDatabaseButton);
  connect(FOwnDatabase, &TDatabaseLoader::Changed, this, &TFormTrace::UseDatabase);
  connect(FOwnDatabase, &TDatabaseLoader::News, this, [this](const QString &text) { Note(text, false); });
  connect(FOwnDatabase, &TDatabaseLoader::Problems, this,
          [this](const QString &path, bool loaded, const QStringList &problems, size_t unread) {
            TellDatabaseProblems(this, path, loaded, problems, unread);
          });
}

// With a bus chosen in the bus box, the database is that bus's alone: its
// frames are decoded by it first, the other buses' never.
void TFormTrace::LoadDatabase() {
  const int bus = ComboTraceBus->currentData().toInt();
  const QString path = ChooseFile(TraceDatabaseDialog);
  if (!path.isEmpty())
    (bus == TBusDatabases::EveryBus ? FOwnDatabase : BusDatabase(bus))->LoadLater(path);
}

void TFormTrace::ShowDatabaseButton() {
  const int bus = ComboTraceBus->currentData().toInt();
  ButtonTraceDatabase->setText(bus == TBusDatabases::EveryBus ? QString("Data&base...")
                                                               : QString("Data&base for bus %1...").arg(bus));
  ButtonTraceDatabase->setToolTip(bus == TBusDatabases::EveryBus
                                      ? "a database of this window's own, in place of the main window's"
                                      : QString("a database for bus %1's frames alone, asked before the one for "
                                                "every bus")
                                            .arg(bus));
}

TDatabaseLoader *TFormTrace::BusDatabase(int bus) {
  TDatabaseLoader *&loader = FBusLoaders[bus];
  if (loader)
    return loader;
  loader = new TDatabaseLoader(this);
  connect(loader, &TDatabaseLoader::Changed, this, [this, bus](const TDatabase *db) {
    FBusDatabases[bus] = db;
    UseDatabases();
  });
  connect(loader, &TDatabaseLoader::News, this,
          [this, bus](const QString &text) { Note(QString("Bus %1: %2").arg(bus).arg(text), false); });
  connect(loader, &TDatabaseLoader::Problems, this,
          [this](const QString &path, bool loaded, const QStringList &problems, size_t unread) {
            TellDatabaseProblems(this, path, loaded, problems, unread);
          });
  return loader;
}

namespace {
// An overview row's key: the identifier, or J1939's group and source, with
// the kind above them. The frames it stands for as an identifier: a
// group's with the default priority, to the first address.
constexpr int KeyGroupBit = 33;
uint32_t KeyFrameId(qulonglong key) {
  const auto low = static_cast<uint32_t>(key);
  return (key >> KeyGroupBit & 1) != 0 ? 6u << 26 | low : low;
}
} // namespace

qulonglong TFormTrace::OverviewKey(uint32_t id, bool extended, bool group, uint8_t channel) {
  return qulonglong{channel} << KeyChannelShift | qulonglong{group} << KeyGroupBit | qulonglong{extended} << 32 | id;
}

uint32_t TFormTrace::OverviewFrameId(qulonglong key) { return KeyFrameId(key); }

void TFormTrace::AddSignalRows(QTreeWidgetItem *row, const TDbMessage &message, uint8_t curveBus) {
  const uint32_t id = KeyFrameId(row->data(OvId, Qt::UserRole).toULongLong());
  for (size_t i = 0; i < message.Signals.size(); ++i) {
    const TSignal &s = message.Signals[i];
    auto *item = new QTreeWidgetItem(row);
    item->setData(OvId, Qt::UserRole, row->data(OvId, Qt::UserRole));
    item->setData(OvMessage, Qt::UserRole, static_cast<int>(i));
    item->setText(OvMessage, QString::fromStdString(s.Unit.empty() ? s.Name : s.Name + " (" + s.Unit + ")"));
    item->setToolTip(OvId, "ticked: plotted over the whole file");
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(OvId, FPlot.Find(id, message.Extended, s.Name, curveBus) >= 0 ? Qt::Checked : Qt::Unchecked);
  }
}

void TFormTrace::SignalTicked(QTreeWidgetItem *item) {
  const QVariant signal = item->data(OvMessage, Qt::UserRole);
  if (!signal.isValid())
    return;
  const qulonglong key = item->data(OvId, Qt::UserRole).toULongLong();
  const uint32_t id = KeyFrameId(key);
  // A message of a bus's own database is plotted from that bus's frames.
  const TBusDatabases::TFound found =
      FDatabases.Lookup(static_cast<uint8_t>(key >> KeyChannelShift), id, (key >> 32 & 1) != 0);
  const TDbMessage *m = found.Message;
  const auto bus = static_cast<uint8_t>(found.Bus);
  const int index = signal.toInt();
  if (!m || index < 0 || index >= static_cast<int>(m->Signals.size()))
    return;
  const int curve = FPlot.Find(id, m->Extended, m->Signals[static_cast<size_t>(index)].Name, bus);
  const bool ticked = item->checkState(OvId) == Qt::Checked;
  if (ticked == (curve >= 0))
    return;
  if (ticked)
    FeedPlot(0, FPlotted, FPlot.Add(*m, static_cast<size_t>(index), id, found.Db->J1939, bus));
  else
    FPlot.Remove(curve);
  FormTracePlot->CurvesChanged();
  // Beside the trace, leaving the keyboard to the overview so that more
  // signals can be ticked.
  if (ticked && !FormTracePlot->isVisible())
    FormTracePlot->ShowBeside(false);
}

void TFormTrace::ShowTicks() {
  // Told, not asked: ticking here would plot again.
  const QSignalBlocker quiet(TableTraceOverview);
  for (int i = 0; i < TableTraceOverview->topLevelItemCount(); ++i) {
    QTreeWidgetItem *row = TableTraceOverview->topLevelItem(i);
    const qulonglong key = row->data(OvId, Qt::UserRole).toULongLong();
    const uint32_t id = KeyFrameId(key);
    const TBusDatabases::TFound found =
        FDatabases.Lookup(static_cast<uint8_t>(key >> KeyChannelShift), id, (key >> 32 & 1) != 0);
    for (int c = 0; c < row->childCount(); ++c) {
      QTreeWidgetItem *item = row->child(c);
      const int index = item->data(OvMessage, Qt::UserRole).toInt();
      if (!found.Message || index < 0 || index >= static_cast<int>(found.Message->Signals.size()))
        continue;
      const bool plotted = FPlot.Find(id, found.Message->Extended, found.Message->Signals[static_cast<size_t>(index)].Name,
                                      static_cast<uint8_t>(found.Bus)) >= 0;
      item->setCheckState(OvId, plotted ? Qt::Checked : Qt::Unchecked);
    }
  }
}

void TFormTrace::FeedPlot(size_t from, size_t to, int onlyCurve) {
  // The plot's clock is the trace's: seconds since the file's start.
  if (!FPlot.Curves().empty() && FeedFromTrace(FPlot, FFile->Store(), from, to, 0, onlyCurve))
    FormTracePlot->PointsAdded();
}

// The plotted frame nearest the time, shown in the log.
void TFormTrace::PlotTimeChosen(qint64 timeUs) {
  const TCurve *nearest = nullptr;
  int64_t at = 0;
  for (const TCurve &c : FPlot.Curves()) {
    const size_t i = c.Points.LowerBound(timeUs);
    for (size_t k : {i, i - 1})
      if (k < c.Points.Size() && (!nearest || std::llabs(c.Points[k].TimeUs - timeUs) < std::llabs(at - timeUs))) {
        nearest = &c;
        at = c.Points[k].TimeUs;
      }
  }
  if (nearest)
    ShowFrameWhere(at, [nearest](uint32_t id, bool extended) { return nearest->Takes(id, extended); });
}

void TFormTrace::ShowFrameAt(int64_t timeUs, uint32_t id, bool extended) {
  ShowFrameWhere(timeUs, [id, extended](uint32_t lineId, bool lineExtended) {
    return lineId == id && lineExtended == extended;
  });
}

void TFormTrace::ShowFrameWhere(int64_t timeUs, const std::function<bool(uint32_t id, bool extended)> &wanted) {
  if (FModel->rowCount() == 0)
    return;
  const TTraceStore &store = FFile->Store();
  int row = RowAtTime(timeUs, false);
  // Frames of other identifiers may share the stamp.
  for (int r = row; r < FModel->rowCount() && store.At(FModel->Line(r)).TimeUs == timeUs; ++r) {
    const TLogLine &l = store.At(FModel->Line(r));
    if (wanted(MaskId(l.ID, IsExtended(l)), IsExtended(l))) {
      row = r;
      break;
    }
  }
  Select(row);
}

TFormTransport *TFormTrace::ShowTransport() {
  if (!FormTraceTransport) {
    FormTraceTransport = new TFormTransport(
        FFile->Store(), FFile->Name(), this);
    connect(FormTraceTransport, &TFormTransport::FrameChosen, this, &TFormTrace::ShowFrameAt);
  }
  FormTraceTransport->show();
  FormTraceTransport->raise();
  FormTraceTransport->activateWindow();
  return FormTraceTransport;
}

TFormDatabaseEditor *TFormTrace::EditDatabase() {
  if (findChild<TFormDatabaseEditor *>())
    return TFormDatabaseEditor::OpenFor(this, FOwnDatabase, FDatabase, {});
  TFormDatabaseEditor::TFrames frames;
  frames.Chosen = [this]() -> std::optional<TFrame> {
    const QModelIndex current = TableTrace->currentIndex();
    if (!current.isValid())
      return std::nullopt;
    return FFile->Store().Frame(FModel->Line(current.row()));
  };
  // The chosen line when it is of the identifier, else the nearest one
  // before it, else after it, looked for not too far.
  frames.Nearest = [this](uint32_t id, bool extended) -> std::optional<TFrame> {
    const TTraceStore &store = FFile->Store();
    const size_t count = store.Count();
    if (count == 0)
      return std::nullopt;
    const QModelIndex current = TableTrace->currentIndex();
    const size_t at = current.isValid() ? FModel->Line(current.row()) : 0;
    auto matches = [&](size_t i) {
      const TLogLine &l = store.At(i);
      return !IsErrorFrame(l) && !IsRemote(l) && IsExtended(l) == extended && MaskId(l.ID, extended) == id;
    };
    constexpr size_t Reach = 1u << 20;
    for (size_t i = at + 1; i-- > 0 && at - i <= Reach;)
      if (matches(i))
        return store.Frame(i);
    for (size_t i = at + 1; i < count && i - at <= Reach; ++i)
      if (matches(i))
        return store.Frame(i);
    return std::nullopt;
  };
  return TFormDatabaseEditor::OpenFor(this, FOwnDatabase, FDatabase, std::move(frames));
}
