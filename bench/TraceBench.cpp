// SPDX-License-Identifier: GPL-3.0-or-later
// Logs of millions of frames opened in trace windows: how soon the first
// lines show, how long the whole file and its overview take, the memory a
// frame costs, a search through every frame, and a signal plotted over the
// whole file; the transport view of a log that carries diagnostics.

#include "BenchTable.h"

#include "formats/LogFormats.h"
#include "widgets/FrameLogView.h"
#include "tracewindow/TraceModel.h"
#include "tracewindow/TraceWindow.h"
#include "transportview/TransportWindow.h"
#include "mainwindow/UnitMain.h"
#include "plot/UnitPlot.h"
#include "trace/PlotData.h"
#include "trace/TraceStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <cstdio>
#include <random>

namespace {

void WriteFile(const QString &path, const char *key, int count) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  std::mt19937 rng(5);
  TLogRecord r;
  WriteLog(file, *LogFormatForKey(key)->Writer(), 1700000000000000, static_cast<size_t>(count),
           [&](size_t i) -> const TLogRecord & {
             // 200 identifiers of 8 bytes, a frame each 125 us: a busy bus.
             r.Frame.ID = 0x100 + static_cast<uint32_t>(i % 200);
             r.Frame.DLC = 8;
             for (uint8_t &b : r.Frame.Data)
               b = static_cast<uint8_t>(rng());
             r.Frame.TimeUs = static_cast<int64_t>(i) * 125;
             r.WallUs = 1700000000000000 + r.Frame.TimeUs;
             return r;
           });
}

} // namespace

void TraceStoreCost(int count) {
  for (const bool fd : {false, true}) {
    const double rss0 = RssMB();
    auto store = std::make_unique<TTraceStore>();
    TFrame f;
    f.Flags = fd ? frameflag::Fd | frameflag::BitRateSwitch : 0;
    f.DLC = fd ? 15 : 8;
    for (int i = 0; i < count; ++i) {
      f.ID = 0x100 + static_cast<uint32_t>(i % 200);
      f.TimeUs = i * 125LL;
      f.Data[0] = static_cast<uint8_t>(i);
      store->Append(f);
    }
    store->Publish(true);
    const double perFrame = (RssMB() - rss0) * 1048576.0 / count;
    Add(std::string("trace, ") + std::to_string(count / 1000000) + " million " +
            (fd ? "64-byte FD frames" : "classic 8-byte frames") + ": memory per frame",
        Fmt("%.1f bytes", perFrame), fd ? "<= 28 + 64" : "<= 28");
  }
}

