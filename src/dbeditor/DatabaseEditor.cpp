// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatabaseEditor.h"

#include "database/DbcWriter.h"
#include "frame/Numbers.h"
#include "widgets/DatabaseLoader.h"
#include "widgets/FileDialogs.h"
#include "widgets/FrameDetailPane.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The multiplexing box's first two choices; then "in <multiplexer>", by
// the multiplexer's place.
constexpr int Plain = -1, IsMultiplexer = -2;

QString Number(double v) { return QString::fromStdString(FormatExact(v)); }

// The identifier in upper-case hexadecimal, padded to 3 digits (standard) or 8 (extended): 0x10
// gives "010" and 0x18FEF100 gives "18FEF100".
QString IdText(const TDbMessage &m) { return QString("%1").arg(m.Id, m.Extended ? 8 : 3, 16, QChar('0')).toUpper(); }

// An empty field fails too, so a cleared number is refused rather than taken as 0.
std::optional<double> NumberOf(const QLineEdit *edit) {
  bool ok = false;
  const double v = edit->text().trimmed().toDouble(&ok); // the C locale's, always
  return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

// FEdit starts from *db, or from an empty database when db is null; every change, undo and redo
// goes through FEdit.
TFormDatabaseEditor::TFormDatabaseEditor(const TDatabase *db, const QString &path, TFrames frames, QWidget *parent)
    : QWidget(parent, Qt::Window), FEdit(db ? *db : TDatabase()), FFrames(std::move(frames)), FPath(path) {
  // Qt::Window makes this a top-level window owned by parent, and it is deleted on close, so
  // OpenFor's findChild finds no closed editor.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("FormDatabaseEditor");
  // The "[*]" placeholder shows the modified mark that setWindowModified sets.
  setWindowTitle(QString("Database Editor - %1[*]").arg(path.isEmpty() ? QString("new") : QFileInfo(path).fileName()));
  resize(1100, 640);

  TableEditorMessages = new QTreeWidget(this);
  TableEditorMessages->setObjectName("TableEditorMessages");
  TableEditorMessages->setRootIsDecorated(false);
  TableEditorMessages->setHeaderLabels({"ID", "Message", "Bytes", "Signals"});
  TableEditorMessages->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  ButtonEditorAddMessage = new QPushButton("Add Messa&ge", this);
  ButtonEditorAddMessage->setObjectName("ButtonEditorAddMessage");
  ButtonEditorAddMessage->setToolTip("a message of the frame chosen in the log, or a free identifier");
  ButtonEditorRemoveMessage = new QPushButton("Remove Message", this);
  ButtonEditorRemoveMessage->setObjectName("ButtonEditorRemoveMessage");
  ButtonEditorRemoveMessage->setToolTip("the chosen message (Delete in the list)");

  EditEditorMessageName = new QLineEdit(this);
  EditEditorMessageName->setObjectName("EditEditorMessageName");
  EditEditorId = new QLineEdit(this);
  EditEditorId->setObjectName("EditEditorId");
  EditEditorId->setToolTip("hexadecimal");
  CheckEditorExtended = new QCheckBox("E&xtended", this);
  CheckEditorExtended->setObjectName("CheckEditorExtended");
  SpinEditorLength = new QSpinBox(this);
  SpinEditorLength->setObjectName("SpinEditorLength");
  SpinEditorLength->setRange(0, MaxFdDataLength);
  SpinEditorLength->setSuffix(" bytes");
  EditEditorSender = new QLineEdit(this);
  EditEditorSender->setObjectName("EditEditorSender");
  SpinEditorCycle = new QSpinBox(this);
  SpinEditorCycle->setObjectName("SpinEditorCycle");
  SpinEditorCycle->setRange(0, 65535);
  SpinEditorCycle->setSuffix(" ms");
  // A cycle time of 0 shows as "none".
  SpinEditorCycle->setSpecialValueText("none");

  TableEditorSignals = new QTreeWidget(this);
  TableEditorSignals->setObjectName("TableEditorSignals");
  TableEditorSignals->setRootIsDecorated(false);
  TableEditorSignals->setHeaderLabels({"Signal", "Start", "Bits", "Order", "Factor", "Offset", "Unit", "Raw", "Value"});
  TableEditorSignals->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  ButtonEditorAddSignal = new QPushButton("Add &Signal", this);
  ButtonEditorAddSignal->setObjectName("ButtonEditorAddSignal");
  ButtonEditorAddSignal->setToolTip("a signal of one byte at the first free bits; or drag over the bits");
  ButtonEditorRemoveSignal = new QPushButton("Remove Signal", this);
  ButtonEditorRemoveSignal->setObjectName("ButtonEditorRemoveSignal");
  ButtonEditorRemoveSignal->setToolTip("the chosen signal (Delete in the list)");

  auto line = [this](const char *name, const char *tip = nullptr) {
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    if (tip)
      edit->setToolTip(tip);
    return edit;
  };
  EditEditorSignalName = line("EditEditorSignalName");
  SpinEditorStart = new QSpinBox(this);
  SpinEditorStart->setObjectName("SpinEditorStart");
  // Start bits are numbered byte * 8 + bit across the largest frame.
  SpinEditorStart->setRange(0, MaxFdDataLength * 8 - 1);
  SpinEditorStart->setToolTip("Intel: the least significant bit; Motorola: the most significant (byte * 8 + bit)");
  SpinEditorBits = new QSpinBox(this);
  SpinEditorBits->setObjectName("SpinEditorBits");
  SpinEditorBits->setRange(1, 64);
  ComboEditorOrder = new QComboBox(this);
  ComboEditorOrder->setObjectName("ComboEditorOrder");
  // Index 0 is Intel and 1 is Motorola; ShowSignal, SignalOfFields and AddSignalAt rely on this
  // order.
  ComboEditorOrder->addItems({"Intel (little-endian)", "Motorola (big-endian)"});
  ComboEditorType = new QComboBox(this);
  ComboEditorType->setObjectName("ComboEditorType");
  // These items must follow the order of TValueType, because the index and the type are cast into
  // each other.
  ComboEditorType->addItems({"unsigned", "signed", "float", "double"});
  EditEditorFactor = line("EditEditorFactor");
  EditEditorOffset = line("EditEditorOffset");
  EditEditorMinimum = line("EditEditorMinimum");
  EditEditorMaximum = line("EditEditorMaximum");
  EditEditorUnit = line("EditEditorUnit");
  EditEditorValues = line("EditEditorValues", "value names: 0=Off; 1=On; 2=Error");
  ComboEditorMultiplexing = new QComboBox(this);
  ComboEditorMultiplexing->setObjectName("ComboEditorMultiplexing");
  EditEditorPages = line("EditEditorPages", "the multiplexer's values the signal is in: 2, 4-6");

  TableEditorBits = new QTableWidget(0, 8, this);
  TableEditorBits->setObjectName("TableEditorBits");
  // Column c shows bit 7 - c of the byte in row r, so bit p = r * 8 + bit; BitAt and ShowBits use
  // this mapping.
  TableEditorBits->setHorizontalHeaderLabels({"7", "6", "5", "4", "3", "2", "1", "0"});
  TableEditorBits->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  TableEditorBits->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  TableEditorBits->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TableEditorBits->setSelectionMode(QAbstractItemView::NoSelection);
  TableEditorBits->setToolTip("drag over bits to place the chosen signal there (a new one when none is chosen); "
                              "the chosen signal's bits framed");
  // Mouse events go to the viewport, so the drag is caught there.
  TableEditorBits->viewport()->installEventFilter(this);
  LabelEditorFrame = new QLabel(this);
  LabelEditorFrame->setObjectName("LabelEditorFrame");
  LabelEditorNote = new QLabel(this);
  LabelEditorNote->setObjectName("LabelEditorNote");
  LabelEditorNote->setWordWrap(true);
  ButtonEditorUndo = new QPushButton("Undo", this);
  ButtonEditorUndo->setObjectName("ButtonEditorUndo");
  ButtonEditorRedo = new QPushButton("Redo", this);
  ButtonEditorRedo->setObjectName("ButtonEditorRedo");
  ButtonEditorSave = new QPushButton("Save as DBC...", this);
  ButtonEditorSave->setObjectName("ButtonEditorSave");
  ButtonEditorSave->setToolTip("Ctrl+S");
  EditorSaveDialog = SaveFileDialog(this, "EditorSaveDialog", "Save Database as DBC", "DBC Files (*.dbc)", "dbc");

  // Messages on the left; the chosen one's fields and signals in the
  // middle; the chosen signal's fields and the bits on the right.
  auto *left = new QWidget(this);
  auto *leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(0, 0, 0, 0);
  leftColumn->addWidget(TableEditorMessages, 1);
  auto *messageButtons = new QHBoxLayout;
  messageButtons->addWidget(ButtonEditorAddMessage);
  messageButtons->addWidget(ButtonEditorRemoveMessage);
  leftColumn->addLayout(messageButtons);

  auto labelled = [this](QFormLayout *form, const char *text, QWidget *field) {
    auto *label = new QLabel(text, this);
    label->setBuddy(field);
    form->addRow(label, field);
  };
  auto *middle = new QWidget(this);
  auto *middleColumn = new QVBoxLayout(middle);
  middleColumn->setContentsMargins(0, 0, 0, 0);
  auto *messageForm = new QFormLayout;
  labelled(messageForm, "&Name:", EditEditorMessageName);
  auto *idRow = new QHBoxLayout;
  idRow->addWidget(EditEditorId, 1);
  idRow->addWidget(CheckEditorExtended);
  auto *idLabel = new QLabel("&ID:", this);
  idLabel->setBuddy(EditEditorId);
  messageForm->addRow(idLabel, idRow);
  labelled(messageForm, "&Length:", SpinEditorLength);
  labelled(messageForm, "Sen&der:", EditEditorSender);
  labelled(messageForm, "&Cycle time:", SpinEditorCycle);
  middleColumn->addLayout(messageForm);
  middleColumn->addWidget(TableEditorSignals, 1);
  auto *signalButtons = new QHBoxLayout;
  signalButtons->addWidget(ButtonEditorAddSignal);
  signalButtons->addWidget(ButtonEditorRemoveSignal);
  middleColumn->addLayout(signalButtons);
  middleColumn->addWidget(LabelEditorFrame);

  auto *right = new QWidget(this);
  auto *rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  auto *signalForm = new QFormLayout;
  labelled(signalForm, "Signal na&me:", EditEditorSignalName);
  labelled(signalForm, "S&tart bit:", SpinEditorStart);
  labelled(signalForm, "&Bits:", SpinEditorBits);
  labelled(signalForm, "Byte &order:", ComboEditorOrder);
  labelled(signalForm, "T&ype:", ComboEditorType);
  labelled(signalForm, "&Factor:", EditEditorFactor);
  labelled(signalForm, "Offs&et:", EditEditorOffset);
  auto *range = new QHBoxLayout;
  range->addWidget(EditEditorMinimum);
  range->addWidget(new QLabel("to", this));
  range->addWidget(EditEditorMaximum);
  auto *rangeLabel = new QLabel("&Range:", this);
  rangeLabel->setBuddy(EditEditorMinimum);
  signalForm->addRow(rangeLabel, range);
  labelled(signalForm, "&Unit:", EditEditorUnit);
  labelled(signalForm, "&Value names:", EditEditorValues);
  labelled(signalForm, "Multi&plexing:", ComboEditorMultiplexing);
  labelled(signalForm, "P&ages:", EditEditorPages);
  rightColumn->addLayout(signalForm);
  rightColumn->addWidget(TableEditorBits, 1);

  auto *split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(left);
  split->addWidget(middle);
  split->addWidget(right);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  split->setStretchFactor(2, 2);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(LabelEditorNote, 1);
  bottom->addWidget(ButtonEditorUndo);
  bottom->addWidget(ButtonEditorRedo);
  bottom->addWidget(ButtonEditorSave);
  auto *column = new QVBoxLayout(this);
  column->addWidget(split, 1);
  column->addLayout(bottom);

  // Rebuilds set FShowing and pick their own rows, so only a row the user picks comes here, and it
  // shows its message with no signal chosen.
  connect(TableEditorMessages, &QTreeWidget::currentItemChanged, this, [this] {
    if (!FShowing)
      ShowMessage(-1);
  });
  connect(TableEditorSignals, &QTreeWidget::currentItemChanged, this, [this] {
    if (!FShowing)
      ShowSignal();
  });
  for (QLineEdit *e : {EditEditorMessageName, EditEditorId, EditEditorSender})
    connect(e, &QLineEdit::editingFinished, this, &TFormDatabaseEditor::ApplyMessage);
  for (QSpinBox *s : {SpinEditorLength, SpinEditorCycle})
    connect(s, &QSpinBox::editingFinished, this, &TFormDatabaseEditor::ApplyMessage);
  // ShowMessage blocks this box's signals while filling it, so only a click applies.
  connect(CheckEditorExtended, &QCheckBox::toggled, this, &TFormDatabaseEditor::ApplyMessage);
  for (QLineEdit *e : {EditEditorSignalName, EditEditorFactor, EditEditorOffset, EditEditorMinimum, EditEditorMaximum,
                       EditEditorUnit, EditEditorValues, EditEditorPages})
    connect(e, &QLineEdit::editingFinished, this, &TFormDatabaseEditor::ApplySignal);
  for (QSpinBox *s : {SpinEditorStart, SpinEditorBits})
    connect(s, &QSpinBox::editingFinished, this, &TFormDatabaseEditor::ApplySignal);
  // activated comes only from the user, so ShowSignal's setCurrentIndex applies nothing.
  for (QComboBox *c : {ComboEditorOrder, ComboEditorType, ComboEditorMultiplexing})
    connect(c, &QComboBox::activated, this, &TFormDatabaseEditor::ApplySignal);
  connect(ButtonEditorAddMessage, &QPushButton::clicked, this, &TFormDatabaseEditor::AddMessage);
  connect(ButtonEditorRemoveMessage, &QPushButton::clicked, this, &TFormDatabaseEditor::RemoveMessage);
  connect(ButtonEditorAddSignal, &QPushButton::clicked, this, &TFormDatabaseEditor::AddSignal);
  connect(ButtonEditorRemoveSignal, &QPushButton::clicked, this, &TFormDatabaseEditor::RemoveSignal);
  connect(ButtonEditorUndo, &QPushButton::clicked, this, &TFormDatabaseEditor::Undo);
  connect(ButtonEditorRedo, &QPushButton::clicked, this, &TFormDatabaseEditor::Redo);
  connect(ButtonEditorSave, &QPushButton::clicked, this, &TFormDatabaseEditor::Save);
  // Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) from any of the window's fields: a
  // field's own undo would undo its text, not the change made of it.
  auto *undo = new QShortcut(QKeySequence::Undo, this, this, &TFormDatabaseEditor::Undo);
  auto *redo = new QShortcut(QKeySequence::Redo, this, this, &TFormDatabaseEditor::Redo);
  auto *redoY = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this, this, &TFormDatabaseEditor::Redo);
  for (QShortcut *s : {undo, redo, redoY})
    s->setContext(Qt::WindowShortcut);
  ButtonEditorSave->setShortcut(QKeySequence::Save);
  // Delete in a list removes its chosen row.
  TableEditorMessages->installEventFilter(this);
  TableEditorSignals->installEventFilter(this);
  // The fields' keys (a spin box's text is a line edit of its own); not
  // those of the file dialog's fields.
  for (QLineEdit *e :
       {EditEditorMessageName, EditEditorId, EditEditorSender, EditEditorSignalName, EditEditorFactor, EditEditorOffset,
        EditEditorMinimum, EditEditorMaximum, EditEditorUnit, EditEditorValues, EditEditorPages})
    e->installEventFilter(this);
  for (QSpinBox *spin : {SpinEditorLength, SpinEditorCycle, SpinEditorStart, SpinEditorBits})
    for (QLineEdit *e : spin->findChildren<QLineEdit *>())
      e->installEventFilter(this);
  ShowAll();
  if (TableEditorMessages->topLevelItemCount() > 0) {
    // The chosen frame's message, where the database has it.
    int first = 0;
    // The last message matching the chosen log frame's identifier and format is selected; without
    // a match the first one is.
    if (const std::optional<TFrame> f = FFrames.Chosen ? FFrames.Chosen() : std::nullopt)
      for (size_t i = 0; i < FEdit.Database().Messages.size(); ++i)
        if (FEdit.Database().Messages[i].Id == MaskedId(*f) && FEdit.Database().Messages[i].Extended == IsExtended(*f))
          first = static_cast<int>(i);
    // This goes through currentItemChanged, since FShowing is false here.
    TableEditorMessages->setCurrentItem(TableEditorMessages->topLevelItem(first));
  }
}

