// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The diagnostics window (Info > Diagnostics...): asks an ECU over ISO-TP
// on the live bus, by UDS (sessions kept alive by tester present, reset,
// data identifiers, trouble codes read and cleared, any request typed in
// hex) and OBD-II (the VIN and trouble codes in one go; the current data
// of every parameter the ECUs say they support, their bitmaps followed from
// one to the next), and lists each
// request and answer by name, "response pending" followed to the final
// answer. The frames go through the session like any other, so every
// exchange is in the log too.

#include "can/IsoTpLink.h"
#include "can/LogLine.h"

#include <QElapsedTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

class TFormDiagnostics : public QWidget {
  Q_OBJECT
public:
  // send puts frames on the bus; false when there is no connection.
  using TSend = std::function<bool(const std::vector<TCanMessage> &frames)>;
  TFormDiagnostics(TSend send, QWidget *parent);
  // Every frame the bus carried (a sink of the session).
  void Take(const TLogLine &line);

  // How long an answer may take, and after "response pending".
  static constexpr int64_t AnswerTimeoutUs = 1000000;
  static constexpr int64_t PendingTimeoutUs = 5500000;
  static constexpr int KeepAliveMs = 2000;

  QComboBox *ComboDiagTarget, *ComboDiagSession;
  QLineEdit *EditDiagRequestId, *EditDiagResponseId, *EditDiagDid, *EditDiagRequest;
  QPushButton *ButtonDiagSession, *ButtonDiagReset, *ButtonDiagReadDid, *ButtonDiagReadDtcs, *ButtonDiagClearDtcs,
      *ButtonDiagVin, *ButtonDiagObd, *ButtonDiagSend;
  QCheckBox *CheckDiagKeepAlive;
  QTreeWidget *TableDiag;
  QLabel *LabelDiagState;

private:
  struct TRequest {
    std::vector<uint8_t> Payload;
    bool Functional;
    bool Following = false; // of the chain of supported-parameter bitmaps
  };
  void Build();
  // Queues a request; the next goes when the one before is answered.
  void Ask(std::vector<uint8_t> payload, bool functional = false, bool following = false);
  // An answer to a bitmap of supported parameters: the next bitmap asked
  // for while it says there is one, then every parameter supported.
  void FollowObd(const std::vector<uint8_t> &payload);
  void Next();
  void Poll();
  void Answered(const std::vector<uint8_t> &payload);
  void Row(const QString &direction, const std::vector<uint8_t> &payload, const QString &meaning, bool error);
  bool Configure(bool functional);
  void KeepAlive();
  void Say(const QString &text, bool error);
  int64_t NowUs() const { return FClock.nsecsElapsed() / 1000; }

  TSend FSend;
  std::unique_ptr<TIsoTpLink> FLink;
  std::deque<TRequest> FQueue;
  bool FWaiting = false;
  uint8_t FWaitingFor = 0; // the service asked
  int64_t FDeadlineUs = 0, FWaitUs = 0;
  bool FKeepingAlive = false;
  bool FFollowing = false;               // the request under way follows the bitmaps
  std::vector<bool> FObdSupported, FObdAsked; // by parameter number
  QElapsedTimer FClock;
  QTimer *FTimer, *FKeepAliveTimer;
};