void TraceWindowCost(int count) {
  QTemporaryDir dir;
  // A signal of one of the 200 identifiers, for the plot.
  const QString dbc = dir.filePath("bench.dbc");
  {
    QFile f(dbc);
    f.open(QIODevice::WriteOnly);
    f.write("BO_ 256 First: 8 X\n SG_ Word : 0|16@1+ (1,0) [0|65535] \"\" X\n");
  }
  QStringList problems;
  FormMain->LoadDatabase(dbc, problems);
  for (const char *key : {"candump", "blf"}) {
    const QString path = dir.filePath(QString("trace.") + LogFormatForKey(key)->Extensions.front());
    WriteFile(path, key, count);
    const double rss0 = RssMB();
    double peak = rss0;
    QElapsedTimer t;
    t.start();
    TFormTrace *trace = FormMain->OpenLog({path});
    (void)WaitUntil([&] { return trace->Model().rowCount() > 0; }, 60000);
    const double firstMs = t.nsecsElapsed() / 1e6;
    (void)WaitUntil(
        [&] {
          peak = std::max(peak, RssMB());
          return trace->Finished();
        },
        600000);
    const double allMs = t.nsecsElapsed() / 1e6;
    // A figure of a part of the file would be no figure.
    if (trace->Model().rowCount() != static_cast<int>(count))
      Add(std::string("trace window: only ") + std::to_string(trace->Model().rowCount()) + " of " +
              std::to_string(count) + " frames shown",
          "INCOMPLETE");
    const std::string name = std::string("trace window, ") + std::to_string(count / 1000000) + " million frames, " +
                             LogFormatForKey(key)->Name + ": ";
    Add(name + "first lines shown", Fmt("%.0f ms", firstMs));
    Add(name + "whole file read, overview complete", Fmt("%.0f ms", allMs), "a few seconds");
    Add(name + "memory per frame, at its peak", Fmt("%.1f bytes", (peak - rss0) * 1048576.0 / count), "<= 32");
    // A data pattern no frame holds: every frame looked at.
    trace->ComboFindKind->setCurrentIndex(2);
    trace->EditFind->setText("AB CD EF 01 23 45 67 89");
    t.restart();
    QTest::keyClick(trace->EditFind, Qt::Key_Return);
    Add(name + "a search through every frame", Fmt("%.0f ms", t.nsecsElapsed() / 1e6));
    // A condition over a signal, searched and then filtered: every frame
    // looked at, those of its message decoded.
    trace->ComboFindKind->setCurrentIndex(3);
    trace->EditFind->setText("Word > 65000 && First.Word != 65535");
    t.restart();
    QTest::keyClick(trace->EditFind, Qt::Key_Return);
    double ms = t.nsecsElapsed() / 1e6;
    Add(name + "a signal's condition searched through every frame",
        Fmt("%.0f ms", ms) + Fmt(" (%.1f million frames/s)", count / ms / 1000), "< 1 s");
    trace->EditTraceCondition->setText("Word > 65000 && First.Word != 65535");
    t.restart();
    QTest::keyClick(trace->EditTraceCondition, Qt::Key_Return);
    ms = t.nsecsElapsed() / 1e6;
    Add(name + "a signal's condition as the filter",
        Fmt("%.0f ms", ms) + Fmt(" (%.1f million frames/s)", count / ms / 1000), "< 1 s");
    trace->EditTraceCondition->clear();
    // A filter applied to every frame.
    t.restart();
    trace->EditTraceIds->setText("100-10F"); // 16 of the 200 identifiers
    (void)WaitUntil([&] { return trace->Model().rowCount() == count / 200 * 16; }, 60000);
    Add(name + "a filter applied to every frame", Fmt("%.0f ms (with its 250 ms pause)", t.nsecsElapsed() / 1e6));
    t.restart();
    QTest::keyClick(trace->TableTrace, Qt::Key_End, Qt::ControlModifier);
    trace->TableTrace->viewport()->repaint();
    Add(name + "to the end and painted", Fmt("%.1f ms", t.nsecsElapsed() / 1e6));
    // What the rows show changed: the window answers again once the event
    // loop is idle and the rows in sight are painted.
    auto answer = [&](const std::string &what, const std::function<void()> &change) {
      t.restart();
      change();
      QCoreApplication::processEvents();
      trace->TableTrace->viewport()->repaint();
      Add(name + what + ", until the window answers", Fmt("%.1f ms", t.nsecsElapsed() / 1e6), "< 100 ms");
    };
    answer("the time form switched to date and time", [&] { trace->ComboTraceTime->setCurrentIndex(1); });
    answer("the signals column shown", [&] { trace->CheckTraceSignals->setChecked(true); });
    answer("the J1939 column shown", [&] { trace->CheckTraceJ1939->setChecked(true); });
    answer("the database taken away", [&] { trace->SetDatabase(nullptr); });
    answer("a database given", [&] { trace->SetDatabase(FormMain->Database()); });
    // The signal ticked in the overview: every frame of the file looked at,
    // its message's decoded, and the plot drawn.
    QTreeWidgetItem *first = trace->TableTraceOverview->topLevelItem(0);
    t.restart();
    first->child(0)->setCheckState(0, Qt::Checked);
    trace->FormTracePlot->Redraw();
    const double plotMs = t.nsecsElapsed() / 1e6;
    if (trace->Plot().Curves().size() == 1 && trace->Plot().Curves()[0].Points.Size() == static_cast<size_t>(count / 200))
      Add(name + "a signal plotted over the whole file", Fmt("%.0f ms", plotMs), "< 1 s");
    trace->close();
    QTest::qWait(50);
    // python-can reading the same file into a list of its messages.
    if (count <= 1000000) {
      QProcess p;
      p.start("/usr/bin/python3", {MOLVAR_SOURCE_DIR "/bench/python_can_formats.py", key, path, dir.filePath("out")});
      double read = 0, written = 0;
      if (p.waitForFinished(-1) && p.exitCode() == 0 &&
          std::sscanf(p.readAllStandardOutput().constData(), "%lf %lf", &read, &written) == 2)
        Add(name + "python-can reading it", Fmt("%.0f ms", count / read * 1000));
      QFile::remove(dir.filePath("out"));
    }
    QFile::remove(path);
  }
}

