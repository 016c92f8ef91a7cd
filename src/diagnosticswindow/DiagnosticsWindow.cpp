// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsWindow.h"
#include "widgets/WindowPlacement.h"

#include "widgets/FileDialogs.h"
#include "protocol/Diagnostics.h"
#include "frame/Frame.h"
#include "formats/TextFields.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

enum TColumn { ColTime, ColDirection, ColMeaning, ColData };
// Whether a row is an exchange the window asked for (not other traffic).
constexpr int AskedRole = Qt::UserRole + 1;

struct TTarget {
  const char *Caption;
  uint32_t Request, Response;
};
// The usual pairs; the identifiers stay editable for any other.
const TTarget Targets[] = {{"Engine (7E0 / 7E8)", 0x7E0, 0x7E8},
                           {"OBD-II functional (7DF / 7E8)", 0x7DF, 0x7E8},
                           {"29-bit engine (18DA10F1 / 18DAF110)", 0x18DA10F1, 0x18DAF110},
                           {"29-bit functional (18DB33F1 / 18DAF110)", 0x18DB33F1, 0x18DAF110}};

QString Hex(const std::vector<uint8_t> &bytes) {
  QString text;
  for (uint8_t b : bytes)
    text += QString("%1 ").arg(b, 2, 16, QChar('0')).toUpper();
  text.chop(1);
  return text;
}

// "22 F1 90", "22F190": the bytes, or none when the text is no hex.
std::optional<std::vector<uint8_t>> ParseBytes(QString text) {
  text.remove(' ');
  if (text.isEmpty() || text.size() % 2 != 0)
    return std::nullopt;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < text.size(); i += 2) {
    const int hi = textfields::HexValue[static_cast<unsigned char>(text[i].toLatin1())];
    const int lo = textfields::HexValue[static_cast<unsigned char>(text[i + 1].toLatin1())];
    if (hi < 0 || lo < 0)
      return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return bytes;
}

} // namespace

TFormDiagnostics::TFormDiagnostics(TSend send, std::function<int64_t()> now, QWidget *parent)
    : QWidget(parent, Qt::Window), FSend(std::move(send)), FNow(std::move(now)) {
  setObjectName("FormDiagnostics");
  setWindowTitle("Diagnostics");
  FClient = std::make_unique<TDiagnosticClient>(
      [this](const std::vector<TFrame> &frames) { return FSend(frames); },
      [this](const TDiagnosticClient::TRow &row) { AddRow(row); },
      [this](const std::string &text, bool error) { Say(QString::fromStdString(text), error); });
  Build();
  PlaceBeside(this, parent ? parent->window() : nullptr, QSize(900, 600), 640);
}

TFormDiagnostics::~TFormDiagnostics() = default;