TFormDatabaseEditor *TFormDatabaseEditor::OpenFor(QWidget *owner, TDatabaseLoader *loader, const TDatabase *db,
                                                  TFrames frames) {
  // There is one editor per owner. A second call only raises it, and its db and frames are not
  // used.
  auto *editor = owner->findChild<TFormDatabaseEditor *>();
  if (!editor) {
    editor = new TFormDatabaseEditor(db, loader->Path(), std::move(frames), owner);
    // Each save reloads the written file through the loader; the connection is made only once,
    // when the editor is created.
    connect(editor, &TFormDatabaseEditor::Saved, loader, [owner, loader](const QString &path) {
      QStringList problems;
      if (!loader->Load(path, problems))
        TellDatabaseProblems(owner, path, false, problems, 0);
    });
  }
  editor->show();
  editor->raise();
  editor->activateWindow();
  return editor;
}

int TFormDatabaseEditor::CurrentMessage() const {
  const QTreeWidgetItem *item = TableEditorMessages->currentItem();
  // Rows are built in FEdit's message order, so a row is also a message index.
  return item ? TableEditorMessages->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)) : -1;
}

int TFormDatabaseEditor::CurrentSignal() const {
  const QTreeWidgetItem *item = TableEditorSignals->currentItem();
  // Without a chosen message there is no signal.
  return item && Message() ? TableEditorSignals->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)) : -1;
}

