// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompareWindow.h"

#include "formats/MergedLog.h"
#include "trace/TraceStore.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

TFormCompare::TFormCompare(const TTraceStore &a, const QString &nameA, const QString &pathB, const TBusDatabases &dbs,
                           QWidget *parent)
    : QWidget(parent, Qt::Window), FDbs(dbs.Owned()), FA(&FDbs), FB(&FDbs) {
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
  auto *column = new QVBoxLayout(this);
  column->addWidget(LabelCompare);
  column->addWidget(CheckCompareDiffering);
  column->addWidget(TableCompare, 1);
  connect(CheckCompareDiffering, &QCheckBox::toggled, this, &TFormCompare::Show);
  // A's frames as far as they are published now, taken here; B's on the
  // thread, from its file.
  const size_t count = a.Count();
  for (size_t i = 0; i < count; ++i)
    FA.Add(a.At(i), a.Payload(i));
  FThread = std::thread([this, pathB] {
    QString error;
    const QStringList files = LogFilesOf({pathB}, error);
    TOpenedLogs opened = files.isEmpty() ? TOpenedLogs{} : OpenLogs(files, nullptr, &FStop);
    if (!files.isEmpty() && !opened.Reader)
      error = opened.Error;
    if (opened.Reader) {
      TLogRecord r;
      while (!FStop.load(std::memory_order_relaxed) && opened.Reader->Next(r))
        FB.Add(r.Frame);
      if (error.isEmpty())
        error = opened.Reader->Error();
    }
    FError = error;
    FReady.store(true, std::memory_order_release);
  });
  FTimer = new QTimer(this);
  FTimer->setInterval(50);
  connect(FTimer, &QTimer::timeout, this, [this] {
    if (FReady.load(std::memory_order_acquire))
      Finish();
  });
  FTimer->start();
}

TFormCompare::~TFormCompare() {
  FStop.store(true, std::memory_order_relaxed);
  if (FThread.joinable())
    FThread.join();
}

void TFormCompare::Finish() {
  FTimer->stop();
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
  Show();
}

void TFormCompare::Show() {
  TableCompare->clear();
  auto period = [](uint64_t count, double ms) { return count > 1 ? QString::number(ms, 'f', 3) : QString("-"); };
  for (const TComparisonRow &r : FRows) {
    if (CheckCompareDiffering->isChecked() && !r.Differs())
      continue;
    auto *item = new QTreeWidgetItem(
        TableCompare, {QString::number(r.Key.Channel),
                       QString("%1").arg(r.Key.Id, r.Key.Extended ? 8 : 3, 16, QChar('0')).toUpper(),
                       QString::fromStdString(r.Message), QString::number(r.CountA), QString::number(r.CountB),
                       period(r.CountA, r.PeriodMsA), period(r.CountB, r.PeriodMsB),
                       r.Differs() ? QString::fromStdString(r.Text()) : QString("-")});
    if (r.Differs()) {
      item->setForeground(7, Qt::red);
      item->setToolTip(7, QString::fromStdString(r.Text()));
    }
  }
}
