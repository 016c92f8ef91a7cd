// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransportWindow.h"

#include "can/Diagnostics.h"
#include "trace/TraceStore.h"

#include <algorithm>

#include <QBrush>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
enum TColumn { ColTime, ColProtocol, ColAddress, ColDirection, ColLength, ColMeaning, ColData };
// A row's first frame, for the trace.
enum TRole { RoleTime = Qt::UserRole, RoleId, RoleExtended };

QString Seconds(int64_t us) { return QString::number(us / 1e6, 'f', 6); }

QString Hex(const std::vector<uint8_t> &bytes) {
  // A whole 4095-byte message would make an unreadable row: its start.
  constexpr size_t Shown = 64;
  QString text;
  for (size_t i = 0; i < bytes.size() && i < Shown; ++i)
    text += QString("%1 ").arg(bytes[i], 2, 16, QChar('0')).toUpper();
  text.chop(1);
  return bytes.size() > Shown ? text + " ..." : text;
}

const QBrush BrokenColour(QColor(176, 0, 0));
} // namespace

TFormTransport::TFormTransport(const TTraceStore *store, std::function<bool()> finished, const QString &title,
                               QWidget *parent)
    : QWidget(parent, Qt::Window), FStore(store), FReadWhole(std::move(finished)) {
  setObjectName("FormTransport");
  setWindowTitle("Transport - " + title);
  resize(1100, 500);
  TableTransport = new QTreeWidget(this);
  TableTransport->setObjectName("TableTransport");
  TableTransport->setRootIsDecorated(false);
  TableTransport->setUniformRowHeights(true);
  TableTransport->setHeaderLabels({"Time (s)", "Protocol", "Addresses", "Dir", "Length", "Meaning", "Data"});
  TableTransport->header()->setSectionResizeMode(QHeaderView::Interactive);
  // Room for what the columns usually hold before anything came (the live
  // bus's view is never measured again, so that the user's widths stay);
  // the meaning is what the view is read for.
  const QFontMetrics fm(TableTransport->font());
  const char *widest[] = {"000000.000000", "J1939 CMDT", "18DAF110 AE 00", "Dir", "Length"};
  for (int c = ColTime; c < ColMeaning; ++c)
    TableTransport->setColumnWidth(c, fm.horizontalAdvance(widest[c]) + fm.horizontalAdvance("  ") + 8);
  TableTransport->setColumnWidth(ColMeaning, fm.averageCharWidth() * 64);
  LabelTransportState = new QLabel(this);
  LabelTransportState->setObjectName("LabelTransportState");
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(TableTransport, 1);
  layout->addWidget(LabelTransportState);
  auto chosen = [this](QTreeWidgetItem *item) {
    if (item)
      emit FrameChosen(item->data(ColTime, RoleTime).toLongLong(), item->data(ColTime, RoleId).toUInt(),
                       item->data(ColTime, RoleExtended).toBool());
  };
  connect(TableTransport, &QTreeWidget::itemActivated, this, chosen);
  connect(TableTransport, &QTreeWidget::itemClicked, this, chosen);
  FTimer = new QTimer(this);
  // A file's lines as they are read; a live bus's figures a few times a second.
  FTimer->setInterval(FStore ? 100 : 500);
  connect(FTimer, &QTimer::timeout, this, [this] {
    if (Take())
      FTimer->stop();
  });
  FTimer->start();
  Take();
}

void TFormTransport::Add(const TIsoTpMessage &m) {
  auto *item = new QTreeWidgetItem(TableTransport);
  const bool broken = m.State == TIsoTpMessage::TState::Broken;
  item->setText(ColTime, Seconds(m.StartUs));
  item->setText(ColProtocol, "ISO-TP");
  QString address = QString("%1").arg(m.Id, m.Extended ? 8 : 3, 16, QChar('0')).toUpper();
  if (m.AddressExtension >= 0)
    address += QString(" AE %1").arg(m.AddressExtension, 2, 16, QChar('0')).toUpper();
  item->setText(ColAddress, address);
  item->setText(ColDirection, m.Direction == TDirection::Tx ? "Tx" : "Rx");
  item->setText(ColLength, QString::number(broken ? m.Payload.size() : m.Length));
  QString meaning = broken ? QString("broken: %1").arg(QString::fromStdString(m.Problem))
                           : QString::fromStdString(DescribeDiagnostic(m.Payload));
  // The whole meaning where the column cuts it short.
  item->setToolTip(ColMeaning, meaning);
  if (!broken && m.HasFlow)
    item->setToolTip(ColMeaning, meaning + QString("\nflow control: block size %1, STmin %2")
                                     .arg(m.BlockSize)
                                     .arg(QString::fromStdString(STminText(m.STmin))));
  item->setText(ColMeaning, meaning);
  item->setText(ColData, Hex(m.Payload));
  item->setData(ColTime, RoleTime, QVariant::fromValue<qint64>(m.StartUs));
  item->setData(ColTime, RoleId, m.Id);
  item->setData(ColTime, RoleExtended, m.Extended);
  if (broken) {
    ++FBroken;
    for (int c = ColTime; c <= ColData; ++c)
      item->setForeground(c, BrokenColour);
  }
}