const TDbMessage *TFormDatabaseEditor::Message() const {
  const int m = CurrentMessage();
  // Points into FEdit's messages, so callers read what they need before a change, as AddSignalAt
  // does with count.
  return m >= 0 && m < static_cast<int>(FEdit.Database().Messages.size())
             ? &FEdit.Database().Messages[static_cast<size_t>(m)]
             : nullptr;
}

void TFormDatabaseEditor::ShowAll() {
  // Rows are remembered before clearing and restored clamped: after the last of 5 messages is
  // removed, row 4 becomes clamp(4, 0, 3) = 3.
  const int message = CurrentMessage(), signal = CurrentSignal();
  FShowing = true;
  TableEditorMessages->clear();
  for (const TDbMessage &m : FEdit.Database().Messages)
    new QTreeWidgetItem(TableEditorMessages, {IdText(m), QString::fromStdString(m.Name), QString::number(m.Length),
                                              QString::number(m.Signals.size())});
  const int count = TableEditorMessages->topLevelItemCount();
  if (count > 0)
    TableEditorMessages->setCurrentItem(TableEditorMessages->topLevelItem(std::clamp(message, 0, count - 1)));
  FShowing = false;
  const TDbMessage *m = Message();
  // The signal row is clamped to the message's signals, or set to -1 when it has none.
  ShowMessage(m && signal >= 0 && !m->Signals.empty() ? std::min(signal, static_cast<int>(m->Signals.size()) - 1) : -1);
  ButtonEditorUndo->setEnabled(FEdit.CanUndo());
  ButtonEditorUndo->setToolTip(
      FEdit.CanUndo() ? QString("undo the %1 (Ctrl+Z)").arg(QString::fromStdString(FEdit.UndoText())) : QString());
  ButtonEditorRedo->setEnabled(FEdit.CanRedo());
  ButtonEditorRedo->setToolTip(FEdit.CanRedo()
                                   ? QString("redo the %1 (Ctrl+Shift+Z)").arg(QString::fromStdString(FEdit.RedoText()))
                                   : QString());
  setWindowModified(FEdit.Modified());
}