void TFormDiagnostics::Build() {
  auto *grid = new QGridLayout;
  auto labelled = [&](int row, int col, const char *caption, QWidget *w, const char *name) {
    w->setObjectName(name);
    auto *label = new QLabel(caption, this);
    label->setBuddy(w);
    grid->addWidget(label, row, col);
    grid->addWidget(w, row, col + 1);
  };
  auto button = [this](const char *caption, const char *name) {
    auto *b = new QPushButton(caption, this);
    b->setObjectName(name);
    return b;
  };
  ComboDiagTarget = new QComboBox(this);
  for (const TTarget &t : Targets)
    ComboDiagTarget->addItem(t.Caption);
  labelled(0, 0, "&Target:", ComboDiagTarget, "ComboDiagTarget");
  EditDiagRequestId = new QLineEdit("7E0", this);
  labelled(0, 2, "Re&quest ID:", EditDiagRequestId, "EditDiagRequestId");
  EditDiagResponseId = new QLineEdit("7E8", this);
  labelled(0, 4, "Res&ponse ID:", EditDiagResponseId, "EditDiagResponseId");
  ComboDiagSession = new QComboBox(this);
  ComboDiagSession->setObjectName("ComboDiagSession");
  ComboDiagSession->addItems({"default", "programming", "extended"});
  ComboDiagSession->setCurrentIndex(2);
  ButtonDiagSession = button("&Session", "ButtonDiagSession");
  CheckDiagKeepAlive = new QCheckBox("&Keep alive", this);
  CheckDiagKeepAlive->setObjectName("CheckDiagKeepAlive");
  CheckDiagKeepAlive->setChecked(true);
  CheckDiagKeepAlive->setToolTip("tester present every 2 s while a session other than the default one is open");
  ButtonDiagReset = button("ECU &Reset", "ButtonDiagReset");
  grid->addWidget(ButtonDiagSession, 1, 0);
  grid->addWidget(ComboDiagSession, 1, 1);
  grid->addWidget(CheckDiagKeepAlive, 1, 2);
  grid->addWidget(ButtonDiagReset, 1, 3);
  EditDiagDid = new QLineEdit("F190", this);
  labelled(2, 0, "Data &identifier:", EditDiagDid, "EditDiagDid");
  ButtonDiagReadDid = button("Read &DID", "ButtonDiagReadDid");
  ButtonDiagReadDtcs = button("Read DT&Cs", "ButtonDiagReadDtcs");
  ButtonDiagClearDtcs = button("C&lear DTCs", "ButtonDiagClearDtcs");
  grid->addWidget(ButtonDiagReadDid, 2, 2);
  grid->addWidget(ButtonDiagReadDtcs, 2, 3);
  grid->addWidget(ButtonDiagClearDtcs, 2, 4);
  ButtonDiagVin = button("Read &VIN and Trouble Codes", "ButtonDiagVin");
  ButtonDiagVin->setToolTip("OBD-II: the VIN (09 02) and the stored trouble codes (03), asked of every ECU on 7DF");
  grid->addWidget(ButtonDiagVin, 2, 5);
  ButtonDiagObd = button("Read &OBD Data", "ButtonDiagObd");
  ButtonDiagObd->setToolTip("OBD-II: the parameters every ECU on 7DF supports (01 00, 01 20, ... followed) and their "
                            "current values");
  grid->addWidget(ButtonDiagObd, 3, 5);
  EditDiagRequest = new QLineEdit(this);
  EditDiagRequest->setPlaceholderText("22 F1 90");
  labelled(3, 0, "Requ&est (hex):", EditDiagRequest, "EditDiagRequest");
  ButtonDiagSend = button("Se&nd", "ButtonDiagSend");
  grid->addWidget(ButtonDiagSend, 3, 2);

  TableDiag = new QTreeWidget(this);
  TableDiag->setObjectName("TableDiag");
  TableDiag->setRootIsDecorated(false);
  TableDiag->setUniformRowHeights(true);
  TableDiag->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TableDiag->setHeaderLabels({"Time (s)", "", "Meaning", "Data"});
  TableDiag->header()->setSectionResizeMode(QHeaderView::Interactive);
  TableDiag->setColumnWidth(ColTime, 100);
  TableDiag->setColumnWidth(ColDirection, 70);
  TableDiag->setColumnWidth(ColMeaning, 480);
  TextDiagDetail = new QPlainTextEdit(this);
  TextDiagDetail->setObjectName("TextDiagDetail");
  TextDiagDetail->setReadOnly(true);
  TextDiagDetail->setPlaceholderText("the selected exchange, whole");
  auto *split = new QSplitter(Qt::Vertical, this);
  split->addWidget(TableDiag);
  split->addWidget(TextDiagDetail);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  CheckDiagOther = new QCheckBox("Ot&her traffic", this);
  CheckDiagOther->setObjectName("CheckDiagOther");
  CheckDiagOther->setToolTip("also the messages on these identifiers that answer nothing this window asked");
  ButtonDiagClear = button("Cle&ar", "ButtonDiagClear");
  ButtonDiagCopy = button("Cop&y", "ButtonDiagCopy");
  ButtonDiagCopy->setToolTip("the selected rows (all of them when none is selected) as text (Ctrl+C)");
  ButtonDiagSave = button("Save to &File...", "ButtonDiagSave");
  DiagSaveDialog = SaveFileDialog(this, "DiagSaveDialog", "Save Diagnostics", "Text Files (*.txt)", "txt");
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(CheckDiagOther);
  bottom->addStretch(1);
  for (QPushButton *b : {ButtonDiagClear, ButtonDiagCopy, ButtonDiagSave})
    bottom->addWidget(b);
  LabelDiagState = new QLabel(this);
  LabelDiagState->setObjectName("LabelDiagState");
  LabelDiagState->setWordWrap(true);
  auto *column = new QVBoxLayout(this);
  column->addLayout(grid);
  column->addWidget(split, 1);
  column->addLayout(bottom);
  column->addWidget(LabelDiagState);

  FTimer = new QTimer(this);
  FTimer->setTimerType(Qt::PreciseTimer);
  FTimer->setSingleShot(true);
  connect(FTimer, &QTimer::timeout, this, [this] {
    FClient->Poll(FNow());
    Schedule();
  });

  connect(ComboDiagTarget, &QComboBox::activated, this, [this](int i) {
    const TTarget &t = Targets[i];
    EditDiagRequestId->setText(QString::number(t.Request, 16).toUpper());
    EditDiagResponseId->setText(QString::number(t.Response, 16).toUpper());
  });
  connect(ButtonDiagSession, &QPushButton::clicked, this,
          [this] { Ask({0x10, static_cast<uint8_t>(ComboDiagSession->currentIndex() + 1)}); });
  connect(ButtonDiagReset, &QPushButton::clicked, this, [this] { Ask({0x11, 0x01}); });
  connect(ButtonDiagReadDid, &QPushButton::clicked, this, [this] {
    const auto did = ParseBytes(EditDiagDid->text());
    if (!did || did->size() != 2)
      return Say(QString("\"%1\" is no data identifier (four hexadecimal digits, as F190)").arg(EditDiagDid->text()), true);
    Ask({0x22, (*did)[0], (*did)[1]});
  });
  connect(ButtonDiagReadDtcs, &QPushButton::clicked, this, [this] { Ask({0x19, 0x02, 0xFF}); });
  connect(ButtonDiagClearDtcs, &QPushButton::clicked, this, [this] { Ask({0x14, 0xFF, 0xFF, 0xFF}); });
  connect(ButtonDiagVin, &QPushButton::clicked, this, [this] {
    // Asked functionally, whatever the target: every OBD-II ECU answers.
    Ask({0x09, 0x02}, true);
    Ask({0x03}, true);
  });
  connect(ButtonDiagObd, &QPushButton::clicked, this, [this] {
    if (Target()) {
      FClient->ReadObdData(FNow());
      Schedule();
    }
  });
  auto sendTyped = [this] {
    const auto bytes = ParseBytes(EditDiagRequest->text());
    if (!bytes || bytes->size() > IsoTpMaxLength)
      return Say(QString("\"%1\" is no request (hexadecimal bytes, as 22 F1 90)").arg(EditDiagRequest->text()), true);
    Ask(*bytes);
  };
  connect(ButtonDiagSend, &QPushButton::clicked, this, sendTyped);
  connect(EditDiagRequest, &QLineEdit::returnPressed, this, sendTyped);
  connect(CheckDiagKeepAlive, &QCheckBox::toggled, this, [this](bool on) {
    FClient->SetKeepAlive(on, FNow());
    Schedule();
  });
  connect(CheckDiagOther, &QCheckBox::toggled, this, [this](bool shown) {
    for (int i = 0; i < TableDiag->topLevelItemCount(); ++i) {
      QTreeWidgetItem *item = TableDiag->topLevelItem(i);
      if (!item->data(ColTime, AskedRole).toBool())
        item->setHidden(!shown);
    }
  });
  connect(TableDiag, &QTreeWidget::currentItemChanged, this, &TFormDiagnostics::ShowDetail);
  connect(ButtonDiagClear, &QPushButton::clicked, this, [this] {
    TableDiag->clear();
    TextDiagDetail->clear();
  });
  connect(ButtonDiagCopy, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(RowsText(!TableDiag->selectedItems().isEmpty())); });
  connect(ButtonDiagSave, &QPushButton::clicked, this, &TFormDiagnostics::Save);
}

