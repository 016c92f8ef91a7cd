// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogPane.h"
#include "Overview.h"

#include "OverviewPane.h"
#include "PaneParts.h"
#include "UnitMainLayout.h"
#include "analysis/Condition.h"
#include "frame/ErrorFrame.h"
#include "frame/Frame.h"
#include "trace/FrameDetail.h"
#include "trace/PlotData.h"
#include "trace/TraceFind.h"
#include "widgets/FittedLabel.h"
#include "widgets/FrameDetailPane.h"
#include "widgets/FrameLogView.h"
#include "widgets/LineModels.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {
const char *const FilterHint = "show only these identifiers (hexadecimal; ranges with -, exclusions with !), or the "
                               "frames that meet a condition: EngineSpeed > 3000 && Gear == 4, changes(DoorOpen)";
} // namespace

TLogPane::TLogPane(QWidget *parent) : QWidget(parent) {
  setObjectName("PanelRx");
  setMinimumHeight(mainlayout::SplitterMinSize);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QHBoxLayout *row;
  column->addWidget(PaneHeading(this, "   CAN Messages (hex)", row));
  FState = new TFittedLabel(this, "LabelLogState", TFittedLabel::TCut::Allowed);
  FState->setStyleSheet("QLabel { color: #a04000; font-weight: bold; }");
  FState->setVisible(false);
  row->insertWidget(1, FState);
  EditIdFilter = new QLineEdit(this);
  EditIdFilter->setObjectName("EditIdFilter");
  EditIdFilter->setPlaceholderText("identifiers, e.g. 100-1FF, 7E8, !7DF");
  EditIdFilter->setToolTip(FilterHint);
  EditIdFilter->setClearButtonEnabled(true);
  // As wide as its hint where there is room, and narrower before it reaches
  // the direction box.
  EditIdFilter->setMinimumWidth(100);
  EditIdFilter->setMaximumWidth(260);
  row->addWidget(EditIdFilter, 1);
  ComboBoxView = new QComboBox(this);
  ComboBoxView->setObjectName("ComboBoxView");
  ComboBoxView->addItems({"all", "only received", "only transmitted"});
  ComboBoxView->setToolTip("viewed messages");
  row->addWidget(ComboBoxView);
  BitBtnRxClear = PaneButton(this, "BitBtnRxClear", "C&lear", "clear all messages");
  row->addWidget(BitBtnRxClear);
  // Find, between the heading and the log when asked for.
  PanelLogFind = new QWidget(this);
  PanelLogFind->setObjectName("PanelLogFind");
  auto *findRow = new QHBoxLayout(PanelLogFind);
  findRow->setContentsMargins(4, 2, 4, 2);
  auto *findLabel = new QLabel("Find:", PanelLogFind);
  ComboLogFindKind = new QComboBox(PanelLogFind);
  ComboLogFindKind->setObjectName("ComboLogFindKind");
  ComboLogFindKind->addItems({"Identifier", "Message", "Data", "Condition"});
  EditLogFind = new QLineEdit(PanelLogFind);
  EditLogFind->setObjectName("EditLogFind");
  EditLogFind->setPlaceholderText("7E8; a message's name; 11 ?? 3?; EngineSpeed > 3000");
  EditLogFind->setClearButtonEnabled(true);
  findLabel->setBuddy(EditLogFind);
  ButtonLogFindNext = new QPushButton("Next", PanelLogFind);
  ButtonLogFindNext->setObjectName("ButtonLogFindNext");
  ButtonLogFindNext->setToolTip("the next match (Enter, F3)");
  ButtonLogFindPrevious = new QPushButton("Previous", PanelLogFind);
  ButtonLogFindPrevious->setObjectName("ButtonLogFindPrevious");
  ButtonLogFindPrevious->setToolTip("the match before (Shift+Enter, Shift+F3)");
  LabelLogFind = new QLabel(PanelLogFind);
  LabelLogFind->setObjectName("LabelLogFind");
  findRow->addWidget(findLabel);
  findRow->addWidget(ComboLogFindKind);
  findRow->addWidget(EditLogFind, 1);
  findRow->addWidget(ButtonLogFindNext);
  findRow->addWidget(ButtonLogFindPrevious);
  findRow->addWidget(LabelLogFind, 1);
  PanelLogFind->setVisible(false);
  column->addWidget(PanelLogFind);
  EditLogFind->installEventFilter(this);
  connect(ButtonLogFindNext, &QPushButton::clicked, this, [this] { Find(true); });
  connect(ButtonLogFindPrevious, &QPushButton::clicked, this, [this] { Find(false); });
  ListBoxRx = new TFrameLogView(this);
  ListBoxRx->setObjectName("ListBoxRx");
  Model = new TFrameLogModel(ListBoxRx);
  ListBoxRx->setModel(Model);
  SetUpFrameListView(ListBoxRx);
  // Ranges of lines can be selected for copying.
  ListBoxRx->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListBoxRx->installEventFilter(this);
  // The current frame in detail beside the log, when asked for.
  auto *logRow = new QHBoxLayout;
  logRow->setContentsMargins(0, 0, 0, 0);
  logRow->addWidget(ListBoxRx, 1);
  Detail = new TFrameDetailPane("Log", this);
  Detail->setFixedWidth(320);
  Detail->setVisible(false);
  logRow->addWidget(Detail);
  column->addLayout(logRow, 1);
  // The overview takes the log's place when chosen.
  TableOverview = new TOverviewPane(this);
  TableOverview->setVisible(false);
  column->addWidget(TableOverview);
  connect(EditIdFilter, &QLineEdit::textChanged, this, &TLogPane::FilterEdited);
  connect(ComboBoxView, &QComboBox::currentIndexChanged, this, &TLogPane::ApplyFilter);
  connect(Model, &TFrameLogModel::LinesDropped, this, &TLogPane::ShowState);
  connect(ListBoxRx->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TLogPane::SelectionChanged);
  connect(ListBoxRx->selectionModel(), &QItemSelectionModel::currentChanged, this, &TLogPane::SelectionChanged);
  connect(ListBoxRx->selectionModel(), &QItemSelectionModel::currentChanged, this, &TLogPane::ShowDetail);
  connect(Detail, &TFrameDetailPane::SignalChosen, this, [this](int signal) {
    const QModelIndex current = ListBoxRx->currentIndex();
    if (!current.isValid())
      return;
    const TLogLine &l = Model->At(Model->LineOfRow(current.row()));
    emit SignalChosen(MaskId(l.ID, IsExtended(l)), IsExtended(l), signal);
  });
}

