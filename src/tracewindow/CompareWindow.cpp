// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompareWindow.h"

#include "analysis/Condition.h"
#include "formats/MergedLog.h"
#include "plot/UnitPlot.h"
#include "trace/AlignedPlot.h"
#include "trace/TraceStore.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

// FDbs is the window's own copy of the databases, and both FA and FB are handed its address, so
// the comparison does not depend on the caller's databases staying alive.
TFormCompare::TFormCompare(const TTraceStore &a, const QString &nameA, const QString &pathB, const TBusDatabases &dbs,
                           QWidget *parent)
    : QWidget(parent, Qt::Window), FStoreA(&a), FPathB(pathB), FDbs(dbs.Owned()), FA(&FDbs), FB(&FDbs) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("FormCompare");
  setWindowTitle(QString("Compare - %1 (A) with %2 (B)").arg(nameA, QFileInfo(pathB).fileName()));
  resize(900, 520);
  LabelCompare = new QLabel("Comparing...", this);
  LabelCompare->setObjectName("LabelCompare");
  CheckCompareDiffering = new QCheckBox("&Only what differs", this);
  CheckCompareDiffering->setObjectName("CheckCompareDiffering");
  TableCompare = new QTreeWidget(this);
  TableCompare->setObjectName("TableCompare");
  TableCompare->setRootIsDecorated(false);
  TableCompare->setHeaderLabels(
      {"Bus", "ID", "Message", "Count A", "Count B", "Period A (ms)", "Period B (ms)", "Difference"});
  TableCompare->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  EditCompareSignals = new QLineEdit(this);
  EditCompareSignals->setObjectName("EditCompareSignals");
  EditCompareSignals->setPlaceholderText("EngineSpeed, Body.DoorOpen (a row chosen gives its signals that differ)");
  auto *signalsLabel = new QLabel("&Signals:", this);
  signalsLabel->setBuddy(EditCompareSignals);
  EditCompareAlign = new QLineEdit(this);
  EditCompareAlign->setObjectName("EditCompareAlign");
  EditCompareAlign->setPlaceholderText("each trace's start, or where a condition turns true: DoorOpen == 1");
  auto *alignLabel = new QLabel("&Align at:", this);
  alignLabel->setBuddy(EditCompareAlign);
  ButtonComparePlot = new QPushButton("&Plot Both", this);
  ButtonComparePlot->setObjectName("ButtonComparePlot");
  // Enabled by Finish only, as plotting needs the comparison done.
  ButtonComparePlot->setEnabled(false);
  LabelComparePlot = new QLabel(this);
  LabelComparePlot->setObjectName("LabelComparePlot");
  LabelComparePlot->setWordWrap(true);
  auto *column = new QVBoxLayout(this);
  column->addWidget(LabelCompare);
  column->addWidget(CheckCompareDiffering);
  column->addWidget(TableCompare, 1);
  auto *plotRows = new QGridLayout;
  plotRows->addWidget(signalsLabel, 0, 0);
  plotRows->addWidget(EditCompareSignals, 0, 1);
  plotRows->addWidget(alignLabel, 1, 0);
  plotRows->addWidget(EditCompareAlign, 1, 1);
  plotRows->addWidget(ButtonComparePlot, 1, 2);
  column->addLayout(plotRows);
  column->addWidget(LabelComparePlot);
  connect(CheckCompareDiffering, &QCheckBox::toggled, this, &TFormCompare::Show);
  connect(TableCompare, &QTreeWidget::currentItemChanged, this, &TFormCompare::RowChosen);
  connect(ButtonComparePlot, &QPushButton::clicked, this, &TFormCompare::PlotBoth);
  connect(EditCompareAlign, &QLineEdit::returnPressed, this, &TFormCompare::PlotBoth);
  connect(EditCompareSignals, &QLineEdit::returnPressed, this, &TFormCompare::PlotBoth);
  // A's frames as far as they are published now, taken here; B's on the
  // thread, from its file.
  const size_t count = a.Count();
  // Lines A publishes after this point are not part of the comparison.
  for (size_t i = 0; i < count; ++i)
    FA.Add(a.At(i), a.Payload(i));
  // FError is written on this thread and read in Finish only after the join; the release store
  // pairs with the timer's acquire load.
  FThread = std::thread([this] {
    FError = ReadB([this](const TLogRecord &r) { FB.Add(r.Frame); });
    FReady.store(true, std::memory_order_release);
  });
  // Polls every 50 ms for either thread to finish, and stops once neither runs; PlotBoth starts it
  // again.
  FTimer = new QTimer(this);
  FTimer->setInterval(50);
  connect(FTimer, &QTimer::timeout, this, [this] {
    if (FThread.joinable() && FReady.load(std::memory_order_acquire))
      Finish();
    if (FPlotThread.joinable() && FPlotReady.load(std::memory_order_acquire))
      FinishPlot();
    if (!FThread.joinable() && !FPlotThread.joinable())
      FTimer->stop();
  });
  FTimer->start();
}