void TFormTransport::Add(const TJ1939Message &m) {
  // Single frames are the trace's lines already: only what the transport
  // protocols carried, and the network management and diagnostic groups
  // with their meaning.
  const std::string said = DescribeJ1939(m);
  const bool single = m.Transport == TJ1939Message::TTransport::Frame;
  if (single && said.empty())
    return;
  auto *item = new QTreeWidgetItem(TableTransport);
  const bool broken = m.State == TJ1939Message::TState::Broken;
  item->setText(ColTime, Seconds(m.StartUs));
  const bool extended = m.Transport == TJ1939Message::TTransport::Extended;
  item->setText(ColProtocol, single                                                ? "J1939"
                             : m.Transport == TJ1939Message::TTransport::Broadcast ? "J1939 BAM"
                             : extended                                          ? "J1939 ETP"
                                                                                 : "J1939 CMDT");
  item->setText(ColAddress, QString("%1 -> %2")
                                .arg(m.Source, 2, 16, QChar('0'))
                                .arg(m.Destination, 2, 16, QChar('0'))
                                .toUpper());
  item->setText(ColDirection, m.Direction == TDirection::Tx ? "Tx" : "Rx");
  item->setText(ColLength, QString::number(broken ? m.Payload.size() : m.Length));
  const std::string name = J1939GroupName(m.Pgn);
  QString meaning = QString("PGN %1").arg(m.Pgn, 5, 16, QChar('0')).toUpper();
  if (!name.empty())
    meaning += ' ' + QString::fromStdString(name);
  if (broken)
    meaning += QString(", broken: %1").arg(QString::fromStdString(m.Problem));
  else if (!said.empty())
    meaning += ": " + QString::fromStdString(said);
  item->setText(ColMeaning, meaning);
  item->setToolTip(ColMeaning, meaning);
  item->setText(ColData, Hex(m.Payload));
  // The frame itself, or the announcement (TP.CM or ETP.CM) that begins the
  // transfer.
  const bool toOne = (m.Pgn >> 8 & 0xFF) < 240;
  const uint32_t group = single ? m.Pgn : extended ? 0xC800u : 0xEC00u;
  const uint32_t destination = single && !toOne ? 0 : m.Destination;
  const uint32_t id = uint32_t{m.Priority} << 26 | group << 8 | destination << 8 | m.Source;
  item->setData(ColTime, RoleTime, QVariant::fromValue<qint64>(m.StartUs));
  item->setData(ColTime, RoleId, id);
  item->setData(ColTime, RoleExtended, true);
  if (broken) {
    ++FBroken;
    for (int c = ColTime; c <= ColData; ++c)
      item->setForeground(c, BrokenColour);
  }
}

void TFormTransport::TakeLine(const TLogLine &l) {
  const TCanMessage m = l.Message();
  FIsoTp.Take(m, l.Direction, l.TimeUs, FMessages);
  FJ1939.Take(m, l.Direction, l.TimeUs, FGroups);
  AddTaken();
}

void TFormTransport::AddTaken() {
  for (const TIsoTpMessage &i : FMessages)
    Add(i);
  for (const TJ1939Message &g : FGroups)
    Add(g);
  FMessages.clear();
  FGroups.clear();
  // A live bus's messages: the newest MaxLiveRows.
  if (!FStore)
    while (TableTransport->topLevelItemCount() > MaxLiveRows)
      delete TableTransport->takeTopLevelItem(0);
}

bool TFormTransport::Take() {
  if (FFinished)
    return true;
  if (!FStore) {
    ShowState(false);
    return false;
  }
  constexpr size_t MostPerCall = 1000000;
  // Whether the reading had ended before the count was taken.
  const bool readWhole = FReadWhole();
  const size_t count = FStore->Count();
  const size_t end = std::min(count, FTaken + MostPerCall);
  const bool finished = readWhole && end == count;
  TableTransport->setUpdatesEnabled(false);
  for (; FTaken < end; ++FTaken)
    TakeLine(FStore->At(FTaken));
  if (finished) {
    FIsoTp.Finish(FMessages);
    FJ1939.Finish(FGroups);
    AddTaken();
    FFinished = true;
    // Columns as wide as what they hold, the data taking the rest.
    for (int c = ColTime; c < ColData; ++c)
      TableTransport->resizeColumnToContents(c);
  }
  TableTransport->setUpdatesEnabled(true);
  ShowState(finished);
  return finished;
}

void TFormTransport::ShowState(bool finished) {
  QString state = QString("%1 messages").arg(TableTransport->topLevelItemCount());
  if (FBroken > 0)
    state += QString(", %1 broken").arg(FBroken);
  if (!FStore)
    state += QString(" (the newest %1 are kept)").arg(MaxLiveRows);
  else if (!finished)
    state += ", reading...";
  LabelTransportState->setText(state);
}