bool TLogPane::Shows(int view, const TIdFilter &ids, const TLogLine &line) {
  // With no choice in the box, received frames show and sent ones do not.
  const bool wanted = line.Direction == TDirection::Rx ? view < 2 : view == 0 || view == 2;
  return wanted && ids.PassesFrame(line);
}

// A filter that does not read is shown as such and the last one that did
// stays in force.
void TLogPane::FilterEdited(const QString &text) {
  std::string error, why;
  std::optional<TIdFilter> filter = TIdFilter::Parse(text.toStdString(), error);
  // What is no identifier filter may be a condition.
  const bool condition = !filter && TCondition::Parse(text.toStdString(), &FDatabases, why) != nullptr;
  const bool good = filter || condition;
  EditIdFilter->setStyleSheet(good ? QString() : QString("QLineEdit { background: #ffd0d0; }"));
  EditIdFilter->setToolTip(good ? QString(FilterHint)
                                : QString::fromStdString("not a filter: " + error + "; nor a condition: " + why));
  if (good) {
    FIdFilter = filter ? *filter : TIdFilter();
    FCondition = condition ? text.toStdString() : std::string();
    ApplyFilter();
  }
}

// The box and the filter choose which kept lines the log shows; every line
// stays kept, so a filter changed or cleared shows all that pass it. The
// line the user is on stays in sight.
void TLogPane::ApplyFilter() {
  const QModelIndex current = ListBoxRx->currentIndex();
  const bool keep = FHeld && current.isValid();
  const size_t kept = keep ? Model->LineOfRow(current.row()) : 0;
  const int view = ComboBoxView->currentIndex();
  std::string why;
  std::shared_ptr<TCondition> condition =
      FCondition.empty() ? nullptr : std::shared_ptr<TCondition>(TCondition::Parse(FCondition, &FDatabases, why));
  if (view == 0 && FIdFilter.PassesEverything() && !condition)
    Model->SetFilter(nullptr);
  else
    // The condition is given every kept line in order, then each new one:
    // changes() follows the log.
    Model->SetFilter(
        [view, ids = FIdFilter, condition](const TLogLine &l) {
          return Shows(view, ids, l) && (!condition || condition->Matches(TFrameRef::Of(l)));
        },
        condition != nullptr);
  const int row = keep ? Model->RowAtOrAfter(kept) : -1;
  if (row < 0) {
    FHeld = false;
    SelectLastLine();
    return;
  }
  FSelectingLast = true;
  ListBoxRx->selectionModel()->setCurrentIndex(Model->index(row), QItemSelectionModel::ClearAndSelect);
  ListBoxRx->scrollTo(Model->index(row), QAbstractItemView::PositionAtCenter);
  FSelectingLast = false;
  ShowState();
}