// FStop ends both the opening and the record loop in ReadB, and both threads are joined because
// they use this window's members.
TFormCompare::~TFormCompare() {
  delete FormComparePlot; // before the values it draws go
  FStop.store(true, std::memory_order_relaxed);
  if (FThread.joinable())
    FThread.join();
  if (FPlotThread.joinable())
    FPlotThread.join();
}

// Returns the first error met: listing the files, opening them, or the reader's own error after
// its last record. A stop request ends reading early with no error of its own.
QString TFormCompare::ReadB(const std::function<void(const TLogRecord &)> &each) {
  QString error;
  const QStringList files = LogFilesOf({FPathB}, error);
  TOpenedLogs opened = files.isEmpty() ? TOpenedLogs{} : OpenLogs(files, nullptr, &FStop);
  if (!files.isEmpty() && !opened.Reader)
    error = opened.Error;
  if (opened.Reader) {
    TLogRecord r;
    while (!FStop.load(std::memory_order_relaxed) && opened.Reader->Next(r))
      each(r);
    if (error.isEmpty())
      error = opened.Reader->Error();
  }
  return error;
}

// Assigning an empty thread makes joinable false, which the timer checks to decide whether to
// stop.
void TFormCompare::Finish() {
  FThread.join();
  FThread = std::thread();
  FRows = CompareTraces(FA, FB);
  // What differs first, each part in bus and identifier order.
  std::stable_partition(FRows.begin(), FRows.end(), [](const TComparisonRow &r) { return r.Differs(); });
  const auto differing = std::count_if(FRows.begin(), FRows.end(), [](const TComparisonRow &r) { return r.Differs(); });
  LabelCompare->setText(
      QString("%1 identifiers, %2 of them differ; A %3 frames, B %4 frames%5")
          .arg(FRows.size())
          .arg(differing)
          .arg(FA.Frames())
          .arg(FB.Frames())
          .arg(FError.isEmpty() ? QString() : QString(". B could not be read further: %1").arg(FError)));
  FDone = true;
  ButtonComparePlot->setEnabled(true);
  Show();
}

void TFormCompare::Show() {
  TableCompare->clear();
  // A period needs two frames, so a count of 0 or 1 shows "-".
  auto period = [](uint64_t count, double ms) { return count > 1 ? QString::number(ms, 'f', 3) : QString("-"); };
  for (const TComparisonRow &r : FRows) {
    if (CheckCompareDiffering->isChecked() && !r.Differs())
      continue;
    // Identifiers in upper-case hex, zero-padded to 8 digits for 29 bits and 3 for 11: 0x7DF shows
    // "7DF".
    auto *item = new QTreeWidgetItem(
        TableCompare,
        {QString::number(r.Key.Channel), QString("%1").arg(r.Key.Id, r.Key.Extended ? 8 : 3, 16, QChar('0')).toUpper(),
         QString::fromStdString(r.Message), QString::number(r.CountA), QString::number(r.CountB),
         period(r.CountA, r.PeriodMsA), period(r.CountB, r.PeriodMsB),
         r.Differs() ? QString::fromStdString(r.Text()) : QString("-")});
    QStringList names;
    for (const std::string &n : r.SignalNames)
      names << QString::fromStdString(n);
    // RowChosen reads these names back from column 0.
    item->setData(0, Qt::UserRole, names);
    if (r.Differs()) {
      item->setForeground(7, Qt::red);
      item->setToolTip(7, QString::fromStdString(r.Text()));
    }
  }
}

// A row without signal names leaves the text in the signals field as it was.
void TFormCompare::RowChosen() {
  const QTreeWidgetItem *item = TableCompare->currentItem();
  const QVariant names = item ? item->data(0, Qt::UserRole) : QVariant();
  if (!names.toStringList().isEmpty())
    EditCompareSignals->setText(names.toStringList().join(", "));
}