// The identifiers typed, to the client; false, said, when they are no
// identifiers.
bool TFormDiagnostics::Target() {
  uint32_t request = 0, response = 0;
  if (!textfields::ParseHex(EditDiagRequestId->text().trimmed().toStdString(), request) ||
      !textfields::ParseHex(EditDiagResponseId->text().trimmed().toStdString(), response) || request > ExtendedIdMask ||
      response > ExtendedIdMask) {
    Say("The request and response identifiers are hexadecimal numbers (as 7E0 and 7E8)", true);
    return false;
  }
  const bool extended =
      request > StandardIdMask || response > StandardIdMask || EditDiagRequestId->text().trimmed().size() > 3;
  FClient->SetTarget(request, response, extended);
  return true;
}

void TFormDiagnostics::Ask(std::vector<uint8_t> payload, bool functional) {
  if (!Target())
    return;
  FClient->Ask(std::move(payload), FNow(), functional);
  Schedule();
}

void TFormDiagnostics::Take(const TLogLine &line) {
  if (line.Direction != TDirection::Rx)
    return;
  FClient->Take(line.Frame(), line.TimeUs);
  Schedule();
}

// The timer wakes the client when it has something due.
void TFormDiagnostics::Schedule() {
  const int64_t due = FClient->NextDueUs();
  if (due == INT64_MAX)
    return FTimer->stop();
  const int64_t waitUs = std::max<int64_t>(0, due - FNow());
  FTimer->start(static_cast<int>(std::min<int64_t>((waitUs + 999) / 1000, 60000)));
}