// A busy bus that also carries a diagnostic exchange (a request and a
// 20-byte answer in three frames, with flow control) and a DM1 in every
// hundred frames: the transport view takes the whole file.
void TransportViewCost(int count) {
  QTemporaryDir dir;
  const QString path = dir.filePath("diagnostics.log");
  {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    struct TPart {
      uint32_t Id;
      uint8_t Bytes[8];
    };
    const TPart exchange[] = {{0x7E0, {0x03, 0x22, 0xF1, 0x90, 0, 0, 0, 0}},
                              {0x7E8, {0x10, 0x14, 0x62, 0xF1, 0x90, 'W', 'M', 'V'}},
                              {0x7E0, {0x30, 0x00, 0x00, 0, 0, 0, 0, 0}},
                              {0x7E8, {0x21, '1', 'S', 'I', 'M', 'E', 'C', 'U'}},
                              {0x7E8, {0x22, '0', '0', '0', '0', '0', '4', '2'}},
                              {0x18FECA00, {0x04, 0xFF, 0x6E, 0x00, 0x00, 0x01, 0xFF, 0xFF}}};
    TLogRecord r;
    r.Frame.DLC = 8;
    WriteLog(file, *LogFormatForKey("candump")->Writer(), 1700000000000000, static_cast<size_t>(count),
             [&](size_t i) -> const TLogRecord & {
               const size_t k = i % 100;
               SetExtended(r.Frame, k == 5);
               r.Frame.ID = k < 6 ? exchange[k].Id : 0x100 + static_cast<uint32_t>(k);
               for (int b = 0; b < 8; ++b)
                 r.Frame.Data[b] = k < 6 ? exchange[k].Bytes[b] : static_cast<uint8_t>(i >> (b % 4 * 8));
               r.Frame.TimeUs = static_cast<int64_t>(i) * 125;
               r.WallUs = 1700000000000000 + r.Frame.TimeUs;
               return r;
             });
  }
  TFormTrace *trace = FormMain->OpenLog({path});
  (void)WaitUntil([&] { return trace->Finished(); }, 600000);
  const double rss0 = RssMB();
  QElapsedTimer t;
  t.start();
  TFormTransport *view = trace->ShowTransport();
  (void)WaitUntil([&] { return !view->LabelTransportState->text().contains("reading"); }, 600000);
  const double ms = t.nsecsElapsed() / 1e6;
  const int rows = view->TableTransport->model()->rowCount();
  const std::string name = "transport view, " + std::to_string(count / 1000000) + " million frames (" +
                           std::to_string(rows) + " messages): ";
  Add(name + "every message reassembled and listed", Fmt("%.0f ms", ms));
  Add(name + "memory per message", Fmt("%.0f bytes", (RssMB() - rss0) * 1048576.0 / std::max(rows, 1)));
  // Every message's texts made and looked through: a third of them hold it.
  t.restart();
  view->EditTransportFilter->setText("DM1");
  (void)WaitUntil([&] { return view->LabelTransportState->text().contains(" of "); }, 600000);
  Add(name + "a filter through every message's texts, " + std::to_string(view->TableTransport->model()->rowCount()) +
          " shown",
      Fmt("%.0f ms (with its 250 ms pause)", t.nsecsElapsed() / 1e6));
  trace->close();
  QTest::qWait(50);
}