void TFormDatabaseEditor::ShowMessage(int signal) {
  const TDbMessage *m = Message();
  FShowing = true;
  {
    // Keeps setChecked from emitting toggled into ApplyMessage.
    const QSignalBlocker block(CheckEditorExtended);
    EditEditorMessageName->setText(m ? QString::fromStdString(m->Name) : QString());
    EditEditorId->setText(m ? IdText(*m) : QString());
    CheckEditorExtended->setChecked(m && m->Extended);
    SpinEditorLength->setValue(m ? m->Length : 0);
    EditEditorSender->setText(m ? QString::fromStdString(m->Sender) : QString());
    SpinEditorCycle->setValue(m ? m->CycleTimeMs : 0);
  }
  // The message fields and buttons work only while a message is chosen.
  for (QWidget *w : std::initializer_list<QWidget *>{EditEditorMessageName, EditEditorId, CheckEditorExtended,
                                                     SpinEditorLength, EditEditorSender, SpinEditorCycle,
                                                     ButtonEditorRemoveMessage, ButtonEditorAddSignal})
    w->setEnabled(m != nullptr);
  FFrame.reset();
  // The nearest logged frame with this identifier, if any, gives the values and bits.
  if (m && FFrames.Nearest)
    FFrame = FFrames.Nearest(m->Id, m->Extended);
  TableEditorSignals->clear();
  if (m)
    for (size_t i = 0; i < m->Signals.size(); ++i) {
      const TSignal &s = m->Signals[i];
      auto *item = new QTreeWidgetItem(TableEditorSignals,
                                       {QString::fromStdString(s.Name), QString::number(s.StartBit),
                                        QString::number(s.Length), s.Order == TByteOrder::Intel ? "Intel" : "Motorola",
                                        Number(s.Factor), Number(s.Offset), QString::fromStdString(s.Unit)});
      // The row colour comes from the row index, the same colour as the signal's bits in ShowBits.
      item->setBackground(0, RowColour(static_cast<int>(i)));
    }
  if (m && signal >= 0 && signal < TableEditorSignals->topLevelItemCount())
    TableEditorSignals->setCurrentItem(TableEditorSignals->topLevelItem(signal));
  FShowing = false;
  // Called after FShowing is cleared; ShowSignal then draws the bits.
  ShowValues();
  ShowSignal();
}

