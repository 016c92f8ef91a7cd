// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's view of the session: the counters and rates, the View
// menu, and the log's and the transmit list's handlers, which the panes
// carry out.

#include "UnitMain.h"

#include "widgets/LineModels.h"
#include "LogPane.h"
#include "Overview.h"
#include "OverviewPane.h"
#include "StatusPanels.h"
#include "TransmitPane.h"
#include "plot/UnitPlot.h"
#include "session/Session.h"
#include "trace/PlotData.h"

#include <QTimer>

void TFormMain::ShowCounters() {
  FStatus->ShowCounters(FSession->ReceivedCount(), FSession->SentCount(), FSession->LostCount());
}

void TFormMain::TimerReceiveTimer() { FSession->Receive(); }

void TFormMain::TimerRatesTimer() {
  if (!FSession->IsOpen())
    return;
  const double seconds = FRatesClock.restart() / 1000.0;
  FStatus->ShowRates(RatesText(FSession->TakeRates(seconds, BitRate(FDevConfig.Speed))));
}

void TFormMain::BitBtnRxClearClick() {
  FLog->Clear();
  FPlotData->ClearPoints();
  FormPlot->Redraw();
}

void TFormMain::BitBtnNewClick() { FTransmit->New(); }
void TFormMain::BitBtnTxEditClick() { FTransmit->Edit(); }
void TFormMain::BitBtnDeleteClick() { FTransmit->Delete(); }
void TFormMain::BitBtnTxClick() { FTransmit->Transmit(); }
void TFormMain::BitBtnTxAllClick() { FTransmit->TransmitAll(); }
void TFormMain::BitBtnTxCyclicClick(bool start) { FTransmit->Cyclic(start); }
void TFormMain::TimerCyclicTimer() { FSession->CycleTick(); }

void TFormMain::mv_TimeStampsClick(bool show) { FLog->Model->SetShowTime(show); }
void TFormMain::mv_RatesClick(bool show) { FStatus->SetRatesShown(show); }

void TFormMain::mv_PauseClick(bool paused) {
  FLog->SetPaused(paused);
  if (!paused)
    TableOverview->Refresh(FSession->TimeBase().NowUs(), true);
}

void TFormMain::mv_OverviewClick(bool shown) {
  FLog->ShowOverview(shown);
  TableOverview->Refresh(FSession->TimeBase().NowUs(), true);
}

void TFormMain::mv_OverviewJ1939Click(bool byGroup) {
  TableOverview->Model()->SetByGroup(byGroup);
  TableOverview->Refresh(FSession->TimeBase().NowUs(), true);
  // Seen at once: what else would the user choose it for?
  if (!mv_Overview->isChecked())
    mv_Overview->setChecked(true);
}
