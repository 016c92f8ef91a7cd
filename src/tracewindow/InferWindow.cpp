// SPDX-License-Identifier: GPL-3.0-or-later
#include "InferWindow.h"

#include "analysis/Reference.h"
#include "database/DbcWriter.h"
#include "trace/TraceStore.h"
#include "widgets/FileDialogs.h"
#include "widgets/FrameDetailPane.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The identifier in upper-case hex, padded with zeros to 8 digits when extended and to 3
// otherwise: a standard 0x1A gives "01A", and an extended 0x18FEF100 gives "18FEF100".
QString IdText(const TInferKey &k) { return QString("%1").arg(k.Id, k.Extended ? 8 : 3, 16, QChar('0')).toUpper(); }

// A share from 0 to 1, given to one decimal place: 0.1234 gives "12.3 %".
QString Percent(double share) { return QString::number(share * 100, 'f', 1) + " %"; }

} // namespace

// A live store starts with FCount at 0 and is taken apart a slice at each tick of the timer. Any
// other store has its line count fixed here, at construction, and later lines are never taken.
TFormInfer::TFormInfer(const TTraceStore &store, const QString &name, const TBusDatabases &dbs, QWidget *parent,
                       bool live)
    : QWidget(parent, Qt::Window), FStore(store), FLive(live), FCount(live ? 0 : store.Count()), FDbs(dbs.Owned()) {
  // The window is deleted when it closes, so the destructor stops and joins the worker thread.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("FormInfer");
  setWindowTitle(QString("Infer Signals - %1").arg(name));
  resize(1000, 620);
  LabelInfer = new QLabel(QString("Taking apart %1 frames...").arg(FCount), this);
  LabelInfer->setObjectName("LabelInfer");
  TableInfer = new QTreeWidget(this);
  TableInfer->setObjectName("TableInfer");
  TableInfer->setHeaderLabels({"Bus", "ID", "Found", "Where", "How"});
  TableInfer->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  TableInfer->setAllColumnsShowFocus(true);
  // Eight columns, bit 7 on the left as the headings show; ShowBits sets a row for each byte of
  // the chosen identifier.
  TableInferBits = new QTableWidget(0, 8, this);
  TableInferBits->setObjectName("TableInferBits");
  TableInferBits->setHorizontalHeaderLabels({"7", "6", "5", "4", "3", "2", "1", "0"});
  TableInferBits->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  TableInferBits->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  TableInferBits->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TableInferBits->setSelectionMode(QAbstractItemView::NoSelection);
  TableInferBits->setToolTip("how often each bit changes: white never (its value shown), red in every frame");
  auto *split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(TableInfer);
  split->addWidget(TableInferBits);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);

  EditInferReference = new QLineEdit(this);
  EditInferReference->setObjectName("EditInferReference");
  EditInferReference->setPlaceholderText("obd:0D, VehicleSpeed / 3.6, or a file of seconds,value lines");
  auto *referenceLabel = new QLabel("&Reference:", this);
  referenceLabel->setBuddy(EditInferReference);
  ButtonInferFit = new QPushButton("&Fit", this);
  ButtonInferFit->setObjectName("ButtonInferFit");
  TableInferFits = new QTreeWidget(this);
  TableInferFits->setObjectName("TableInferFits");
  TableInferFits->setRootIsDecorated(false);
  TableInferFits->setHeaderLabels({"Bus", "ID", "Where", "Factor", "Offset", "Error", "Correlation"});
  TableInferFits->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  ButtonInferAdd = new QPushButton("&Add as Signal", this);
  ButtonInferAdd->setObjectName("ButtonInferAdd");
  ButtonInferAdd->setToolTip("the chosen fit as a signal of the reference's name in the database saved");
  ButtonInferSave = new QPushButton("&Save as DBC...", this);
  ButtonInferSave->setObjectName("ButtonInferSave");
  ButtonInferSave->setToolTip("a message per identifier with its counters, checksums, multiplexer, candidate "
                              "signals and the fits added");
  InferSaveDialog = SaveFileDialog(this, "InferSaveDialog", "Save as DBC", "DBC Files (*.dbc)", "dbc");

  auto *column = new QVBoxLayout(this);
  column->addWidget(LabelInfer);
  column->addWidget(split, 3);
  auto *fitRow = new QGridLayout;
  fitRow->addWidget(referenceLabel, 0, 0);
  fitRow->addWidget(EditInferReference, 0, 1);
  fitRow->addWidget(ButtonInferFit, 0, 2);
  fitRow->addWidget(ButtonInferAdd, 0, 3);
  fitRow->addWidget(ButtonInferSave, 0, 4);
  column->addLayout(fitRow);
  column->addWidget(TableInferFits, 1);
  // These stay disabled until there are findings. ShowFindings enables all of them but Add, and
  // Add waits until Fit has produced a fit.
  for (QWidget *w :
       std::initializer_list<QWidget *>{EditInferReference, ButtonInferFit, ButtonInferAdd, ButtonInferSave})
    w->setEnabled(false);

  connect(TableInfer, &QTreeWidget::currentItemChanged, this, &TFormInfer::ShowBits);
  connect(ButtonInferFit, &QPushButton::clicked, this, &TFormInfer::Fit);
  connect(EditInferReference, &QLineEdit::returnPressed, this, &TFormInfer::Fit);
  connect(ButtonInferAdd, &QPushButton::clicked, this, &TFormInfer::AddFit);
  // Activating a fit adds it as well. AddFit reads the table's current item, not the item passed
  // by the signal.
  connect(TableInferFits, &QTreeWidget::itemActivated, this, &TFormInfer::AddFit);
  connect(ButtonInferSave, &QPushButton::clicked, this, &TFormInfer::Save);

  // Only a live window shows this button. TakeLive enables it the first time it catches up with
  // the store.
  ButtonInferUpdate = new QPushButton("&Update", this);
  ButtonInferUpdate->setObjectName("ButtonInferUpdate");
  ButtonInferUpdate->setToolTip("the findings of every frame taken apart so far");
  ButtonInferUpdate->setVisible(live);
  ButtonInferUpdate->setEnabled(false);
  fitRow->addWidget(ButtonInferUpdate, 0, 5);
  // The findings are recomputed on the window's thread from every frame taken so far. TakeLive
  // also runs on that thread, so the inference is never used by two threads at once.
  connect(ButtonInferUpdate, &QPushButton::clicked, this, [this] {
    FFindings = FInference.Findings();
    ShowFindings();
  });
  FTimer = new QTimer(this);
  // A live trace has no worker thread, so FThread stays unjoinable. The first slice is taken at
  // once rather than after the first 200 ms.
  if (live) {
    FTimer->setInterval(200);
    connect(FTimer, &QTimer::timeout, this, &TFormInfer::TakeLive);
    FTimer->start();
    TakeLive();
    return;
  }
  // The worker takes the first FCount lines in order and stops early when the destructor sets
  // FStop. Findings are computed only when it was not stopped, but FReady is always set at the
  // end.
  FThread = std::thread([this] {
    for (size_t i = 0; i < FCount && !FStop.load(std::memory_order_relaxed); ++i)
      FInference.Add(FStore.At(i), FStore.Payload(i));
    if (!FStop.load(std::memory_order_relaxed))
      FFindings = FInference.Findings();
    // The release store pairs with the acquire load in the timer, so FFindings, written by the
    // worker, is complete when Finish reads it.
    FReady.store(true, std::memory_order_release);
  });
  FTimer->setInterval(50);
  // The timer polls every 50 ms until the worker has finished.
  connect(FTimer, &QTimer::timeout, this, [this] {
    if (FReady.load(std::memory_order_acquire))
      Finish();
  });
  FTimer->start();
}