void TFormDatabaseEditor::ShowSignal() {
  const TDbMessage *m = Message();
  const int index = CurrentSignal();
  const TSignal *s = m && index >= 0 ? &m->Signals[static_cast<size_t>(index)] : nullptr;
  FShowing = true;
  EditEditorSignalName->setText(s ? QString::fromStdString(s->Name) : QString());
  SpinEditorStart->setValue(s ? s->StartBit : 0);
  // With no signal, Bits shows 8.
  SpinEditorBits->setValue(s ? s->Length : 8);
  ComboEditorOrder->setCurrentIndex(s && s->Order == TByteOrder::Motorola ? 1 : 0);
  ComboEditorType->setCurrentIndex(s ? static_cast<int>(s->Type) : 0);
  EditEditorFactor->setText(s ? Number(s->Factor) : QString());
  EditEditorOffset->setText(s ? Number(s->Offset) : QString());
  EditEditorMinimum->setText(s ? Number(s->Minimum) : QString());
  EditEditorMaximum->setText(s ? Number(s->Maximum) : QString());
  EditEditorUnit->setText(s ? QString::fromStdString(s->Unit) : QString());
  EditEditorValues->setText(s ? QString::fromStdString(ValuesText(s->Detail().Values)) : QString());
  ComboEditorMultiplexing->clear();
  ComboEditorMultiplexing->addItem("plain", Plain);
  ComboEditorMultiplexing->addItem("the multiplexer", IsMultiplexer);
  // Options are plain (-1), the multiplexer (-2), or the index of each other multiplexer in the
  // message.
  if (m)
    for (size_t i = 0; i < m->Signals.size(); ++i)
      if (m->Signals[i].IsMultiplexer && static_cast<int>(i) != index)
        ComboEditorMultiplexing->addItem(QString("in pages of %1").arg(QString::fromStdString(m->Signals[i].Name)),
                                         static_cast<int>(i));
  const int multiplexing = !s ? Plain : s->Switch >= 0 ? s->Switch : s->IsMultiplexer ? IsMultiplexer : Plain;
  // A Switch pointing at a signal that is no longer a multiplexer finds no option (-1) and shows
  // as plain.
  ComboEditorMultiplexing->setCurrentIndex(std::max(0, ComboEditorMultiplexing->findData(multiplexing)));
  EditEditorPages->setText(s ? QString::fromStdString(PagesText(s->Detail().SwitchValues)) : QString());
  // Pages apply only to a signal that belongs to a multiplexer.
  EditEditorPages->setEnabled(s && s->Switch >= 0);
  for (QWidget *w : std::initializer_list<QWidget *>{
           EditEditorSignalName, SpinEditorStart, SpinEditorBits, ComboEditorOrder, ComboEditorType, EditEditorFactor,
           EditEditorOffset, EditEditorMinimum, EditEditorMaximum, EditEditorUnit, EditEditorValues,
           ComboEditorMultiplexing, ButtonEditorRemoveSignal})
    w->setEnabled(s != nullptr);
  FShowing = false;
  ShowBits();
}

void TFormDatabaseEditor::ShowBits() {
  const TDbMessage *m = Message();
  const int bytes = m ? m->Length : 0;
  TableEditorBits->setRowCount(bytes);
  QStringList rows;
  for (int b = 0; b < bytes; ++b)
    rows << QString::number(b);
  TableEditorBits->setVerticalHeaderLabels(rows);
  if (!m)
    return;
  std::vector<int> owner(static_cast<size_t>(bytes) * 8, -1);
  // The first signal to claim a bit keeps it, except that the chosen signal takes all of its bits,
  // so it shows above any overlap.
  for (size_t i = 0; i < m->Signals.size(); ++i)
    for (const int p : SignalBitPositions(m->Signals[i], bytes))
      if (owner[static_cast<size_t>(p)] < 0 || static_cast<int>(i) == CurrentSignal())
        owner[static_cast<size_t>(p)] = static_cast<int>(i);
  const int chosen = CurrentSignal();
  const int dragLo = std::min(FDragFrom, FDragTo), dragHi = std::max(FDragFrom, FDragTo);
  // The frame's bits are shown as 0 or 1 only for bytes its payload has; the cells beyond that
  // stay empty.
  const int length = FFrame ? PayloadLength(*FFrame) : 0;
  for (int p = 0; p < bytes * 8; ++p) {
    // Bit p % 8 of byte p / 8, for example p = 13 is bit 5 of byte 1.
    auto *cell = new QTableWidgetItem(p / 8 < length ? QString::number(FFrame->Data[p / 8] >> (p % 8) & 1) : QString());
    cell->setTextAlignment(Qt::AlignCenter);
    const int row = owner[static_cast<size_t>(p)];
    if (row >= 0) {
      cell->setBackground(RowColour(row));
      cell->setToolTip(QString::fromStdString(m->Signals[static_cast<size_t>(row)].Name));
    }
    if (row >= 0 && row == chosen) {
      QFont bold = cell->font();
      bold.setBold(true);
      cell->setFont(bold);
    }
    // The dragged range is painted over the owners' colours.
    if (FDragFrom >= 0 && p >= dragLo && p <= dragHi)
      cell->setBackground(palette().highlight());
    // Row p / 8, column 7 - p % 8: p = 13 goes to row 1, column 2, headed "5".
    TableEditorBits->setItem(p / 8, 7 - p % 8, cell);
  }
}

