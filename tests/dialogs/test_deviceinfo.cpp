// SPDX-License-Identifier: GPL-3.0-or-later
// The device information dialog.

#include "GuiHelpers.h"
#include "session/Session.h"
#include "dialogs/UnitDeviceInformation.h"
#include "mainwindow/UnitMain.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <cstring>

namespace {

// Fixture for the device information dialog. Its helpers assume the grid has at least three rows,
// with the value in column 1.
class DeviceInfo : public GuiTest {
protected:
  // Reads column 1 of rows 0 to 2. The connected test shows these are the serial number, the
  // revision and the firmware, in that order. An item must exist in each row, so the dialog must
  // have filled the grid before this is called.
  QStringList Values() {
    QStringList v;
    for (int r = 0; r < 3; ++r)
      v << FormDeviceInfo->StringGrid1->item(r, 1)->text();
    return v;
  }
  // Clicks at (5,5) in the grid's viewport. The tests use this to check that a click copies the
  // serial number to the clipboard only when a record is shown.
  void ClickGrid() {
    QTest::mouseClick(FormDeviceInfo->StringGrid1->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  }
};

TEST_F(DeviceInfo, FirmwareAndRevisionTexts) {
  // The high byte prints without a leading zero and the low byte always as two hex digits. For
  // example, 0x0105 gives "V1.05" and 0x000A gives "V0.0A".
  EXPECT_EQ(FirmwareText(0x0105), "V1.05");
  EXPECT_EQ(FirmwareText(0x0210), "V2.10");
  EXPECT_EQ(FirmwareText(0x000A), "V0.0A");
  EXPECT_EQ(FirmwareText(0x1203), "V12.03");
  EXPECT_EQ(FirmwareText(0xFFFF), "VFF.FF");
  // Only revision 0 has a name; 1, 2, 3 and 255 all give "(unknown)".
  EXPECT_EQ(RevisionText(0), "1.0");
  for (int r : {1, 2, 3, 255})
    EXPECT_EQ(RevisionText(static_cast<uint8_t>(r)), "(unknown)");
}

TEST_F(DeviceInfo, DisconnectedShowsNotAvailableAndClicksDoNothing) {
  // The clipboard is seeded so the test can see that a click with no record leaves it unchanged.
  QApplication::clipboard()->setText("before");
  ModalDriver d;
  QStringList shown;
  d.Then([&](QWidget *) {
    shown = Values();
    ClickGrid();
    FormDeviceInfo->BitBtnClose->click();
  });
  // Opens the dialog modally. The driver's step runs while it is open and clicks Close, which is
  // what lets this call return.
  FormMain->mi_DeviceInfoClick();
  EXPECT_EQ(shown, QStringList(3, "(not available)"));
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST_F(DeviceInfo, ConnectedShowsTheRecordAndCopiesTheSerialNumber) {
  sim_add_adapter("ABC123");
  // Revision 0 and firmware 0x0105 are expected to show as "1.0" and "V1.05".
  sim_set_info("ABC123", 0, 0x0105);
  Connect();
  ModalDriver d;
  QStringList shown;
  d.Then([&](QWidget *) {
    shown = Values();
    ClickGrid();
    FormDeviceInfo->BitBtnClose->click();
  });
  FormMain->mi_DeviceInfoClick();
  EXPECT_EQ(shown, (QStringList{"ABC123", "1.0", "V1.05"}));
  EXPECT_EQ(QApplication::clipboard()->text(), "ABC123");
  // Again after disconnecting: nothing carries over.
  FormMain->Disconnect();
  d.Then([&](QWidget *) {
    shown = Values();
    FormDeviceInfo->BitBtnClose->click();
  });
  FormMain->mi_DeviceInfoClick();
  EXPECT_EQ(shown, QStringList(3, "(not available)"));
}

TEST_F(DeviceInfo, EmptySerialNumberAndRecordsWithoutTerminator) {
  sim_add_adapter("A1");
  uint8_t rec[64] = {0x00, 0x02, 0, 3, 0x0A, 0x00};
  sim_set_info_raw("A1", rec);
  Connect();
  QApplication::clipboard()->setText("before");
  // Fills the grid directly, without opening the dialog. Here the serial bytes after the header
  // are all zero, so the serial shown is empty.
  FormDeviceInfo->FillDeviceInfo(FormMain->Session()->AdapterInfo());
  EXPECT_EQ(Values(), (QStringList{"", "(unknown)", "V0.0A"}));
  // With an empty serial number, the mouse-down handler copies nothing.
  FormDeviceInfo->StringGrid1MouseDown();
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  FormMain->Disconnect();

  // Fills bytes 8 to 63, up to the record's end. All 56 characters must be shown, so the serial
  // ends at the record's end when no zero byte is found.
  std::memset(rec + 8, 'S', 56); // no zero byte anywhere after the header
  sim_set_info_raw("A1", rec);
  Connect();
  FormDeviceInfo->FillDeviceInfo(FormMain->Session()->AdapterInfo());
  EXPECT_EQ(Values()[0], QString(56, 'S'));
}

TEST_F(DeviceInfo, RecordWithAnotherCommandWordIsAbsent) {
  sim_add_adapter("A1");
  uint8_t rec[64] = {0x01, 0x02, 0, 0, 0x05, 0x01, 0, 0, 'A', '1'};
  sim_set_info_raw("A1", rec);
  Connect();
  FormDeviceInfo->FillDeviceInfo(FormMain->Session()->AdapterInfo());
  // A record that differs from a valid one in its leading word is shown exactly as if there were
  // no record.
  EXPECT_EQ(Values(), QStringList(3, "(not available)"));
}

} // namespace