void TLogPane::AddReceived(const std::vector<TLogLine> &lines) {
  if (lines.empty())
    return;
  const int rows = Model->rowCount();
  Model->Append(lines);
  if (Model->rowCount() != rows)
    SelectLastLine();
  else
    ShowState();
}

// A run of sent frames goes into the log in one insertion; each line waits
// for its frame's acceptance time.
void TLogPane::AddSent(const std::vector<TLogLine> &lines, const std::vector<std::optional<uint64_t>> &seqs) {
  if (lines.empty())
    return;
  const int rows = Model->rowCount();
  const size_t first = Model->Count();
  Model->Append(lines);
  // The oldest lines may just have gone to keep the limit.
  const size_t shift = first + lines.size() - Model->Count();
  for (size_t i = 0; i < lines.size() && i < seqs.size(); ++i)
    if (seqs[i] && first + i >= shift)
      Model->AwaitAcceptance(first + i - shift, *seqs[i]);
  if (Model->rowCount() != rows)
    SelectLastLine();
  else
    ShowState();
}

void TLogPane::Accepted(uint64_t seq, int64_t timeUs) { Model->SetAcceptedTime(seq, timeUs); }

void TLogPane::BeginConnection(int64_t originWallUs) { Model->BeginConnection(originWallUs); }

void TLogPane::Clear() {
  Model->Clear();
  TableOverview->Clear();
  FHeld = false;
  ShowState();
}

void TLogPane::SelectLastLine() {
  ShowState();
  // A paused or held log stays where the user is looking.
  if (Model->Paused() || FHeld)
    return;
  const QModelIndex last = Model->index(Model->rowCount() - 1);
  FSelectingLast = true;
  // The last line alone, whatever modifier keys are held meanwhile.
  ListBoxRx->selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect);
  ListBoxRx->scrollTo(last);
  FSelectingLast = false;
}

void TLogPane::SelectionChanged() {
  if (FSelectingLast)
    return;
  int selected = 0;
  for (const QItemSelectionRange &range : ListBoxRx->selectionModel()->selection())
    selected += range.height();
  const QModelIndex current = ListBoxRx->currentIndex();
  FHeld = selected > 1 || (current.isValid() && current.row() != Model->rowCount() - 1);
  ShowState();
}

void TLogPane::ShowState() {
  QString state;
  if (Model->Paused()) {
    const size_t waiting = Model->Waiting();
    state = waiting == 0 ? QString("paused") : QString("paused: %1 new lines").arg(waiting);
  } else if (FHeld) {
    state = "selection held: End follows";
  }
  if (Model->Dropped() > 0)
    state += QString(state.isEmpty() ? "" : "; ") +
             QString("%1 oldest lines dropped (the log keeps %2)").arg(Model->Dropped()).arg(Model->Limit());
  FState->SetText(state);
  FState->setVisible(!state.isEmpty());
}

void TLogPane::SetPaused(bool paused) {
  Model->SetPaused(paused);
  TableOverview->SetPaused(paused);
  ShowState();
  if (!paused)
    SelectLastLine();
}

void TLogPane::ShowOverview(bool shown) {
  ListBoxRx->setVisible(!shown);
  TableOverview->setVisible(shown);
  (shown ? static_cast<QWidget *>(TableOverview) : ListBoxRx)->setFocus();
}

void TLogPane::SetDatabase(const TDatabase *db) {
  Model->SetDatabase(db);
  TableOverview->SetDatabase(db);
  FDatabases.Clear();
  FDatabases.AddKept(TBusDatabases::EveryBus, db);
  // A condition's signals are found again in this database.
  if (!FCondition.empty() || !EditIdFilter->styleSheet().isEmpty())
    FilterEdited(EditIdFilter->text());
}