void TFormDatabaseEditor::ShowValues() {
  const TDbMessage *m = Message();
  if (!m) {
    LabelEditorFrame->setText(QString());
    return;
  }
  if (!FFrame) {
    LabelEditorFrame->setText(QString("No frame of %1 in the log").arg(IdText(*m)));
    return;
  }
  const int length = PayloadLength(*FFrame);
  QString bytes;
  for (int i = 0; i < length; ++i)
    bytes += QString(" %1").arg(FFrame->Data[i], 2, 16, QChar('0')).toUpper();
  LabelEditorFrame->setText(
      QString("Values of the frame at %1 s:%2").arg(static_cast<double>(FFrame->TimeUs) / 1e6, 0, 'f', 6).arg(bytes));
  // Both counts bound the loop in case the rows and signals differ.
  for (int i = 0; i < TableEditorSignals->topLevelItemCount() && i < static_cast<int>(m->Signals.size()); ++i) {
    const TSignal &s = m->Signals[static_cast<size_t>(i)];
    QTreeWidgetItem *item = TableEditorSignals->topLevelItem(i);
    uint64_t raw = 0;
    // A signal that SignalPresent or RawBits rejects for this frame shows "-".
    if (!SignalPresent(*m, s, FFrame->Data, length) || !RawBits(s, FFrame->Data, length, raw)) {
      item->setText(7, "-");
      item->setText(8, "not in this frame");
      continue;
    }
    const std::string *name = ValueText(s, raw);
    item->setText(7, QString::number(raw));
    // A value's name comes first; otherwise the physical value is shown with its unit.
    item->setText(8, name ? QString::fromStdString(*name)
                          : Number(Physical(s, raw)) + (s.Unit.empty() ? "" : " " + QString::fromStdString(s.Unit)));
  }
}

void TFormDatabaseEditor::FrameChosen() {
  // Only the frame, values and bits are redrawn; the fields being edited are left as typed.
  if (const TDbMessage *m = Message(); m && FFrames.Nearest) {
    FFrame = FFrames.Nearest(m->Id, m->Extended);
    ShowValues();
    ShowBits();
  }
}

void TFormDatabaseEditor::Note(const QString &text, bool fault) {
  LabelEditorNote->setText(text);
  // A fault shows in red.
  LabelEditorNote->setStyleSheet(fault ? "color: red" : "");
}

void TFormDatabaseEditor::Changed(bool made, const std::string &why) {
  // A refused change leaves the fields as typed and shows the reason. An accepted one clears the
  // note and redraws everything from FEdit.
  if (!made) {
    if (!why.empty())
      Note(QString::fromStdString(why), true);
    return;
  }
  Note(QString(), false);
  ShowAll();
}

void TFormDatabaseEditor::ApplyMessage() {
  const TDbMessage *m = Message();
  if (FShowing || !m)
    return;
  // Fields the form does not show are kept from the stored message; ChangeMessage decides whether
  // the rest is allowed.
  TDbMessage fields = *m;
  bool ok = false;
  // The ID field is read as base 16, so "7E8" gives 0x7E8.
  fields.Id = EditEditorId->text().trimmed().toUInt(&ok, 16);
  if (!ok)
    return Changed(false, "the identifier is hexadecimal: 7E8, 18FEF100");
  fields.Extended = CheckEditorExtended->isChecked();
  fields.Name = EditEditorMessageName->text().trimmed().toStdString();
  fields.Length = SpinEditorLength->value();
  fields.Sender = EditEditorSender->text().trimmed().toStdString();
  fields.CycleTimeMs = SpinEditorCycle->value();
  std::string why;
  Changed(FEdit.ChangeMessage(static_cast<size_t>(CurrentMessage()), fields, why), why);
}

std::optional<TSignal> TFormDatabaseEditor::SignalOfFields(std::string &why) const {
  const TDbMessage *m = Message();
  const int index = CurrentSignal();
  if (!m || index < 0)
    return std::nullopt;
  // Starting from the stored signal keeps what the form does not show.
  TSignal s = m->Signals[static_cast<size_t>(index)];
  s.Name = EditEditorSignalName->text().trimmed().toStdString();
  s.StartBit = SpinEditorStart->value();
  s.Length = SpinEditorBits->value();
  s.Order = ComboEditorOrder->currentIndex() == 1 ? TByteOrder::Motorola : TByteOrder::Intel;
  s.Type = static_cast<TValueType>(ComboEditorType->currentIndex());
  // A float's or a double's length goes with its type.
  if (s.Type == TValueType::Float)
    s.Length = 32;
  else if (s.Type == TValueType::Double)
    s.Length = 64;
  const QLineEdit *numbers[] = {EditEditorFactor, EditEditorOffset, EditEditorMinimum, EditEditorMaximum};
  double *into[] = {&s.Factor, &s.Offset, &s.Minimum, &s.Maximum};
  const char *names[] = {"factor", "offset", "minimum", "maximum"};
  // The first number that cannot be read is named in the reason, and nothing else is applied.
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<double> v = NumberOf(numbers[i]);
    if (!v) {
      why = std::string("the ") + names[i] + " is a number (with a decimal point)";
      return std::nullopt;
    }
    *into[i] = *v;
  }
  s.Unit = EditEditorUnit->text().trimmed().toStdString();
  // Value names and pages are read again only when their text changed: a
  // name the text form cannot hold (one with a ";") stays as it was read.
  const std::string valuesText = EditEditorValues->text().toStdString();
  std::map<int64_t, std::string> values;
  if (valuesText != ValuesText(s.Detail().Values)) {
    if (!ParseValuesText(valuesText, values, why))
      return std::nullopt;
    s.Edit().Values = std::move(values);
  }
  const int multiplexing = ComboEditorMultiplexing->currentData().toInt();
  // A signal is either the multiplexer or in pages of one, never both.
  s.IsMultiplexer = multiplexing == IsMultiplexer;
  s.Switch = multiplexing >= 0 ? multiplexing : -1;
  const std::string pagesText = EditEditorPages->text().toStdString();
  std::vector<std::pair<int64_t, int64_t>> pages = s.Detail().SwitchValues;
  // Pages are parsed only for a page signal whose text changed.
  if (s.Switch >= 0 && pagesText != PagesText(pages) && !ParsePagesText(pagesText, pages, why))
    return std::nullopt;
  if (s.Switch < 0)
    pages.clear();
  else if (pages.empty())
    pages.emplace_back(0, 0); // a new page signal starts on page 0, for the user to change
  // The signal's detail is edited only when the pages differ.
  if (pages != s.Detail().SwitchValues)
    s.Edit().SwitchValues = std::move(pages);
  return s;
}