// FStop ends the worker's loop at its next frame. The join must come before the members the worker
// uses are destroyed.
TFormInfer::~TFormInfer() {
  FStop.store(true, std::memory_order_relaxed);
  if (FThread.joinable())
    FThread.join();
}

void TFormInfer::FollowStore(std::function<const TTraceStore &()> store) { FStoreOf = std::move(store); }

void TFormInfer::TakeLive() {
  const TTraceStore &store = Store();
  // The store is compared by address. A different store means the live log was replaced, and its
  // lines are counted from zero.
  if (&store != FTakingFrom) { // a new store (the log cleared): taken from its start
    FTakingFrom = &store;
    FTakenEver = 0;
  }
  // Lines dropped from the store before they were taken are lost to the
  // inference; the rest are taken once each.
  const size_t dropped = store.Dropped(), count = store.Count();
  // FTakenEver counts lines ever appended, drops included. With 1000 taken, 300 dropped and 900 in
  // the store, taking resumes at index 700. When drops reach past everything taken, taking starts
  // at 0. The min keeps the start inside a store that holds fewer lines.
  const size_t from = FTakenEver > dropped ? std::min(FTakenEver - dropped, count) : 0;
  // A slice a tick: a long live log is taken apart over several ticks, the
  // window answering in between.
  constexpr size_t Slice = 200000;
  // At most Slice lines are taken per tick: with 500000 lines waiting, three ticks are needed.
  const size_t to = std::min(count, from + Slice);
  for (size_t i = from; i < to; ++i)
    FInference.Add(store.At(i), store.Payload(i));
  FTakenEver = dropped + to;
  FCount = to;
  // Findings are computed here only until the first time it catches up, because ShowFindings sets
  // FDone. After that, only the Update button refreshes them.
  if (!FDone && to == count) {
    FFindings = FInference.Findings();
    ShowFindings();
    ButtonInferUpdate->setEnabled(true);
  }
}

