// SPDX-License-Identifier: GPL-3.0-or-later
// The INI-file object: lookups, writes in place, integer rules, tolerance of
// files written elsewhere, and safe saving.

#include "GuiHelpers.h"
#include "files/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

// Each test gets a fresh temporary folder. Read returns "<missing>" for a file that cannot be
// opened, so a missing file fails the comparison.
class Ini : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString Path(const char *name = "test.ini") const { return dir.filePath(name); }
  void Write(const QByteArray &bytes, const char *name = "test.ini") {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray Read(const char *name = "test.ini") const {
    QFile f(Path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
};

TEST_F(Ini, CreatingTheObjectTouchesNothingAndTheFirstWriteCreatesTheFile) {
  {
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("Main", "n", 7), 7);
    EXPECT_EQ(ini.ReadString("Main", "x", "dflt"), "dflt");
  }
  // Reads alone never create the file.
  EXPECT_FALSE(QFileInfo::exists(Path()));
  {
    TIniFile ini(Path());
    ini.WriteInteger("Main", "State", 2);
    ini.WriteInteger("Main", "Vertical", -5);
    ini.WriteString("Messages", "0", "Std\t  123\t11");
  }
  // The file is written when the object goes out of scope, with no UpdateFile call. Lines end in
  // CR LF, sections appear in the order first written, and keys follow each other within their
  // section.
  EXPECT_EQ(Read(), "[Main]\r\nState=2\r\nVertical=-5\r\n[Messages]\r\n0=Std\t  123\t11\r\n");
}

TEST_F(Ini, WritesInPlaceKeepEveryOtherLine) {
  const QByteArray original = "; a comment\r\n[Other]\r\nkey = value kept\r\n\r\n[main]\r\nLEFTPOS=1\r\n"
                              "Foreign=yes\r\n\r\n[Tail]\r\nx=1\r\n";
  Write(original);
  {
    TIniFile ini(Path());
    ini.WriteInteger("Main", "LeftPos", 42);
    ini.WriteInteger("Main", "TopPos", 7);
    ini.WriteInteger("New", "A", 1);
  }
  // LEFTPOS is rewritten in place with the writer's spelling "LeftPos". TopPos goes after the
  // section's last key, before the blank line. The new section is appended at the end.
  EXPECT_EQ(Read(), "; a comment\r\n[Other]\r\nkey = value kept\r\n\r\n[main]\r\nLeftPos=42\r\n"
                    "Foreign=yes\r\nTopPos=7\r\n\r\n[Tail]\r\nx=1\r\n[New]\r\nA=1\r\n");
}

TEST_F(Ini, LookupIgnoresCaseAndTakesTheFirstOccurrence) {
  Write("[DevConfig]\r\nspeed=3\r\nSPEED=4\r\n[devconfig]\r\nTermination=0\r\n");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadInteger("DEVCONFIG", "Speed", 0), 3);
  // Only the first matching section is searched, whatever its case. Termination is in the second,
  // so the default 1 is returned.
  EXPECT_EQ(ini.ReadInteger("DevConfig", "Termination", 1), 1); // second section is not read
}