void TFormDatabaseEditor::ApplySignal() {
  if (FShowing || CurrentSignal() < 0)
    return;
  std::string why;
  const std::optional<TSignal> s = SignalOfFields(why);
  if (!s)
    return Changed(false, why);
  // The indices are read again as the change is made.
  Changed(FEdit.ChangeSignal(static_cast<size_t>(CurrentMessage()), static_cast<size_t>(CurrentSignal()), *s, why),
          why);
}

void TFormDatabaseEditor::AddMessage() {
  TDbMessage m;
  // Without a chosen log frame, the message has identifier 0, standard, and MaxDataLength bytes.
  m.Name = FEdit.FreeMessageName();
  m.Length = MaxDataLength;
  // The chosen frame's identifier and length, where no message has it yet.
  if (const std::optional<TFrame> f = FFrames.Chosen ? FFrames.Chosen() : std::nullopt) {
    m.Id = MaskedId(*f);
    m.Extended = IsExtended(*f);
    m.Length = PayloadLength(*f);
  }
  const auto &all = FEdit.Database().Messages;
  auto taken = [&] {
    return std::any_of(all.begin(), all.end(),
                       [&](const TDbMessage &o) { return o.Id == m.Id && o.Extended == m.Extended; });
  };
  // The identifier steps up past taken ones within its format: 0x100 with 0x100 and 0x101 taken
  // becomes 0x102. At the format's top it stays as it is and AddMessage decides.
  while (taken() && m.Id < (m.Extended ? 0x1FFFFFFFu : 0x7FFu))
    ++m.Id;
  std::string why;
  const bool made = FEdit.AddMessage(m, why);
  Changed(made, why);
  if (made) {
    // The new message is taken to be the last row.
    TableEditorMessages->setCurrentItem(
        TableEditorMessages->topLevelItem(TableEditorMessages->topLevelItemCount() - 1));
    EditEditorMessageName->setFocus();
    EditEditorMessageName->selectAll();
  }
}

void TFormDatabaseEditor::RemoveMessage() {
  if (CurrentMessage() >= 0)
    Changed(FEdit.RemoveMessage(static_cast<size_t>(CurrentMessage())), {});
}

void TFormDatabaseEditor::AddSignal() {
  const TDbMessage *m = Message();
  if (!m)
    return;
  // Up to a byte from the first bit no signal holds, as far as bits are free.
  const int bits = m->Length * 8;
  std::vector<bool> used(static_cast<size_t>(bits), false);
  for (const TSignal &s : m->Signals)
    for (const int p : SignalBitPositions(s, m->Length))
      used[static_cast<size_t>(p)] = true;
  int first = 0;
  while (first < bits && used[static_cast<size_t>(first)])
    ++first;
  if (first >= bits)
    return Changed(false, "every bit of the message is a signal's: drag over bits to place one over others");
  int last = first;
  while (last + 1 < bits && last - first < 7 && !used[static_cast<size_t>(last + 1)])
    ++last;
  AddSignalAt(first, last);
}

void TFormDatabaseEditor::AddSignalAt(int fromBit, int toBit) {
  // Callers choose a message first, since m is dereferenced without a check.
  const TDbMessage *m = Message();
  TSignal s;
  s.Name = TDatabaseEditing::FreeSignalName(*m);
  s.Order = ComboEditorOrder->currentIndex() == 1 ? TByteOrder::Motorola : TByteOrder::Intel;
  PlaceSignal(s, fromBit, toBit);
  // Sets the maximum to the largest raw value, 255 for 8 bits; 64 bits get 0 because the shift
  // would leave the type's width.
  s.Maximum = s.Length < 64 ? static_cast<double>((uint64_t{1} << s.Length) - 1) : 0;
  // The count before adding is the row of the new signal, which AddSignal is taken to append.
  const size_t count = m->Signals.size();
  std::string why;
  const bool made = FEdit.AddSignal(static_cast<size_t>(CurrentMessage()), s, why);
  Changed(made, why);
  if (made) {
    TableEditorSignals->setCurrentItem(TableEditorSignals->topLevelItem(static_cast<int>(count)));
    EditEditorSignalName->setFocus();
    EditEditorSignalName->selectAll();
  }
}

void TFormDatabaseEditor::RemoveSignal() {
  if (CurrentSignal() >= 0)
    Changed(FEdit.RemoveSignal(static_cast<size_t>(CurrentMessage()), static_cast<size_t>(CurrentSignal())), {});
}

