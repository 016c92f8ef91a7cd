// SPDX-License-Identifier: GPL-3.0-or-later
// A laptop's screen of 1024 by 768: every window opens whole on it, and the
// trace window shows its lines' data whole in every time form.

#include "GuiHelpers.h"
#include "formats/LogFormats.h"
#include "diagnosticswindow/DiagnosticsWindow.h"
#include "widgets/FrameLogView.h"
#include "tracewindow/TraceModel.h"
#include "tracewindow/TraceWindow.h"
#include "transportview/TransportWindow.h"
#include "mainwindow/UnitMain.h"

#include <QComboBox>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

class SmallScreen : public GuiTest {
protected:
  QTemporaryDir dir;
  // Shows the main window and waits until it is exposed, so that screen() and every frame geometry
  // checked later are those of the placed window.
  void SetUp() override {
    GuiTest::SetUp();
    FormMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormMain));
  }
  // The available geometry leaves out the desktop's panels, so a window inside it is fully
  // visible.
  static QRect Screen() { return FormMain->screen()->availableGeometry(); }
  // A file whose lines are as wide as they come: extended identifiers,
  // eight bytes, the database's longest name.
  QString WriteLog() {
    const QString path = dir.filePath("wide.blf");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    const auto writer = LogFormatForKey("blf")->Writer();
    // Begin takes the recording's wall-clock start in microseconds, the same base that WallUs adds
    // to below.
    QByteArray bytes = writer->Begin(1700000000000000);
    for (int i = 0; i < 100; ++i) {
      TLogRecord r;
      // Odd records are extended and even ones standard, so rows 0 and 1 of the trace cover both
      // identifier kinds.
      SetExtended(r.Frame, i % 2);
      r.Frame.ID = i % 2 ? 0x18FEF100 : 0x0C8;
      r.Frame.DLC = 8;
      for (int b = 0; b < 8; ++b)
        r.Frame.Data[b] = static_cast<uint8_t>(0xF0 + b);
      // Records lie one second apart, e.g. record 3 at 3000000 µs.
      r.Frame.TimeUs = int64_t{i} * 1000000;
      r.WallUs = 1700000000000000 + r.Frame.TimeUs;
      writer->Append(r, bytes);
    }
    // End closes the file and must follow the last Append.
    f.write(bytes + writer->End());
    return path;
  }
};

TEST_F(SmallScreen, TheTraceWindowShowsTheDataWholeAndEveryWindowOpensOnTheScreen) {
  // The test holds only on the 1024-wide screen it is meant for.
  ASSERT_EQ(Screen().width(), 1024);
  QStringList problems;
  ASSERT_TRUE(FormMain->LoadDatabase(MOLVAR_DEMO_DBC, problems));
  TFormTrace *t = FormMain->OpenLog({WriteLog()});
  t->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(t));
  // Lines are read only after loading finishes; before that the model may hold fewer rows.
  ASSERT_TRUE(WaitUntil([t] { return t->Finished(); }));
  EXPECT_TRUE(Screen().contains(t->frameGeometry())) << t->frameGeometry().width();
  const int character = t->TableTrace->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // Each time form changes the width of the line's front, so every entry of the combo box is
  // checked.
  for (int form = 0; form < t->ComboTraceTime->count(); ++form) {
    t->ComboTraceTime->setCurrentIndex(form);
    Settle();
    for (int row = 0; row < 2; ++row) {
      const QString line = t->Model().Text(row);
      ASSERT_TRUE(line.endsWith("F0 F1 F2 F3 F4 F5 F6 F7")) << line.toStdString();
      // The line's last byte ends inside the view, with the delegate's margin.
      EXPECT_LE((line.size() + 1) * character, t->TableTrace->viewport()->width())
          << form << ": " << line.toStdString();
    }
  }
  TFormTransport *transport = t->ShowTransport();
  EXPECT_TRUE(Screen().contains(transport->frameGeometry())) << transport->frameGeometry().width();
  FormMain->mi_Diagnostics->trigger();
  const auto all = FormMain->findChildren<TFormDiagnostics *>();
  ASSERT_EQ(all.size(), 1);
  EXPECT_TRUE(Screen().contains(all[0]->frameGeometry()));
  // Opens one more transport window from the main menu; every one then open, including the trace
  // window's, must fit.
  FormMain->mv_Transport->trigger();
  for (TFormTransport *view : FormMain->findChildren<TFormTransport *>())
    EXPECT_TRUE(Screen().contains(view->frameGeometry()));
}

} // namespace
