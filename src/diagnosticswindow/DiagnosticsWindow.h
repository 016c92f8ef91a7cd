// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The diagnostics window (Info > Diagnostics...): a diagnostic client on the
// live bus (UDS: sessions kept alive by tester present, reset, data
// identifiers, trouble codes read and cleared, any request typed in hex;
// OBD-II: the VIN and trouble codes in one go, the current data of every
// parameter the ECUs support), each request and answer listed by name at
// the log's time, the window's own exchanges apart from other traffic, the
// selected one whole below the list. The frames go through the session like
// any other, so every exchange is in the log too.

#include "protocol/DiagnosticClient.h"
#include "frame/LogLine.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QFileDialog;
class QKeyEvent;
class QPlainTextEdit;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

class TFormDiagnostics : public QWidget {
  Q_OBJECT
public:
  // send puts frames on the bus; false when there is no connection. now
  // gives the time on the session's clock, the log's.
  using TSend = std::function<bool(const std::vector<TFrame> &frames)>;
  TFormDiagnostics(TSend send, std::function<int64_t()> now, QWidget *parent);
  ~TFormDiagnostics() override;
  // Every frame the bus carried (a sink of the session).
  void Take(const TLogLine &line);

  QComboBox *ComboDiagTarget, *ComboDiagSession;
  QLineEdit *EditDiagRequestId, *EditDiagResponseId, *EditDiagDid, *EditDiagRequest;
  QPushButton *ButtonDiagSession, *ButtonDiagReset, *ButtonDiagReadDid, *ButtonDiagReadDtcs, *ButtonDiagClearDtcs,
      *ButtonDiagVin, *ButtonDiagObd, *ButtonDiagSend, *ButtonDiagClear, *ButtonDiagCopy, *ButtonDiagSave;
  QCheckBox *CheckDiagKeepAlive, *CheckDiagOther;
  QTreeWidget *TableDiag;
  QPlainTextEdit *TextDiagDetail; // the selected exchange whole
  QLabel *LabelDiagState;
  QFileDialog *DiagSaveDialog;

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  void Build();
  // Sends through the client what the window asks, with the target typed.
  void Ask(std::vector<uint8_t> payload, bool functional = false);
  bool Target();
  void AddRow(const TDiagnosticClient::TRow &row);
  void Schedule();
  void ShowDetail();
  QString RowsText(bool selectedOnly) const;
  void Save();
  void Say(const QString &text, bool error);

  TSend FSend;
  std::function<int64_t()> FNow;
  std::unique_ptr<TDiagnosticClient> FClient;
  QTimer *FTimer;
};