// The chosen signal placed over the bits dragged across (in its byte
// order), or a new signal there when none is chosen.
void TFormDatabaseEditor::Dragged(int fromBit, int toBit) {
  const TDbMessage *m = Message();
  const int index = CurrentSignal();
  // Without a message a drag does nothing.
  if (!m)
    return;
  if (index < 0)
    return AddSignalAt(fromBit, toBit);
  TSignal s = m->Signals[static_cast<size_t>(index)];
  PlaceSignal(s, fromBit, toBit);
  std::string why;
  Changed(FEdit.ChangeSignal(static_cast<size_t>(CurrentMessage()), static_cast<size_t>(index), s, why), why);
}

void TFormDatabaseEditor::Undo() {
  // Redraws only when something was undone.
  if (FEdit.Undo())
    Changed(true, {});
}

void TFormDatabaseEditor::Redo() {
  if (FEdit.Redo())
    Changed(true, {});
}

bool TFormDatabaseEditor::SaveTo(const QString &path) {
  std::vector<std::string> said;
  std::string error;
  // The path is encoded in the file system's encoding. On failure the window stays modified.
  if (!SaveDbc(FEdit.Database(), QFile::encodeName(path).toStdString(), said, error)) {
    Note(QString("%1 could not be written: %2").arg(path, QString::fromStdString(error)), true);
    return false;
  }
  FEdit.Saved();
  FPath = path;
  setWindowTitle(QString("Database Editor - %1[*]").arg(QFileInfo(path).fileName()));
  setWindowModified(false);
  QString text = QString("Saved to %1").arg(path);
  // Only the first of the changes the DBC needed is shown, with their count: "; 3 changes a DBC
  // needs: ...".
  if (!said.empty())
    text += QString("; %1 change%2 a DBC needs: %3")
                .arg(said.size())
                .arg(said.size() == 1 ? "" : "s")
                .arg(QString::fromStdString(said.front()));
  Note(text, false);
  // OpenFor's connection reloads the written file.
  emit Saved(path);
  return true;
}

void TFormDatabaseEditor::Save() {
  if (!FPath.isEmpty())
    EditorSaveDialog->selectFile(QFileInfo(FPath).completeBaseName() + ".dbc");
  const QString path = ChooseFile(EditorSaveDialog);
  if (!path.isEmpty())
    SaveTo(path);
}

int TFormDatabaseEditor::BitAt(const QPoint &at) const {
  const QModelIndex index = TableEditorBits->indexAt(at);
  // The inverse of ShowBits' mapping: row 1, column 2 gives 8 + 5 = 13; a point outside any cell
  // gives -1.
  return index.isValid() ? index.row() * 8 + (7 - index.column()) : -1;
}

bool TFormDatabaseEditor::eventFilter(QObject *watched, QEvent *event) {
  if (watched == TableEditorBits->viewport()) {
    const QEvent::Type type = event->type();
    // Only mouse events are of interest here; FDragFrom is -1 while no drag runs.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
      return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
      // A left press on a cell starts the drag; a press off the cells is left to the table.
      if (mouse->button() == Qt::LeftButton && (FDragFrom = BitAt(mouse->position().toPoint())) >= 0) {
        FDragTo = FDragFrom;
        ShowBits();
        return true;
      }
      break;
    case QEvent::MouseMove:
      if (FDragFrom >= 0) {
        if (const int bit = BitAt(mouse->position().toPoint()); bit >= 0 && bit != FDragTo) {
          FDragTo = bit;
          ShowBits();
        }
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (FDragFrom >= 0) {
        const int from = FDragFrom,
                  to = BitAt(mouse->position().toPoint()) >= 0 ? BitAt(mouse->position().toPoint()) : FDragTo;
        // The drag is cleared before Dragged so that its redraw shows no highlight; ShowBits runs
        // again for a refused change, which redraws nothing.
        FDragFrom = FDragTo = -1;
        Dragged(from, to);
        ShowBits();
        return true;
      }
      break;
    default:
      break;
    }
    return false;
  }
  if ((watched == TableEditorMessages || watched == TableEditorSignals) && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->matches(QKeySequence::Delete)) {
    watched == TableEditorMessages ? RemoveMessage() : RemoveSignal();
    return true;
  }
  // Any other event passes on unchanged.
  if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
    return false;
  // Ctrl+Z and its kin are the window's undo, not a field's own; Return in
  // a field makes its change at once, as leaving it does.
  const auto *key = static_cast<QKeyEvent *>(event);
  const bool undoKeys = key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
                        key->keyCombination() == QKeyCombination(Qt::CTRL | Qt::Key_Y);
  // Filtering the override keeps the field from claiming the key, so the window's QShortcut gets
  // it.
  if (undoKeys && event->type() == QEvent::ShortcutOverride)
    return true; // left to the window's shortcuts
  if (event->type() == QEvent::KeyPress && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    // A spin box's text is a line edit of its own.
    QObject *field = qobject_cast<QSpinBox *>(watched->parent()) ? watched->parent() : watched;
    if (field == EditEditorMessageName || field == EditEditorId || field == EditEditorSender ||
        field == SpinEditorLength || field == SpinEditorCycle)
      ApplyMessage();
    else
      ApplySignal();
    return true;
  }
  return false;
}

void TFormDatabaseEditor::closeEvent(QCloseEvent *event) {
  // Cancel is the default, and any answer other than Close keeps the window open.
  if (FEdit.Modified() &&
      QMessageBox::question(this, "Database Editor", "The database was changed and not saved. Close it anyway?",
                            QMessageBox::Close | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Close) {
    event->ignore();
    return;
  }
  event->accept();
}