void TFormDiagnostics::AddRow(const TDiagnosticClient::TRow &row) {
  static const char *const Kinds[] = {"request", "answer", "failed", "no answer"};
  // The view stays where the user put it, unless it was at the newest row.
  QScrollBar *bar = TableDiag->verticalScrollBar();
  const bool atEnd = bar->value() >= bar->maximum();
  auto *item = new QTreeWidgetItem(TableDiag);
  item->setText(ColTime, QString::number(row.TimeUs / 1e6, 'f', 3));
  item->setData(ColTime, AskedRole, row.Asked);
  item->setText(ColDirection, Kinds[static_cast<int>(row.Kind)]);
  const QString meaning = QString::fromStdString(row.Meaning);
  item->setText(ColMeaning, meaning);
  item->setText(ColData, Hex(row.Payload));
  item->setToolTip(ColMeaning, meaning);
  if (row.Error)
    for (int c = ColTime; c <= ColData; ++c)
      item->setForeground(c, QColor(176, 0, 0));
  item->setHidden(!row.Asked && !CheckDiagOther->isChecked());
  if (atEnd && !item->isHidden())
    TableDiag->scrollToItem(item);
}

void TFormDiagnostics::ShowDetail() {
  const QTreeWidgetItem *item = TableDiag->currentItem();
  TextDiagDetail->setPlainText(item ? QString("%1 s, %2\n%3\n\n%4")
                                          .arg(item->text(ColTime), item->text(ColDirection), item->text(ColMeaning),
                                               item->text(ColData))
                                    : QString());
}

// Rows as tab-separated lines, in the list's order.
QString TFormDiagnostics::RowsText(bool selectedOnly) const {
  QStringList lines;
  for (int i = 0; i < TableDiag->topLevelItemCount(); ++i) {
    const QTreeWidgetItem *item = TableDiag->topLevelItem(i);
    if (item->isHidden() || (selectedOnly && !item->isSelected()))
      continue;
    lines << QStringList{item->text(ColTime), item->text(ColDirection), item->text(ColMeaning), item->text(ColData)}
                 .join('\t');
  }
  return lines.isEmpty() ? QString() : lines.join('\n') + '\n';
}

void TFormDiagnostics::Save() {
  if (DiagSaveDialog->exec() != QDialog::Accepted || DiagSaveDialog->selectedFiles().isEmpty())
    return;
  const QString path = DiagSaveDialog->selectedFiles().first();
  QSaveFile f(path);
  const QByteArray text = RowsText(false).toUtf8();
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
    return Say(QString("\"%1\" could not be written: %2").arg(path, f.errorString()), true);
  Say(QString("saved to %1").arg(path), false);
}

void TFormDiagnostics::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Copy) && TableDiag->hasFocus()) {
    QGuiApplication::clipboard()->setText(RowsText(!TableDiag->selectedItems().isEmpty()));
    return;
  }
  QWidget::keyPressEvent(event);
}

void TFormDiagnostics::Say(const QString &text, bool error) {
  LabelDiagState->setText(text);
  LabelDiagState->setStyleSheet(error ? "color: #b00000" : "");
}
