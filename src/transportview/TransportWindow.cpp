// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransportWindow.h"
#include "widgets/WindowPlacement.h"

#include "TransportModel.h"
#include "trace/FrameLog.h"
#include "trace/TraceStore.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
using TModel = TTransportModel;
} // namespace

TFormTransport::TFormTransport(const TTraceStore &store, const QString &title, QWidget *parent)
    : TFormTransport(&store, title, parent) {}

TFormTransport::TFormTransport(const TFrameLogModel &live, const QString &title, QWidget *parent)
    : TFormTransport(nullptr, title, parent) {
  connect(&live, &TFrameLogModel::LinesAdded, this,
          [this, &live](qsizetype first) { TakeLive(live, static_cast<size_t>(first)); });
}

TFormTransport::TFormTransport(const TTraceStore *store, const QString &title, QWidget *parent)
    : QWidget(parent, Qt::Window), FStore(store) {
  FMonitors.push_back(MakeIsoTpMonitor());
  FMonitors.push_back(MakeJ1939Monitor());
  setObjectName("FormTransport");
  setWindowTitle("Transport - " + title);
  FModel = new TTransportModel(this);
  TableTransport = new QTreeView(this);
  TableTransport->setObjectName("TableTransport");
  TableTransport->setRootIsDecorated(false);
  TableTransport->setUniformRowHeights(true);
  // Narrowed to the rows whose texts hold what is typed, a quarter of a
  // second after the typing stops.
  TableTransport->setModel(FModel);
  TableTransport->header()->setSectionResizeMode(QHeaderView::Interactive);
  // Room for what the columns usually hold before anything came (the live
  // bus's view is never measured again, so that the user's widths stay);
  // the meaning is what the view is read for.
  const QFontMetrics fm(TableTransport->font());
  const char *widest[] = {"000000.000000", "J1939 CMDT", "18DAF110 AE 00", "Dir", "Length"};
  for (int c = TModel::ColTime; c < TModel::ColMeaning; ++c)
    TableTransport->setColumnWidth(c, fm.horizontalAdvance(widest[c]) + fm.horizontalAdvance("  ") + 8);
  TableTransport->setColumnWidth(TModel::ColMeaning, fm.averageCharWidth() * 64);
  LabelTransportState = new QLabel(this);
  LabelTransportState->setObjectName("LabelTransportState");
  EditTransportFilter = new QLineEdit(this);
  EditTransportFilter->setObjectName("EditTransportFilter");
  EditTransportFilter->setPlaceholderText("text in any column, as F190 or DM1");
  EditTransportFilter->setClearButtonEnabled(true);
  auto *filterLabel = new QLabel("&Filter:", this);
  filterLabel->setBuddy(EditTransportFilter);
  auto *filterRow = new QHBoxLayout;
  filterRow->addWidget(filterLabel);
  filterRow->addWidget(EditTransportFilter, 1);
  auto *filterPause = new QTimer(this);
  filterPause->setSingleShot(true);
  filterPause->setInterval(250);
  connect(EditTransportFilter, &QLineEdit::textChanged, filterPause, qOverload<>(&QTimer::start));
  connect(filterPause, &QTimer::timeout, this, [this] {
    FModel->SetFilter(EditTransportFilter->text().trimmed());
    ShowState(FFinished);
  });
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(filterRow);
  layout->addWidget(TableTransport, 1);
  layout->addWidget(LabelTransportState);
  auto chosen = [this](const QModelIndex &index) {
    if (!index.isValid())
      return;
    const TTransferStart first = FModel->FirstFrame(index.row());
    emit FrameChosen(first.TimeUs, first.Id, first.Extended);
  };
  connect(TableTransport, &QTreeView::activated, this, chosen);
  connect(TableTransport, &QTreeView::clicked, this, chosen);
  FTimer = new QTimer(this);
  // A file's lines as they are read; a live bus's figures a few times a second.
  FTimer->setInterval(FStore ? 100 : 200);
  connect(FTimer, &QTimer::timeout, this, [this] {
    if (Take())
      FTimer->stop();
  });
  FTimer->start();
  if (FStore)
    FWorker = std::thread([this] { Work(); });
  Take();
}