// A value written twice, a section written that the file holds twice, and
// every section of a name erased; a file of many repeated keys and sections
// comes back byte for byte but for what was written.
TEST_F(Ini, RewritesRepeatedNamesAndLargeFilesKeepEverythingElse) {
  Write("[A]\nk=1\n[B]\nx=1\n[a]\nk=2\n[B]\ny=2\n");
  {
    TIniFile ini(Path());
    ini.WriteInteger("A", "k", 5);
    ini.WriteInteger("A", "k", 6);
    ini.WriteInteger("A", "j", 7);
    // This removes every section named B, whatever the case. That is why HasSection is false and
    // "z" goes into a new section at the end.
    ini.EraseSection("b");
    EXPECT_FALSE(ini.HasSection("B"));
    ini.WriteInteger("B", "z", 8);
    EXPECT_EQ(ini.ReadInteger("A", "k", 0), 6);
  }
  // Only the first [A] changes. k is overwritten in place twice, and j is added with CR LF. The
  // lines left untouched keep their LF endings.
  EXPECT_EQ(Read(), "[A]\nk=6\r\nj=7\r\n[a]\nk=2\n[B]\r\nz=8\r\n");
  QByteArray big;
  // 100000 sections cycle through S0 to S6, and each holds k twice.
  for (int i = 0; i < 100000; ++i)
    big += "[S" + QByteArray::number(i % 7) + "]\r\nk=" + QByteArray::number(i) + "\r\nk=x\r\n";
  Write(big);
  {
    TIniFile ini(Path());
    // The first [S6] comes at i=6, so the first k in it is 6.
    EXPECT_EQ(ini.ReadInteger("s6", "K", -1), 6);
    ini.WriteInteger("S3", "k", 33);
  }
  const qsizetype at = big.indexOf("[S3]\r\nk=3\r\n");
  // The first [S3] holds "k=3". 11 is the length of "[S3]\r\nk=3\r\n", so everything outside that
  // section must match byte for byte.
  EXPECT_EQ(Read(), big.left(at) + "[S3]\r\nk=33\r\n" + big.mid(at + 11));
}

TEST_F(Ini, IntegerReadingRules) {
  Write("[S]\r\na=-1\r\nb=0x7FF\r\nc=$7ff\r\nd=abc\r\ne=\r\nf=2147483647\r\ng=2147483648\r\n"
        "h=-2147483648\r\ni=-2147483649\r\nj=$FFFFFFFF\r\nk=0x100000000\r\nl=+12\r\nm=12abc\r\nn= 300 \r\n");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadInteger("S", "a", 9), -1);
  // Both 0x and $ mark hex, and hex digits may be in either case.
  EXPECT_EQ(ini.ReadInteger("S", "b", 9), 0x7FF);
  EXPECT_EQ(ini.ReadInteger("S", "c", 9), 0x7FF);
  // Text, an empty value and trailing letters ("m=12abc") all give the default.
  EXPECT_EQ(ini.ReadInteger("S", "d", 9), 9);
  EXPECT_EQ(ini.ReadInteger("S", "e", 9), 9);
  EXPECT_EQ(ini.ReadInteger("S", "f", 9), 2147483647);
  // A decimal value must fit in a signed 32-bit integer. 2147483648 and -2147483649 are outside
  // that range, so they give the default.
  EXPECT_EQ(ini.ReadInteger("S", "g", 9), 9);
  EXPECT_EQ(ini.ReadInteger("S", "h", 9), -2147483647 - 1);
  EXPECT_EQ(ini.ReadInteger("S", "i", 9), 9);
  // A hex value of up to 32 bits is taken as its bit pattern: $FFFFFFFF gives -1. 0x100000000
  // needs 33 bits, so it gives the default.
  EXPECT_EQ(ini.ReadInteger("S", "j", 9), -1);
  EXPECT_EQ(ini.ReadInteger("S", "k", 9), 9);
  EXPECT_EQ(ini.ReadInteger("S", "l", 9), 12);
  EXPECT_EQ(ini.ReadInteger("S", "m", 9), 9);
  // Surrounding spaces are trimmed, and a leading "+" is accepted.
  EXPECT_EQ(ini.ReadInteger("S", "n", 9), 300);
  EXPECT_EQ(ini.ReadInteger("S", "missing", 9), 9);
  EXPECT_EQ(ini.ReadString("S", "e", "dflt"), ""); // present but empty is not missing
}

