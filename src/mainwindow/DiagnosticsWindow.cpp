// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsWindow.h"
#include "WindowPlacement.h"

#include "can/Diagnostics.h"
#include "can/Frame.h"
#include "formats/TextFields.h"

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

bool IsFunctional(uint32_t id) { return id == 0x7DF || (id > 0x7FF && (id >> 16 & 0xFF) == 0xDB); }

} // namespace

TFormDiagnostics::TFormDiagnostics(TSend send, QWidget *parent)
    : QWidget(parent, Qt::Window), FSend(std::move(send)) {
  setObjectName("FormDiagnostics");
  setWindowTitle("Diagnostics");
  FClock.start();
  Build();
  PlaceBeside(this, parent ? parent->window() : nullptr, QSize(900, 560), 640);
}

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
  TableDiag->setHeaderLabels({"Time (s)", "", "Meaning", "Data"});
  TableDiag->header()->setSectionResizeMode(QHeaderView::Interactive);
  TableDiag->setColumnWidth(ColTime, 90);
  TableDiag->setColumnWidth(ColDirection, 70);
  TableDiag->setColumnWidth(ColMeaning, 480);
  LabelDiagState = new QLabel(this);
  LabelDiagState->setObjectName("LabelDiagState");
  auto *column = new QVBoxLayout(this);
  column->addLayout(grid);
  column->addWidget(TableDiag, 1);
  column->addWidget(LabelDiagState);

  FTimer = new QTimer(this);
  FTimer->setTimerType(Qt::PreciseTimer);
  FTimer->setInterval(1);
  connect(FTimer, &QTimer::timeout, this, &TFormDiagnostics::Poll);
  FKeepAliveTimer = new QTimer(this);
  FKeepAliveTimer->setInterval(KeepAliveMs);
  connect(FKeepAliveTimer, &QTimer::timeout, this, &TFormDiagnostics::KeepAlive);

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
    FObdSupported.assign(256, false);
    FObdAsked.assign(256, false);
    FObdAsked[0x00] = true;
    Ask({0x01, 0x00}, true, true);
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
    if (!on)
      FKeepAliveTimer->stop();
    else if (FKeepingAlive)
      FKeepAliveTimer->start();
  });
}

// The link for the identifiers typed: a functional request goes on its own
// identifier as a single frame, the flow control for a long answer on the
// answering ECU's physical identifier.
bool TFormDiagnostics::Configure(bool functional) {
  uint32_t request = 0, response = 0;
  if (!textfields::ParseHex(EditDiagRequestId->text().trimmed().toStdString(), request) ||
      !textfields::ParseHex(EditDiagResponseId->text().trimmed().toStdString(), response) || request > ExtendedIdMask ||
      response > ExtendedIdMask) {
    Say("The request and response identifiers are hexadecimal numbers (as 7E0 and 7E8)", true);
    return false;
  }
  const bool extended = request > StandardIdMask || response > StandardIdMask || EditDiagRequestId->text().trimmed().size() > 3;
  TIsoTpLinkConfig c;
  c.Extended = extended;
  c.RxId = response;
  c.TxId = request;
  if (functional || IsFunctional(request)) {
    if (!extended && response >= 0x7E8 && response <= 0x7EF)
      c.TxId = response - 8;
    else if (extended)
      c.TxId = (response & 0x1FFF0000) | (response & 0xFF) << 8 | (response >> 8 & 0xFF);
  }
  if (functional && !extended && !IsFunctional(request)) {
    // The one-click OBD-II request of 11-bit ECUs.
    c.RxId = 0x7E8;
    c.TxId = 0x7E0;
  }
  if (!FLink || FLink->Config().TxId != c.TxId || FLink->Config().RxId != c.RxId || FLink->Config().Extended != extended)
    FLink = std::make_unique<TIsoTpLink>(c);
  return true;
}

void TFormDiagnostics::Ask(std::vector<uint8_t> payload, bool functional, bool following) {
  FQueue.push_back({std::move(payload), functional, following});
  if (!FWaiting)
    Next();
}

void TFormDiagnostics::Next() {
  while (!FQueue.empty() && !FWaiting) {
    const TRequest r = FQueue.front();
    FQueue.pop_front();
    uint32_t requestId = 0;
    textfields::ParseHex(EditDiagRequestId->text().trimmed().toStdString(), requestId);
    const bool functional = r.Functional || IsFunctional(requestId);
    if (!Configure(r.Functional))
      return FQueue.clear();
    const int64_t now = NowUs();
    std::vector<TCanMessage> frames;
    if (functional) {
      if (r.Payload.size() > 7)
        return Say("A functional request fits a single frame: 7 bytes at most", true);
      const uint32_t id = r.Functional && !IsFunctional(requestId) ? 0x7DF : requestId;
      frames = IsoTpSegment(r.Payload, id, FLink->Config().Extended, -1, FLink->Config().Padding);
    } else {
      FLink->Send(r.Payload, now);
      std::vector<TIsoTpLink::TEvent> events;
      FLink->Poll(now, frames, events);
    }
    if (!FSend(frames)) {
      FQueue.clear();
      return Say("Not connected: the diagnostics need the bus of a connected adapter", true);
    }
    Row("request", r.Payload, QString::fromStdString(DescribeDiagnostic(r.Payload)), false);
    FFollowing = r.Following;
    // A request that asks for no answer: the top bit of a sub-function.
    static const std::vector<uint8_t> WithSubFunction = {0x10, 0x11, 0x19, 0x27, 0x28, 0x31, 0x3E, 0x85, 0x86, 0x87};
    const bool silent = r.Payload.size() >= 2 && (r.Payload[1] & 0x80) &&
                        std::find(WithSubFunction.begin(), WithSubFunction.end(), r.Payload[0]) != WithSubFunction.end();
    if (silent)
      continue;
    FWaiting = true;
    FWaitingFor = r.Payload[0];
    FWaitUs = AnswerTimeoutUs;
    FDeadlineUs = now + FWaitUs;
    Say("waiting for the answer...", false);
    FTimer->start();
  }
}