// The timer is stopped first so that Finish runs only once. The join returns promptly, since
// FReady is set as the worker's last step.
void TFormInfer::Finish() {
  FTimer->stop();
  FThread.join();
  FThread = std::thread();
  ShowFindings();
}

void TFormInfer::ShowFindings() {
  // The chosen identifier stays chosen.
  const QTreeWidgetItem *chosen = TableInfer->currentItem();
  // The current item may be a finding under an identifier, so it is climbed to its top-level row.
  while (chosen && chosen->parent())
    chosen = chosen->parent();
  // The row is keyed by its bus and ID text, for example "1:18FEF100", so that it can be found
  // again after the table is rebuilt.
  const QString chosenKey = chosen ? chosen->text(0) + ":" + chosen->text(1) : QString();
  TableInfer->clear();
  size_t counters = 0, checksums = 0, candidates = 0;
  for (const TIdFindings &f : FFindings) {
    auto *row = new QTreeWidgetItem(
        TableInfer,
        {QString::number(f.Key.Channel), IdText(f.Key), QString("%1 bytes, %2 frames").arg(f.Length).arg(f.Count),
         f.PeriodMs > 0 ? QString("every %1 ms").arg(f.PeriodMs, 0, 'f', 1) : QString(), QString()});
    // The row stores its index into FFindings, which ShowBits reads back. Each place that replaces
    // FFindings rebuilds the table, so the index matches.
    row->setData(0, Qt::UserRole, static_cast<qulonglong>(&f - FFindings.data()));
    auto add = [row](const QString &kind, const TSignal &field, const QString &how) {
      new QTreeWidgetItem(row, {QString(), QString(), kind, QString::fromStdString(DescribeField(field)), how});
    };
    // Each kind of finding becomes a child row: the kind, the field, and how it was judged.
    for (const TFoundCounter &c : f.Counters)
      add("counter", c.Field, QString("step %1, %2 values, %3").arg(c.Step).arg(c.Modulus).arg(Percent(c.Share)));
    for (const TFoundChecksum &c : f.Checksums)
      add("checksum", c.Field, QString::fromStdString(c.Rule) + ", " + Percent(c.Share));
    if (f.Multiplexer)
      add("multiplexer", f.Multiplexer->Field,
          QString("%1 pages, confidence %2")
              .arg(f.Multiplexer->Pages.size())
              .arg(f.Multiplexer->Confidence, 0, 'f', 2));
    for (const TFoundSignal &s : f.Signals)
      add("signal", s.Field,
          (s.Page ? QString("page %1, ").arg(*s.Page) : QString()) +
              QString("confidence %1").arg(s.Confidence, 0, 'f', 2));
    counters += f.Counters.size();
    checksums += f.Checksums.size();
    candidates += f.Signals.size();
  }
  LabelInfer->setText(QString("%1 frames, %2 identifiers: %3 counters, %4 checksums, %5 candidate signals")
                          .arg(FCount)
                          .arg(FFindings.size())
                          .arg(counters)
                          .arg(checksums)
                          .arg(candidates));
  // Add is left disabled here, because the fits are cleared only by Fit.
  for (QWidget *w : std::initializer_list<QWidget *>{EditInferReference, ButtonInferFit, ButtonInferSave})
    w->setEnabled(true);
  // The first row is chosen by default. Otherwise the row whose key matches the one chosen before
  // is chosen, and with duplicate keys the last match wins.
  QTreeWidgetItem *current = TableInfer->topLevelItemCount() > 0 ? TableInfer->topLevelItem(0) : nullptr;
  for (int i = 0; i < TableInfer->topLevelItemCount(); ++i)
    if (TableInfer->topLevelItem(i)->text(0) + ":" + TableInfer->topLevelItem(i)->text(1) == chosenKey)
      current = TableInfer->topLevelItem(i);
  if (current)
    TableInfer->setCurrentItem(current);
  FDone = true;
}