TEST_F(Ini, ReadsLfFilesByteOrderMarksAndBlanksButKeepsInnerTabs) {
  Write("\xEF\xBB\xBF[Messages]\n  n = 2\n0 =Std\t  123\t11 \n 1\t= Ext\t00005\n");
  {
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("Messages", "n", 0), 2);
    // Blanks around the key and the value are trimmed, but the tab and spaces inside the value are
    // kept.
    EXPECT_EQ(ini.ReadString("Messages", "0", ""), "Std\t  123\t11");
    EXPECT_EQ(ini.ReadString("Messages", "1", ""), "Ext\t00005");
    ini.WriteInteger("Messages", "n", 3);
  }
  // The line written ends in CR LF; the mark and every other line stay as
  // they were, line ends included.
  EXPECT_EQ(Read(), "\xEF\xBB\xBF[Messages]\nn=3\r\n0 =Std\t  123\t11 \n 1\t= Ext\t00005\n");
}

TEST_F(Ini, MixedLineEndsStayAndALastLineWithoutOneGetsOneWhenLinesFollow) {
  Write("[A]\nx=1\r\ny=2\n[B]\nz=3");
  {
    TIniFile ini(Path());
    ini.WriteInteger("A", "y", 5);
    ini.WriteInteger("C", "w", 6);
  }
  // "z=3" had no line end, and [C] now follows it, so it gains CR LF.
  EXPECT_EQ(Read(), "[A]\nx=1\r\ny=5\r\n[B]\nz=3\r\n[C]\r\nw=6\r\n");
  Write("[A]\nx=1");
  {
    TIniFile ini(Path());
    ini.WriteInteger("A", "x", 2);
  }
  // Here the rewritten line is the last one, and it still ends in CR LF.
  EXPECT_EQ(Read(), "[A]\nx=2\r\n");
}

TEST_F(Ini, ValuesCannotBreakTheLineStructure) {
  {
    TIniFile ini(Path());
    // The written value holds CR LF. Reading the file back must not find a section named
    // [Injected].
    ini.WriteString("S", "k", "one\r\n[Injected]\r\nx=1");
  }
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("Injected", "x", "none"), "none");
}

TEST_F(Ini, ReadOnlyTargetReportsTheFileAndStaysAsItWas) {
  Write("[Main]\r\nn=1\r\n");
  QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  TIniFile ini(Path());
  ini.WriteInteger("Main", "n", 2);
  try {
    // The failure is only seen when saving. The message must name the path, and the file must keep
    // its old contents.
    ini.UpdateFile();
    FAIL() << "no error for a read-only file";
  } catch (const EIniFileError &e) {
    EXPECT_NE(std::string(e.what()).find(Path().toStdString()), std::string::npos) << e.what();
  }
  EXPECT_EQ(Read(), "[Main]\r\nn=1\r\n");
  QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(Ini, FolderInPlaceOfTheFileReadsDefaultsAndRefusesToWrite) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
  TIniFile ini(Path("folder.ini"));
  EXPECT_EQ(ini.ReadInteger("Main", "n", 5), 5);
  ini.WriteInteger("Main", "n", 1);
  EXPECT_THROW(ini.UpdateFile(), EIniFileError);
  EXPECT_TRUE(QFileInfo(Path("folder.ini")).isDir());
}

TEST_F(Ini, DeviceInPlaceOfTheFileIsNeverReplaced) {
  // Saving goes through a temporary file renamed over the target; a device
  // node must never be renamed over, whoever runs the program.
  TIniFile ini("/dev/null");
  ini.WriteInteger("Main", "n", 1);
  EXPECT_THROW(ini.UpdateFile(), EIniFileError);
  EXPECT_FALSE(QFileInfo("/dev/null").isFile());
}

