// SPDX-License-Identifier: GPL-3.0-or-later
// Exporting the frame log as a candump log and as CSV.

#include "GuiHelpers.h"
#include "frame/FrameText.h"
#include "frame/Frame.h"
#include "files/IniFile.h"
#include "widgets/LineModels.h"
#include "formats/LogFormats.h"
#include "widgets/LogExport.h"
#include "trace/FrameLog.h"
#include "mainwindow/UnitMain.h"

#include <QBuffer>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

namespace {

TFrame Frame(bool extended, bool remote, uint8_t dlc, uint32_t id) {
  TFrame m{};
  SetExtended(m, extended);
  SetRemote(m, remote);
  m.DLC = dlc;
  m.ID = id;
  for (int i = 0; i < 8; ++i)
    m.Data[i] = remote ? 0 : static_cast<uint8_t>(0xA0 + i);
  return m;
}

// A candump log line as canplayer reads it.
struct ParsedFrame {
  int64_t us;
  QString iface;
  bool transmitted;
  bool extended;
  bool remote;
  int dlc;
  uint32_t id;
  QByteArray data;
};
std::optional<ParsedFrame> ParseCandump(const QString &line) {
  static const QRegularExpression re(R"(^\((\d+)\.(\d{6})\) (\S+) ([0-9A-F]{3}|[0-9A-F]{8})#(R([0-8]?)|([0-9A-F]{2})*) ([RT])$)");
  const auto m = re.match(line);
  if (!m.hasMatch())
    return std::nullopt;
  ParsedFrame f;
  f.us = m.captured(1).toLongLong() * 1000000 + m.captured(2).toLongLong();
  f.iface = m.captured(3);
  f.transmitted = m.captured(8) == "T";
  f.extended = m.captured(4).size() == 8;
  f.id = m.captured(4).toUInt(nullptr, 16);
  f.remote = m.captured(5).startsWith('R');
  if (f.remote) {
    f.dlc = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
  } else {
    f.data = QByteArray::fromHex(m.captured(5).toLatin1());
    f.dlc = static_cast<int>(f.data.size());
  }
  return f;
}

class LogExport : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    sim_add_adapter("A1");
    Connect();
  }
  QTemporaryDir dir;
  // Received frames of every kind and length, and transmitted ones.
  void FillLog() {
    int n = 0;
    for (bool ext : {false, true})
      for (int dlc = 0; dlc <= 8; ++dlc) {
        std::vector<uint8_t> data;
        for (int i = 0; i < dlc; ++i)
          data.push_back(static_cast<uint8_t>(0x11 * (i + 1)));
        auto f = FrameBytes(ext ? 4 : 0, 0, dlc, ext ? 0x1ABCD00 + dlc : 0x100 + dlc, data);
        sim_inject_frame("A1", f.data());
        auto r = FrameBytes(ext ? 4 : 0, 2, dlc, ext ? 0x10000 + dlc : 0x7F0 + dlc);
        sim_inject_frame("A1", r.data());
        n += 2;
      }
    ASSERT_TRUE(WaitUntil([&] { return RxCounter() == n; }));
    QFile f(dir.filePath("tx.vni"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Messages]\r\nn=2\r\n0=Std\t  123\t01\t02\r\n1=Ext\t1ABCD\tremote request (DLC=3)\r\n");
    f.close();
    TIniFile ini(f.fileName());
    FormMain->LoadSetup(ini);
    FormMain->BitBtnTxAllClick();
    // Both sent frames on the bus, with the times the adapter gave them.
    ASSERT_TRUE(WaitUntil([&] { return RxModel()->Count() == static_cast<size_t>(n) + 2 && RxModel()->AwaitingAcceptance() == 0; }));
  }
  QStringList ReadLines(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromLatin1(f.readAll()).split('\n');
    EXPECT_EQ(lines.takeLast(), ""); // every line ends in a line feed
    return lines;
  }
};

TEST_F(LogExport, CandumpFileReadsBackFrameForFrame) {
  FillLog();
  const QString path = dir.filePath("bus.log");
  ASSERT_TRUE(FormMain->ExportLog(path));
  const QStringList lines = ReadLines(path);
  const TFrameLogModel &log = *RxModel();
  ASSERT_EQ(static_cast<size_t>(lines.size()), log.Count());
  ASSERT_EQ(log.Count(), 38u);
  for (int row = 0; row < lines.size(); ++row) {
    const auto f = ParseCandump(lines[row]);
    ASSERT_TRUE(f.has_value()) << lines[row].toStdString();
    const TFrame m = log.At(row).Frame();
    EXPECT_EQ(f->iface, "can0");
    EXPECT_EQ(f->us, log.WallTimeUs(row));
    EXPECT_EQ(f->transmitted, log.At(row).Direction == TDirection::Tx) << row;
    EXPECT_EQ(f->extended, IsExtended(m)) << row;
    EXPECT_EQ(f->id, m.ID) << row;
    EXPECT_EQ(f->remote, IsRemote(m)) << row;
    EXPECT_EQ(f->dlc, m.DLC) << row;
    if (!f->remote) {
      EXPECT_EQ(f->data, QByteArray(reinterpret_cast<const char *>(m.Data), m.DLC)) << row;
    }
  }
  // The connection's wall-clock time is the base: stamps are of today, not
  // of the epoch.
  EXPECT_GT(ParseCandump(lines[0])->us, int64_t(1600000000) * 1000000);
}