void TFormInfer::ShowBits() {
  QTreeWidgetItem *item = TableInfer->currentItem();
  while (item && item->parent())
    item = item->parent();
  TableInferBits->setRowCount(0);
  if (!item)
    return;
  const TIdFindings &f = FFindings[static_cast<size_t>(item->data(0, Qt::UserRole).toULongLong())];
  TableInferBits->setRowCount(f.Length);
  QStringList bytes;
  for (int b = 0; b < f.Length; ++b)
    bytes << QString::number(b);
  TableInferBits->setVerticalHeaderLabels(bytes);
  // Bit p lies in byte row p / 8 and in column 7 - p % 8. For example, p = 10 lands in row 1,
  // column 5, under the heading "2". A bit that never changes shows its constant value, with a
  // heat of 0 whatever its rate.
  for (int p = 0; p < f.Length * 8; ++p) {
    const double rate = f.ChangeRate[static_cast<size_t>(p)];
    const int8_t constant = f.Constant[static_cast<size_t>(p)];
    auto *cell = new QTableWidgetItem(constant >= 0 ? QString::number(constant) : QString());
    cell->setTextAlignment(Qt::AlignCenter);
    cell->setBackground(ChangeHeat(constant >= 0 ? 0 : rate));
    cell->setToolTip(constant >= 0 ? QString("bit %1: always %2").arg(p).arg(constant)
                                   : QString("bit %1: changes in %2 of the frames").arg(p).arg(Percent(rate)));
    TableInferBits->setItem(p / 8, 7 - p % 8, cell);
  }
}

void TFormInfer::Fit() {
  std::string why;
  std::unique_ptr<TReference> reference =
      TReference::Make(EditInferReference->text().trimmed().toStdString(), &FDbs, why);
  // The old fits are cleared before the new reference is checked, so a failed reference leaves the
  // table empty and Add disabled.
  TableInferFits->clear();
  FFits.clear();
  ButtonInferAdd->setEnabled(false);
  if (!reference) {
    LabelInfer->setText("The reference: " + QString::fromStdString(why));
    return;
  }
  // A live store may hold fewer lines than were taken (dropped, or cleared
  // since the last tick).
  for (size_t i = 0, n = std::min(FCount, Store().Count()); i < n; ++i)
    reference->Add(Store().Frame(i));
  // A fit needs at least two reference values.
  if (reference->Points().size() < 2) {
    LabelInfer->setText(
        QString("The reference has %1 values in this trace: too few to fit").arg(reference->Points().size()));
    return;
  }
  FReferenceName = reference->Name();
  // The fits are listed in the order Fit returns them, and the label calls that order best first.
  FFits = FInference.Fit(reference->Points(), 10, reference->Sources());
  for (const TFit &fit : FFits)
    new QTreeWidgetItem(TableInferFits, {QString::number(fit.Key.Channel), IdText(fit.Key),
                                         QString::fromStdString(DescribeField(fit.Field)),
                                         QString::number(fit.Factor, 'g', 6), QString::number(fit.Offset, 'g', 6),
                                         QString::number(fit.Error, 'g', 4), QString::number(fit.Correlation, 'f', 4)});
  LabelInfer->setText(QString("%1 values of %2; the fields that follow them best first")
                          .arg(reference->Points().size())
                          .arg(QString::fromStdString(FReferenceName)));
  // The first fit is chosen, so that Add has something to add.
  if (!FFits.empty()) {
    TableInferFits->setCurrentItem(TableInferFits->topLevelItem(0));
    ButtonInferAdd->setEnabled(true);
  }
}

void TFormInfer::AddFit() {
  QTreeWidgetItem *item = TableInferFits->currentItem();
  if (!item)
    return;
  // Rows are created in FFits order, so a row's index is its fit's index.
  const TFit &fit = FFits[static_cast<size_t>(TableInferFits->indexOfTopLevelItem(item))];
  // A second fit of one reference is named apart.
  std::string name = FReferenceName;
  // Names already given are skipped by numbering from 2: with "Speed" and "Speed_2" taken, the new
  // name is "Speed_3".
  for (int n = 2; std::any_of(FAdded.begin(), FAdded.end(), [&](const auto &a) { return a.second == name; }); ++n)
    name = FReferenceName + "_" + std::to_string(n);
  // FAdded outlives later Fit calls. Every fit added goes into the skeleton, whichever reference
  // it came from.
  FAdded.emplace_back(fit, name);
  LabelInfer->setText(
      QString("%1 added to %2 as %3")
          .arg(QString::fromStdString(DescribeField(fit.Field)), IdText(fit.Key), QString::fromStdString(name)));
}

// The skeleton is built from the current findings and every fit added.
TDatabase TFormInfer::Skeleton() const { return SkeletonDatabase(FFindings, FAdded); }

void TFormInfer::Save() {
  const QString path = ChooseFile(InferSaveDialog);
  // An empty path means the dialog was cancelled.
  if (path.isEmpty())
    return;
  std::vector<std::string> said;
  std::string error;
  const TDatabase db = Skeleton();
  // A failed write leaves the label showing the path and the error, and nothing is reported as
  // saved.
  if (!SaveDbc(db, path.toStdString(), said, error)) {
    LabelInfer->setText(QString("%1 could not be written: %2").arg(path, QString::fromStdString(error)));
    return;
  }
  LabelInfer->setText(QString("%1 messages saved to %2").arg(db.Messages.size()).arg(path));
}