void TLogPane::CopySelectedLines() {
  QModelIndexList rows = ListBoxRx->selectionModel()->selectedIndexes();
  // Nothing selected (a click beside the lines clears the selection): the
  // current line, as the list has always copied.
  if (rows.isEmpty() && ListBoxRx->currentIndex().isValid())
    rows << ListBoxRx->currentIndex();
  if (rows.isEmpty())
    return;
  std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex &i : rows) {
    const QString time = i.data(TFrameLogModel::TimeRole).toString();
    lines << (time.isEmpty() ? QString() : time + '\t') + i.data(Qt::DisplayRole).toString();
  }
  QApplication::clipboard()->setText(lines.join('\n'));
}

void TLogPane::FeedCurve(TPlotData &plot, int curve) const {
  const TTraceStore &trace = Model->Store();
  FeedFromTrace(plot, trace, 0, trace.Count(), plot.PlotTime(trace.StartWallUs()), curve);
}

bool TLogPane::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  const auto *key = static_cast<QKeyEvent *>(event);
  if (watched == ListBoxRx && key->matches(QKeySequence::Copy)) {
    CopySelectedLines();
    return true;
  }
  if (watched == EditLogFind) {
    const bool back = (key->modifiers() & Qt::ShiftModifier) != 0;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F3) {
      Find(!back);
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      PanelLogFind->setVisible(false);
      ListBoxRx->setFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TLogPane::ShowFind() {
  PanelLogFind->setVisible(true);
  EditLogFind->setFocus();
  EditLogFind->selectAll();
}

void TLogPane::Find(bool forward) {
  const QString text = EditLogFind->text().trimmed();
  if (text.isEmpty())
    return;
  std::string why;
  const TFrameMatch matches = MakeFrameMatch(static_cast<TFindKind>(ComboLogFindKind->currentIndex()),
                                             text.toStdString(), FDatabases, Model->Store(), why);
  if (!matches)
    return LabelLogFind->setText(QString::fromStdString(why));
  const QModelIndex current = ListBoxRx->currentIndex();
  const TFound found = FindRow(
      Model->Store(), static_cast<size_t>(Model->rowCount()),
      [this](size_t row) { return Model->LineOfRow(static_cast<int>(row)); }, matches,
      current.isValid() ? current.row() : -1, forward);
  if (found.Total > 0) {
    const QModelIndex match = Model->index(static_cast<int>(found.Row));
    ListBoxRx->selectionModel()->setCurrentIndex(match, QItemSelectionModel::ClearAndSelect);
    ListBoxRx->scrollTo(match, QAbstractItemView::PositionAtCenter);
  }
  LabelLogFind->setText(QString::fromStdString(FoundText(found, forward, text.toStdString())));
}

void TLogPane::SetDetailShown(bool shown) {
  Detail->setVisible(shown);
  ShowDetail();
}

void TLogPane::ShowDetail() {
  const QModelIndex current = ListBoxRx->currentIndex();
  if (!Detail->isVisible())
    return;
  if (!current.isValid())
    return Detail->Clear();
  const size_t line = Model->LineOfRow(current.row());
  const TLogLine &l = Model->At(line);
  const bool extended = IsExtended(l);
  const uint32_t id = MaskId(l.ID, extended);
  const TDbMessage *m = IsErrorFrame(l) ? nullptr : FDatabases.Find(l.Channel, id, extended);
  // The identifier's frame before, looked for not too far back; payloads
  // whole from the trace (an FD frame's beyond its line).
  const TTraceStore &store = Model->Store();
  const uint8_t *previous = nullptr;
  int previousLength = 0;
  for (size_t i = line; i-- > 0 && line - i <= (1u << 20);)
    if (store.At(i).ID == l.ID && store.At(i).Flags == l.Flags && store.At(i).Channel == l.Channel) {
      previous = store.Payload(i);
      previousLength = PayloadLength(store.At(i));
      break;
    }
  const QString idText = IsErrorFrame(l) ? QString::fromStdString(ErrorText(l))
                                         : QString("%1").arg(id, extended ? 8 : 3, 16, QChar('0')).toUpper();
  const QString title = QString("%1: %2%3")
                            .arg(idText, m ? QString::fromStdString(m->Name) : QString("no message of the database"),
                                 previous ? QString() : QString(", the first of its identifier"));
  TFrameDetail detail = DescribeFrame(m, store.Payload(line), PayloadLength(l), previous, previousLength);
  // How often each bit changes, as the overview counts them frame by frame.
  detail.ChangeRate = TableOverview->Model()->ChangeRates(l);
  Detail->Show(title, detail);
}