void TFormDiagnostics::Take(const TLogLine &line) {
  if (FLink && line.Direction == TDirection::Rx) {
    FLink->Take(line.Message(), NowUs());
    Poll();
  }
}

void TFormDiagnostics::Poll() {
  if (!FLink)
    return FTimer->stop();
  const int64_t now = NowUs();
  std::vector<TCanMessage> frames;
  std::vector<TIsoTpLink::TEvent> events;
  FLink->Poll(now, frames, events);
  if (!frames.empty())
    FSend(frames);
  for (const TIsoTpLink::TEvent &e : events) {
    if (e.Kind == TIsoTpLink::TEventKind::Received)
      Answered(e.Payload);
    else if (e.Kind == TIsoTpLink::TEventKind::Failed)
      Row("failed", e.Payload, QString::fromStdString(e.Problem), true);
  }
  if (FWaiting && now > FDeadlineUs) {
    FWaiting = false;
    Row("no answer", {}, QString("no answer within %1 ms").arg(FWaitUs / 1000), true);
    Say("The ECU did not answer", true);
    FQueue.clear();
  }
  if (!FWaiting && FLink->NextDueUs() == INT64_MAX)
    FTimer->stop();
  if (!FWaiting)
    Next();
}

void TFormDiagnostics::FollowObd(const std::vector<uint8_t> &payload) {
  // 41, the bitmap's parameter, then 32 bits: the next 32 parameters.
  if (!FFollowing || payload.size() < 6 || payload[0] != 0x41 || payload[1] % 0x20 != 0)
    return;
  const unsigned base = payload[1];
  for (unsigned bit = 0; bit < 32 && base + 1 + bit < 256; ++bit)
    if (payload[2 + bit / 8] >> (7 - bit % 8) & 1)
      FObdSupported[base + 1 + bit] = true;
  // Several ECUs may answer: what any of them supports, each asked once.
  const unsigned next = base + 0x20;
  if (next < 256 && FObdSupported[next] && !FObdAsked[next]) {
    FObdAsked[next] = true;
    return Ask({0x01, static_cast<uint8_t>(next)}, true, true);
  }
  for (unsigned pid = 1; pid < 256; ++pid)
    if (pid % 0x20 != 0 && FObdSupported[pid] && !FObdAsked[pid]) {
      FObdAsked[pid] = true;
      Ask({0x01, static_cast<uint8_t>(pid)}, true, true);
    }
}

void TFormDiagnostics::Answered(const std::vector<uint8_t> &payload) {
  const bool negative = !payload.empty() && payload[0] == 0x7F;
  Row("answer", payload, QString::fromStdString(DescribeDiagnostic(payload)), negative && !IsResponsePending(payload.data(), payload.size()));
  FollowObd(payload);
  // Only the answer to the service asked ends the wait: others on the
  // bus (another tester's) are listed, not taken for it.
  const bool ours = !payload.empty() && (negative ? payload.size() >= 2 && payload[1] == FWaitingFor
                                                  : payload[0] == static_cast<uint8_t>(FWaitingFor + 0x40));
  if (!FWaiting || !ours)
    return;
  // "Response pending": the final answer may take up to P2*.
  if (IsResponsePending(payload.data(), payload.size())) {
    FWaitUs = PendingTimeoutUs;
    FDeadlineUs = NowUs() + FWaitUs;
    Say("the ECU said the answer is pending; waiting for it...", false);
    return;
  }
  FWaiting = false;
  Say(negative ? "The ECU refused the request" : "", negative);
  // A session other than the default one is kept open by tester present.
  if (!payload.empty() && payload[0] == 0x50 && payload.size() >= 2) {
    FKeepingAlive = payload[1] != 0x01;
    if (FKeepingAlive && CheckDiagKeepAlive->isChecked())
      FKeepAliveTimer->start();
    else
      FKeepAliveTimer->stop();
  }
  if (!payload.empty() && payload[0] == 0x51) {
    FKeepingAlive = false;
    FKeepAliveTimer->stop();
  }
}

void TFormDiagnostics::KeepAlive() {
  // Asks for no answer; left out while another request is under way.
  uint32_t requestId = 0;
  if (FWaiting || !FLink || FLink->Sending() ||
      !textfields::ParseHex(EditDiagRequestId->text().trimmed().toStdString(), requestId))
    return;
  if (FSend(IsoTpSegment({0x3E, 0x80}, requestId, FLink->Config().Extended, -1, FLink->Config().Padding)))
    Say("session kept alive by tester present", false);
}

void TFormDiagnostics::Row(const QString &direction, const std::vector<uint8_t> &payload, const QString &meaning,
                           bool error) {
  auto *item = new QTreeWidgetItem(TableDiag);
  item->setText(ColTime, QString::number(NowUs() / 1e6, 'f', 3));
  item->setText(ColDirection, direction);
  item->setText(ColMeaning, meaning);
  item->setText(ColData, Hex(payload));
  item->setToolTip(ColMeaning, meaning);
  if (error)
    for (int c = ColTime; c <= ColData; ++c)
      item->setForeground(c, QColor(176, 0, 0));
  TableDiag->scrollToItem(item);
}

void TFormDiagnostics::Say(const QString &text, bool error) {
  LabelDiagState->setText(text);
  LabelDiagState->setStyleSheet(error ? "color: #b00000" : "");
}