TFormTransport::~TFormTransport() {
  FStop.store(true, std::memory_order_relaxed);
  if (FWorker.joinable())
    FWorker.join();
}

// Placed when first shown: the live bus's view is made with the main window,
// before that window has its place.
void TFormTransport::showEvent(QShowEvent *event) {
  if (!FPlaced)
    PlaceBeside(this, parentWidget() ? parentWidget()->window() : nullptr, QSize(1100, 500), 700);
  FPlaced = true;
  QWidget::showEvent(event);
}

void TFormTransport::Monitor(const TFrame &frame, std::vector<TTransfer> &out) {
  for (const auto &m : FMonitors)
    m->Take(frame, out);
}

void TFormTransport::FinishMonitors(std::vector<TTransfer> &out) {
  for (const auto &m : FMonitors)
    m->Finish(out);
}

void TFormTransport::TakeLive(const TFrameLogModel &live, size_t first) {
  for (size_t line = first; line < live.Count(); ++line) {
    TFrame frame = live.Store().Frame(line);
    frame.TimeUs = live.ConnectionTimeUs(line);
    Monitor(frame, FTransfers);
  }
}

void TFormTransport::AddTaken() {
  FModel->Append(FTransfers);
  // A live bus's messages: the newest MaxLiveRows.
  if (!FStore)
    FModel->Keep(MaxLiveRows);
}

// A trace's frames go through the monitors on a thread of their own, so
// that a long file never holds the window; what they find is taken here.
void TFormTransport::Work() {
  std::vector<TTransfer> found;
  size_t taken = 0;
  auto handOver = [&](bool done) {
    std::lock_guard<std::mutex> lock(FFoundLock);
    std::move(found.begin(), found.end(), std::back_inserter(FFound));
    found.clear();
    FWorked = taken;
    FWorkDone = done;
  };
  while (!FStop.load(std::memory_order_relaxed)) {
    const auto [count, complete] = FStore->Published();
    for (; taken < count && !FStop.load(std::memory_order_relaxed); ++taken) {
      Monitor(FStore->Frame(taken), found);
      if ((taken & 0xFFFF) == 0xFFFF)
        handOver(false);
    }
    if (complete && taken == count) {
      FinishMonitors(found);
      return handOver(true);
    }
    handOver(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TFormTransport::Take() {
  if (FFinished)
    return true;
  if (!FStore) {
    AddTaken();
    ShowState(false);
    return false;
  }
  bool finished;
  {
    std::lock_guard<std::mutex> lock(FFoundLock);
    std::move(FFound.begin(), FFound.end(), std::back_inserter(FTransfers));
    FFound.clear();
    FTaken = FWorked;
    finished = FWorkDone;
  }
  AddTaken();
  if (finished) {
    FFinished = true;
    // Columns as wide as what they hold, the data taking the rest.
    for (int c = TModel::ColTime; c < TModel::ColData; ++c)
      TableTransport->resizeColumnToContents(c);
  }
  ShowState(finished);
  return finished;
}

void TFormTransport::ShowState(bool finished) {
  QString state = QString("%1 messages").arg(FModel->Count());
  if (FModel->rowCount() != FModel->Count())
    state = QString("%1 of %2 messages shown").arg(FModel->rowCount()).arg(FModel->Count());
  if (FModel->Broken() > 0)
    state += QString(", %1 broken").arg(FModel->Broken());
  if (!FStore)
    state += QString(" (the newest %1 are kept)").arg(MaxLiveRows);
  else if (!finished)
    state += QString(", reading... %1 %").arg(FStore->Count() > 0 ? FTaken * 100 / FStore->Count() : 0);
  LabelTransportState->setText(state);
}