TEST_F(LogExport, CsvFileHasAHeaderAndOneLinePerLogLine) {
  FillLog();
  const QString path = dir.filePath("bus.csv");
  ASSERT_TRUE(FormMain->ExportLog(path));
  const QStringList lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1 + RxLineCount());
  EXPECT_EQ(lines[0], "Time,Wall time,Direction,ID,Format,Remote,DLC,Data,Channel,Flags");
  EXPECT_TRUE(lines[1].contains(QRegularExpression(R"(^\d+\.\d{6},1\d{9}\.\d{6},Rx,100,std,0,0,,1,$)"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].contains(QRegularExpression(R"(^\d+\.\d{6},1\d{9}\.\d{6},Rx,7F0,std,1,0,,1,$)"))) << lines[2].toStdString();
  EXPECT_TRUE(lines[18].endsWith(",Rx,7F8,std,1,8,,1,")) << lines[18].toStdString();
  EXPECT_TRUE(lines[35].endsWith(",Rx,01ABCD08,ext,0,8,11 22 33 44 55 66 77 88,1,")) << lines[35].toStdString();
  EXPECT_TRUE(lines[37].endsWith(",Tx,123,std,0,2,01 02,1,")) << lines[37].toStdString();
  EXPECT_TRUE(lines[38].endsWith(",Tx,0001ABCD,ext,1,3,,1,")) << lines[38].toStdString();
}

// File > Export Log... offers every format: the type chosen in the dialog's
// list (by the keyboard, as a user does) decides among the formats of one
// extension, and each file reads back as the log's lines.
TEST_F(LogExport, EveryFormatThroughTheDialogsTypeList) {
  FillLog();
  const size_t count = RxModel()->Count();
  const QStringList types = WritableLogFilters().split(";;");
  for (int type = 0; type + 1 < types.size(); ++type) {
    const TLogFormatInfo &format = LogFormats()[static_cast<size_t>(type)];
    SCOPED_TRACE(format.Key);
    const QString path = dir.filePath(QString("bus-%1.%2").arg(type).arg(format.Extensions.front()));
    ModalDriver d;
    d.Then([&](QWidget *w) {
      auto *dlg = qobject_cast<QFileDialog *>(w);
      ASSERT_NE(dlg, nullptr);
      auto *combo = dlg->findChild<QComboBox *>("fileTypeCombo");
      ASSERT_NE(combo, nullptr);
      combo->setFocus();
      QTest::keyClick(combo, Qt::Key_Home);
      for (int i = 0; i < type; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
      ASSERT_EQ(dlg->selectedNameFilter(), types[type]);
      TypeFileName(path)(w);
    });
    ChooseMenuItem(FormMain->mm_File, Qt::Key_F, Qt::Key_E); // File > Export Log...
    ASSERT_TRUE(WaitUntil([&] { return d.Pending() == 0 && !QApplication::activeModalWidget(); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    const auto reader = OpenLogReader(file, "no-extension", error);
    ASSERT_NE(reader, nullptr);
    TLogRecord r;
    size_t row = 0;
    for (; reader->Next(r); ++row) {
      ASSERT_LT(row, count);
      const TFrame m = RxModel()->At(row).Frame();
      EXPECT_EQ(r.Frame.ID, m.ID);
      EXPECT_EQ(r.Frame.DLC, m.DLC);
      EXPECT_EQ(std::memcmp(r.Frame.Data, m.Data, static_cast<size_t>(IsRemote(m) ? 0 : m.DLC)), 0);
    }
    EXPECT_EQ(row, count);
    EXPECT_EQ(reader->Skipped(), 0u);
  }
}

// Only the lines the log shows are exported: a view without received frames
// leaves them out.
TEST_F(LogExport, ExportHonoursTheViewFilterOfTheLog) {
  FormMain->ComboBoxView->setCurrentIndex(2);
  FillLog();
  const QString path = dir.filePath("tx.log");
  ASSERT_TRUE(FormMain->ExportLog(path));
  const QStringList lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].endsWith(" can0 123#0102 T"));
  EXPECT_TRUE(lines[1].endsWith(" can0 0001ABCD#R3 T"));
}

// A cancelled export stops where it is told to; a refused one is reported,
// naming the file, and changes nothing.
TEST_F(LogExport, CancelledExportStopsAndARefusedOneIsReported) {
  FillLog();
  TFrameLogModel big;
  big.BeginConnection(0);
  std::vector<TLogLine> lines(10000, TLogLine::From(TDirection::Rx, Frame(false, false, 1, 1)));
  big.Append(lines);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  size_t told = 0;
  const auto candump = LogFormatForFileName("x.log").Writer();
  EXPECT_FALSE(WriteLog(big, buffer, *candump, [&](size_t written) {
    told = written;
    return false;
  }));
  EXPECT_EQ(told, 4096u);
  EXPECT_TRUE(WriteLog(big, buffer, *LogFormatForFileName("x.csv").Writer(), [](size_t) { return true; }));
  // The log cleared while the export lets events run: what was written
  // stays, and nothing is read past the end.
  QBuffer cleared;
  cleared.open(QIODevice::WriteOnly);
  EXPECT_TRUE(WriteLog(big, cleared, *candump, [&](size_t) {
    big.Clear();
    return true;
  }));
  EXPECT_EQ(cleared.data().count('\n'), 4096);

  // A folder where the file should go, and a folder that does not exist.
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.log"));
  for (const QString &path : {dir.filePath("folder.log"), dir.filePath("missing/x.csv")}) {
    QString text;
    ModalDriver d;
    d.Then(PressMessageButton(QMessageBox::Cancel, &text));
    EXPECT_FALSE(FormMain->ExportLog(path));
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
  }
  EXPECT_TRUE(QFileInfo(dir.filePath("folder.log")).isDir());
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

} // namespace