// Returns false without starting a plot before the comparison is done or while a plot is being
// read. FStoreOfA, when set, gives A's current store, or null once A was read again.
bool TFormCompare::PlotBoth() {
  if (!FDone || Plotting())
    return false;
  auto refuse = [this](const QString &why) {
    LabelComparePlot->setText(why);
    return false;
  };
  const TTraceStore *a = FStoreOfA ? FStoreOfA() : FStoreA;
  if (!a)
    return refuse("A's trace was read again since it was compared: compare it again to plot it.");
  std::vector<TPlotSignal> plotted;
  std::string why;
  if (!FindPlotSignals(EditCompareSignals->text().toStdString(), FDbs, plotted, why))
    return refuse(QString("Signals: %1").arg(QString::fromStdString(why)));
  const std::string event = EditCompareAlign->text().trimmed().toStdString();
  FEventA.reset();
  FEventB.reset();
  if (!event.empty()) {
    // One condition for each trace: changes() remembers the frames it saw.
    FEventA = TCondition::Parse(event, &FDbs, why);
    // Parsed again only when the first parse succeeded; if either fails, FEventB stays null and
    // why holds the reason.
    if (FEventA)
      FEventB = TCondition::Parse(event, &FDbs, why);
    if (!FEventB)
      return refuse(QString("Align at: %1").arg(QString::fromStdString(why)));
  }
  // The aligned traces are given raw pointers to the events, which stay in FEventA and FEventB
  // until the next PlotBoth.
  FAlignedA = std::make_unique<TAlignedTrace>(plotted, FEventA.get());
  FAlignedB = std::make_unique<TAlignedTrace>(plotted, FEventB.get());
  // A's frames as far as they are published now, here; B's file again, on
  // a thread.
  const size_t count = a->Count();
  for (size_t i = 0; i < count; ++i)
    FAlignedA->Add(a->At(i), a->Payload(i));
  ButtonComparePlot->setEnabled(false);
  LabelComparePlot->setText("Plotting...");
  // Reset before the thread starts, so the timer cannot see the last plot's true and join too
  // early.
  FPlotReady.store(false, std::memory_order_relaxed);
  FPlotThread = std::thread([this] {
    FPlotError = ReadB([this](const TLogRecord &r) { FAlignedB->Add(TLogLine::From(r.Frame), r.Frame.Data); });
    FPlotReady.store(true, std::memory_order_release);
  });
  FTimer->start();
  return true;
}

// MoveInto hands each aligned trace's points to FPlot after the last plot's curves are released,
// so the traces are of no further use and are reset.
void TFormCompare::FinishPlot() {
  FPlotThread.join();
  FPlotThread = std::thread();
  FPlot.Release(); // the last plot's curves go
  FAlignedA->MoveInto(FPlot, "A");
  FAlignedB->MoveInto(FPlot, "B");
  const QString event = EditCompareAlign->text().trimmed();
  auto at = [&event](const TAlignedTrace &t) {
    // Without a condition, no event means the trace had no frame; with one, the condition never
    // became true.
    if (!t.EventFound())
      return event.isEmpty() ? QString("no frame, not plotted") : QString("never, not plotted");
    return QString("%1 s").arg(static_cast<double>(t.EventUs()) / 1e6, 0, 'f', 6);
  };
  LabelComparePlot->setText(
      QString("Aligned at %1: A at %2, B at %3%4")
          .arg(event.isEmpty() ? QString("each trace's start") : event, at(*FAlignedA), at(*FAlignedB),
               FPlotError.isEmpty() ? QString() : QString(". B could not be read further: %1").arg(FPlotError)));
  FAlignedA.reset();
  FAlignedB.reset();
  ButtonComparePlot->setEnabled(true);
  // The plot window is made once; later plots only refresh it, so ShowWholeSpan runs only for the
  // first.
  if (!FormComparePlot) {
    FormComparePlot = new TFormPlot(FPlot, this);
    FormComparePlot->setObjectName("FormComparePlot");
    FormComparePlot->setWindowTitle(QString("Plot - %1").arg(windowTitle()));
    FormComparePlot->ShowWholeSpan();
  }
  FormComparePlot->CurvesChanged();
  FormComparePlot->PointsAdded();
  FormComparePlot->Redraw();
  FormComparePlot->ShowBeside(true);
}
