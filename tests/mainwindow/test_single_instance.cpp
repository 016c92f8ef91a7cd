// SPDX-License-Identifier: GPL-3.0-or-later
// One program per user: files handed from a second start to the running
// one, a socket left by a program that has gone taken over, one that a
// program answers at left to it. (The real programs: the end-to-end test.)

#include "GuiHelpers.h"
#include "database/Database.h"
#include "mainwindow/SingleInstance.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <future>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

TEST(SingleInstance, FilesAreHandedToTheRunningProgram) {
  QTemporaryDir dir;
  const QString path = dir.filePath("molvar.socket");
  EXPECT_FALSE(HandOverToRunning(path, {"a.log"})); // nobody runs
  // A socket left behind by a program that is gone.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, QFile::encodeName(path).constData());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ::close(fd);
  }
  TInstanceServer running;
  ASSERT_TRUE(running.Listen(path));
  TInstanceServer second;
  EXPECT_FALSE(second.Listen(path)); // the running one answers there
  QSignalSpy handed(&running, &TInstanceServer::Handed);
  auto give = std::async(std::launch::async, [&] {
    return HandOverToRunning(path, {dir.filePath("trip.blf"), "relative.dbc"});
  });
  ASSERT_TRUE(WaitUntil([&] { return give.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(give.get());
  ASSERT_EQ(handed.size(), 1);
  const QStringList files = handed[0][0].toStringList();
  EXPECT_EQ(files, (QStringList{dir.filePath("trip.blf"), QDir::current().absoluteFilePath("relative.dbc")}));
  // Nothing to hand over: the window is asked to show itself.
  auto nothing = std::async(std::launch::async, [&] { return HandOverToRunning(path, {}); });
  ASSERT_TRUE(WaitUntil([&] { return nothing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(nothing.get());
  ASSERT_EQ(handed.size(), 2);
  EXPECT_TRUE(handed[1][0].toStringList().isEmpty());
}

} // namespace

#include "tracewindow/TraceWindow.h"
#include "mainwindow/UnitMain.h"

namespace {

class OpenFiles : public GuiTest {};

// A file named on the command line or handed over, by its kind.
TEST_F(OpenFiles, ASetUpADatabaseAndALogEachByItsKind) {
  QTemporaryDir dir;
  const QString vni = dir.filePath("bench.vni"), dbc = dir.filePath("car.dbc"), log = dir.filePath("drive.log");
  WriteFile(vni, "[Messages]\r\nn=1\r\n0=Std\t  123\t11\r\n");
  WriteFile(dbc, "BO_ 291 Car: 1 X\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" X\n");
  WriteFile(log, "(1.000000) can0 123#11\n");
  FormMain->OpenFile(vni);
  EXPECT_EQ(TxLines(), QStringList{"Std\t  123\t11"});
  FormMain->OpenFile(dbc);
  ASSERT_TRUE(WaitUntil([] { return FormMain->Database() != nullptr; }));
  EXPECT_NE(FormMain->Database()->Find(0x123, false), nullptr);
  FormMain->OpenFile(log);
  ASSERT_EQ(FormMain->findChildren<TFormTrace *>().size(), 1);
}

} // namespace