TEST_F(Ini, FullDiskReportsTheFileAndLeavesThePreviousOneIntact) {
  // A tiny file system of our own, in a mount namespace of this process.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "cannot make a private mount namespace here: " << strerror(errno);
  const QByteArray mountPoint = QFile::encodeName(dir.filePath("small"));
  ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(mountPoint)));
  if (mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
  const QString path = QString::fromLocal8Bit(mountPoint) + "/settings.ini";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Main]\r\nn=1\r\n");
  }
  {
    QFile filler(QString::fromLocal8Bit(mountPoint) + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // Writes 4 KiB blocks until a write or flush falls short, which leaves the 64 KiB file system
    // full.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }
  TIniFile ini(path);
  // 2000 lines of this text cannot fit in the little space that is left.
  for (int i = 0; i < 2000; ++i)
    ini.WriteString("Messages", QString::number(i), "Std\t  123\t11\t22\t33\t44");
  try {
    ini.UpdateFile();
    FAIL() << "no error on a full disk";
  } catch (const EIniFileError &e) {
    EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The previous file is still whole after the failed save.
  EXPECT_EQ(f.readAll(), "[Main]\r\nn=1\r\n");
  umount(mountPoint.constData());
}

TEST_F(Ini, SavingKeepsPermissionsAndWritesOnce) {
  Write("[A]\r\nx=1\r\n");
  QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  {
    TIniFile ini(Path());
    for (int i = 0; i < 10000; ++i)
      ini.WriteString("Messages", QString::number(i), "Std\t  123");
  }
  // The file had been readable by others but not writable by them; after the save, those two bits
  // must be the same.
  EXPECT_EQ(QFile::permissions(Path()) & (QFileDevice::ReadOther | QFileDevice::WriteOther), QFileDevice::ReadOther);
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("Messages", "9999", ""), "Std\t  123");
  EXPECT_EQ(ini.ReadInteger("A", "x", 0), 1);
}

TEST_F(Ini, GarbageAndHugeFilesReadAsDefaultsWithoutHarm) {
  QByteArray garbage(100000, '\0');
  for (int i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<char>((i * 7919) % 251);
  Write(garbage, "garbage.ini");
  TIniFile g(Path("garbage.ini"));
  EXPECT_EQ(g.ReadInteger("Messages", "n", 0), 0);

  QFile big(Path("big.ini"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // The file is one byte over the reading limit.
  ASSERT_TRUE(big.resize(TIniFile::MaxFileSize + 1));
  big.close();
  TIniFile b(Path("big.ini"));
  EXPECT_EQ(b.ReadInteger("Main", "n", 3), 3);
  b.WriteInteger("Main", "n", 1);
  // The file could not be read, so it must not be replaced, even though a write was made.
  EXPECT_THROW(b.UpdateFile(), EIniFileError); // never clobbered
  EXPECT_EQ(QFileInfo(Path("big.ini")).size(), TIniFile::MaxFileSize + 1);
  EXPECT_TRUE(b.ReadError().contains("larger than 64 MiB")) << b.ReadError().toStdString();
  // Unreadable content is not an error; only a size refusal sets ReadError.
  EXPECT_TRUE(g.ReadError().isEmpty());
}

// What is written reads back: a file that would pass the reading limit is
// refused, and the previous one stays.
TEST_F(Ini, AFileTooLargeToReadBackIsNotWritten) {
  Write("[Main]\r\nn=1\r\n");
  TIniFile ini(Path());
  // Two values of half the limit each, plus their keys and line ends, go past the limit.
  const int half = static_cast<int>(TIniFile::MaxFileSize / 2);
  ini.WriteString("Messages", "0", QString(half, 'x'));
  ini.WriteString("Messages", "1", QString(half, 'y'));
  try {
    ini.UpdateFile();
    ADD_FAILURE() << "written";
  } catch (const EIniFileError &e) {
    EXPECT_TRUE(QString(e.what()).contains("larger than 64 MiB")) << e.what();
  }
  EXPECT_EQ(Read(), "[Main]\r\nn=1\r\n");
}

TEST_F(Ini, LongLinesAreKeptWhole) {
  // A single 1 MiB value must be read and rewritten whole.
  QByteArray line(1 << 20, 'A');
  Write("[S]\r\nlong=" + line + "\r\n");
  {
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("S", "long", "").size(), line.size());
    ini.WriteInteger("S", "n", 1);
  }
  EXPECT_EQ(Read(), "[S]\r\nlong=" + line + "\r\nn=1\r\n");
}

} // namespace
