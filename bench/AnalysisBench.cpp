// SPDX-License-Identifier: GPL-3.0-or-later
// Analysis over millions of frames: the plot's cursors read over three
// signals of every frame, two long logs compared, and undocumented traffic
// of 100 identifiers taken apart.

#include "BenchTable.h"

#include "analysis/Compare.h"
#include "analysis/Infer.h"
#include "database/DatabaseFile.h"
#include "formats/LogFormats.h"
#include "formats/MergedLog.h"
#include "plot/UnitPlot.h"
#include "trace/PlotData.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <random>

// Fills plot data for the three signals of one message from count frames of random bytes, shows
// the plot over the whole span, and then times three things: setting the first cursor, setting the
// second, and 100 cursor moves, each against a 50 ms goal.
void CursorCost(int count) {
  // Signals A, B and C take bits 0 to 15, 16 to 31 and 32 to 63, so every one of the frame's 8
  // random bytes feeds a curve.
  TDatabaseFile file = ReadDatabaseText("VERSION \"\"\nBU_: X\nBO_ 256 Fast: 8 X\n"
                                        " SG_ A : 0|16@1+ (1,0) [0|65535] \"\" X\n"
                                        " SG_ B : 16|16@1- (0.1,0) [-3276.8|3276.7] \"\" X\n"
                                        " SG_ C : 32|32@1+ (0.001,0) [0|4294967.295] \"\" X\n");
  const TDbMessage &m = file.Database->Messages.front();
  TPlotData data(static_cast<size_t>(count));
  for (size_t s = 0; s < 3; ++s)
    data.Add(m, s);
  std::mt19937 rng(3);
  TFrame f;
  f.ID = 256;
  f.DLC = 8;
  for (int i = 0; i < count; ++i) {
    for (uint8_t &b : f.Data)
      b = static_cast<uint8_t>(rng());
    // Frames are 100 us apart, so count frames span count * 100 us; for 10 million frames that is
    // 1,000 s.
    f.TimeUs = int64_t{i} * 100;
    const TLogLine line = TLogLine::From(f);
    // Curve indices 0 to 2 follow the order in which the signals were added above.
    for (int c = 0; c < 3; ++c)
      data.TakeFor(c, line, f.TimeUs);
  }
  TFormPlot plot(data, nullptr);
  plot.resize(1000, 700);
  plot.CurvesChanged();
  plot.ShowWholeSpan();
  plot.show();
  // Runs events for 200 ms so that the work of showing and first laying out the window is done
  // before the timer starts.
  const qint64 until = QDateTime::currentMSecsSinceEpoch() + 200;
  while (QDateTime::currentMSecsSinceEpoch() < until)
    QCoreApplication::processEvents();
  const std::string name = std::string("plot of 3 signals of ") + std::to_string(count / 1000000) + " million frames: ";
  QElapsedTimer t;
  t.start();
  // The span is count * 100 us, so this is a tenth of it: 100 s for 10 million frames.
  plot.SetCursor(0, int64_t{count} * 100 / 10);
  Add(name + "the first cursor set (values, figures over the span in view)", Fmt("%.1f ms", t.nsecsElapsed() / 1e6),
      "< 50 ms");
  // The second, then each cursor moved: the figures between them anew.
  t.restart();
  // Nine tenths of the span, so the two cursors enclose the middle 80 % of the frames.
  plot.SetCursor(1, int64_t{count} * 100 * 9 / 10);
  Add(name + "the second cursor set (figures over 80 % of the frames)", Fmt("%.1f ms", t.nsecsElapsed() / 1e6),
      "< 50 ms");
  t.restart();
  for (int step = 0; step < 100; ++step)
    plot.SetCursor(step % 2, int64_t{count} * (step % 2 ? 90 - step / 10 : step / 10 + 1));
  Add(name + "a cursor moved, each time", Fmt("%.2f ms", t.nsecsElapsed() / 1e6 / 100), "< 50 ms");
}

