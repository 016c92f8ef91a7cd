// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's controls under their established names (and their
// object names): the tool bar's buttons, the panes' controls, the menus,
// the timers, the file dialogs and the plot window.

class QAction;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;
class QWidget;
class TFormDiagnostics;
class TFormPlot;
class TFormTransport;
class TFrameLogView;
class TOverviewPane;

struct TFormMainControls {
  QWidget *PanelFunction, *PanelRx, *PanelTx, *PanelTxFunctionLeft, *PanelTxFunctionRight;
  QPushButton *SpeedButtonConnect, *SpeedButtonSetup, *SpeedButtonFilter, *SpeedButtonExit;
  QComboBox *ComboBoxView;
  QLineEdit *EditIdFilter;
  QPushButton *BitBtnRxClear;
  TFrameLogView *ListBoxRx;
  TOverviewPane *TableOverview;
  QSplitter *Splitter1;
  QPushButton *BitBtnNew, *BitBtnTxEdit, *BitBtnDelete, *BitBtnTx, *BitBtnTxAll, *BitBtnTxCyclic;
  QListView *ListBoxTx;
  QStatusBar *StatusBar1;
  QMenu *mm_File, *mm_View, *mm_Info, *mf_ReplayOptions;
  QAction *mf_Load, *mf_Save, *mf_SaveAs, *mf_ExportLog, *mf_LoadDatabase, *mf_EditDatabase, *mf_OpenLog, *mf_OpenLogFolder, *mf_CompareLog, *mf_Record, *mf_RecordTrigger, *mf_RecordPoll, *mf_Replay;
  QAction *mf_ReplayFast, *mf_ReplayLoop, *mf_ReplaySpan, *mf_Exit;
  QAction *mv_TimeStamps, *mv_Rates, *mv_Pause, *mv_Overview, *mv_OverviewJ1939, *mv_Detail, *mv_Plot, *mv_Transport, *mv_Find, *mi_DeviceInfo,
      *mi_Diagnostics, *mi_InferSignals, *mi_About;
  QTimer *TimerReceive, *TimerCyclic, *TimerRates, *TimerReplay;
  QFileDialog *CompareDialog1;
  QFileDialog *OpenDialog1, *SaveDialog1, *ExportDialog1, *RecordDialog1, *DatabaseDialog1, *ReplayDialog1, *OpenLogDialog1,
      *OpenLogFolderDialog1;
  TFormPlot *FormPlot;
  TFormDiagnostics *FormDiagnostics = nullptr; // made when first opened
  TFormTransport *FormTransport = nullptr;     // the live bus's; made when first opened

};
