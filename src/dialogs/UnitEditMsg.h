// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame editor.

#include "frame/Frame.h"
#include "frame/FrameText.h" // HexToInt

#include <QDialog>

#include <array>
#include <cstdint>

class QGroupBox;
class QRadioButton;
class QTabWidget;
class QSpinBox;
class QLineEdit;
class QPushButton;
class QLabel;
class QTableWidget;
class QTableWidgetItem;
class TLimitedEdit;
class TDatabase;
struct TDbMessage;


class TFormEditMsg : public QDialog {
  Q_OBJECT
public:
  explicit TFormEditMsg(QWidget *parent = nullptr);

  // With cycleMs given, its cycle time (milliseconds, 0: none) is shown and
  // edited too.
  bool NewMessage(TFrame &msg, int left, int top, int *cycleMs = nullptr);
  bool EditMessage(TFrame &msg, int left, int top, int *cycleMs = nullptr);
  // With a database, a frame its identifier is described by can be edited
  // by its signals too (none: bytes only). Not owned; it must outlive the
  // dialog or be replaced first.
  void SetDatabase(const TDatabase *db);
  // OK with an identifier beyond its kind's range is refused with a message.
  void done(int result) override;

  QGroupBox *RadioGroup1;
  QRadioButton *RadioStandard;
  QRadioButton *RadioExtended;
  QLabel *LabelID;
  TLimitedEdit *LabeledEditID;
  QTabWidget *TabbedNotebook1;
  QLabel *Label1;
  QLabel *Label2;
  std::array<QLineEdit *, 8> DataEdits; // Edit1 to Edit8
  QSpinBox *SpinEdit1;
  QLabel *LabelMessageName;
  QTableWidget *TableSignals; // signal, value, unit or value text
  QLabel *LabelCycle;
  QSpinBox *SpinEditCycle;
  QPushButton *BitBtnOk;
  QPushButton *BitBtnCancel;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  enum TPage { PageData, PageRemote, PageSignals };
  enum TSignalColumn { ColSignal, ColValue, ColUnit };
  void StoreMessage(TFrame &msg);
  void PlaceControls();
  // The database's message for the identifier and type as typed, if any.
  const TDbMessage *TypedMessage() const;
  void UpdateSignalPage();
  void ShowSignals();
  void SignalEdited(QTableWidgetItem *item);
  int TypedData(uint8_t (&data)[8]) const;
  const TDatabase *FDatabase = nullptr;
  bool FFilling = false;
  bool FNew = false; // a new frame, not one edited
  const TDbMessage *FStartedFor = nullptr; // the message whose start values the bytes took
  void FormKeyUp();
  bool Run(TFrame &msg, int *cycleMs);
};

extern TFormEditMsg *FormEditMsg;