void CompareCost(int count) {
  QTemporaryDir dir;
  const QString paths[2] = {dir.filePath("a.blf"), dir.filePath("b.blf")};
  std::mt19937 rng(9);
  for (int k = 0; k < 2; ++k) {
    QFile out(paths[k]);
    out.open(QIODevice::WriteOnly);
    TLogRecord r;
    // WriteLog appends each record before asking for the next, so the one r can be refilled on
    // every call. rng runs on across both logs, so their data bytes differ.
    WriteLog(out, *LogFormatForKey("blf")->Writer(), 1700000000000000, static_cast<size_t>(count),
             [&](size_t i) -> const TLogRecord & {
               // 200 identifiers; the second log lacks one and has one of its own.
               r.Frame.ID = 0x100 + static_cast<uint32_t>(i % 200) + (k == 1 && i % 200 == 7 ? 0x400 : 0);
               r.Frame.DLC = 8;
               for (uint8_t &b : r.Frame.Data)
                 b = static_cast<uint8_t>(rng());
               // 125 us apart gives 8,000 frames a second. In the second log, i % 200 == 7 gives
               // 0x507 in place of 0x107.
               r.Frame.TimeUs = static_cast<int64_t>(i) * 125;
               r.WallUs = 1700000000000000 + r.Frame.TimeUs;
               return r;
             });
  }
  // Started after both files are written, so only reading and comparing are timed.
  QElapsedTimer t;
  t.start();
  TTraceFigures figures[2];
  for (int k = 0; k < 2; ++k) {
    TOpenedLogs opened = OpenLogs({paths[k]});
    TLogRecord r;
    // Stops at the end of the log. It also stops at once when no reader was opened, which leaves
    // that log's figures empty.
    while (opened.Reader && opened.Reader->Next(r))
      figures[k].Add(r.Frame);
  }
  const std::vector<TComparisonRow> rows = CompareTraces(figures[0], figures[1]);
  const double ms = t.nsecsElapsed() / 1e6;
  Add(std::string("two logs of ") + std::to_string(count / 1000000) + " million frames (BLF) read and compared, " +
          std::to_string(rows.size()) + " identifiers",
      Fmt("%.0f ms", ms), "a few seconds");
}

// 100 identifiers, each with a counter, a sum, a smooth 16-bit quantity and
// bytes of noise, every frame added and then taken apart.
void InferenceCost(int count) {
  TInference inference;
  std::mt19937 rng(5);
  TFrame f;
  f.DLC = 8;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < count; ++i) {
    // id cycles 0 to 99 and k = i / 100 counts rounds, so each identifier's own frames carry k =
    // 0, 1, 2 and so on.
    const int id = i % 100;
    f.ID = 0x100 + static_cast<uint32_t>(id);
    f.TimeUs = int64_t{i} * 100;
    const int k = i / 100;
    // The low nibble counts k % 16. The cast keeps only id's low four bits in the high nibble: id
    // 35 with k 20 gives (560 | 4) & 0xFF = 0x34.
    f.Data[0] = static_cast<uint8_t>(k % 16 | (id << 4));
    // value stays between 10000 and 50000, so it fits in bytes 1 and 2, low byte first. A larger
    // id gives a slower sine.
    const int value = 30000 + static_cast<int>(20000 * std::sin(k / (500.0 + id)));
    f.Data[1] = static_cast<uint8_t>(value);
    f.Data[2] = static_cast<uint8_t>(value >> 8);
    // Odd identifiers get four bits of noise and even ones a single bit.
    f.Data[3] = static_cast<uint8_t>(rng() & (id % 2 ? 0x0F : 0x01));
    // Steps once every 1,000 frames of the identifier, which is every 100,000 frames overall.
    f.Data[4] = static_cast<uint8_t>(k / 1000);
    f.Data[5] = f.Data[6] = 0;
    // The sum of bytes 0 to 4, wrapped to 8 bits.
    f.Data[7] = static_cast<uint8_t>(f.Data[0] + f.Data[1] + f.Data[2] + f.Data[3] + f.Data[4]);
    inference.Add(f);
  }
  // Adding and Findings are timed apart.
  const double adding = t.nsecsElapsed() / 1e6;
  t.restart();
  const std::vector<TIdFindings> found = inference.Findings();
  const double finding = t.nsecsElapsed() / 1e6;
  size_t counters = 0, checksums = 0;
  for (const TIdFindings &x : found) {
    counters += x.Counters.size();
    checksums += x.Checksums.size();
  }
  const std::string name = std::to_string(count / 1000000) + " million frames of 100 identifiers ";
  Add(name + "added (bit changes, first frames kept)", Fmt("%.0f ms", adding), "a few seconds in all");
  Add(name + "taken apart (" + std::to_string(counters) + " counters, " + std::to_string(checksums) +
          " checksums found)",
      Fmt("%.0f ms", finding), "a few seconds in all");
}
