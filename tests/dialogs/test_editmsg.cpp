// SPDX-License-Identifier: GPL-3.0-or-later
// The frame editor: what it shows, what OK stores, the focus advance.

#include "GuiHelpers.h"
#include "dialogs/LimitedEdit.h"
#include "dialogs/UnitEditMsg.h"
#include "mainwindow/UnitMain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <cstring>

namespace {

// Fixture for the frame editor. FormEditMsg is a single dialog reused across every call, so each
// test must see the state that a call leaves behind.
class EditMsg : public GuiTest {
protected:
  // Opens the editor on msg (or empty), lets fn work the controls, then OK.
  bool Run(TFrame &msg, bool isNew, std::function<void()> fn, bool ok = true) {
    // The driver's step runs once the modal editor is open. It works the controls through fn, then
    // clicks OK or Cancel, which ends the modal call below.
    ModalDriver d;
    d.Then([&](QWidget *) {
      fn();
      (ok ? FormEditMsg->BitBtnOk : FormEditMsg->BitBtnCancel)->click();
    });
    // Both calls block until the dialog closes. They return true for OK and false for Cancel, and
    // they place the window at (100,120), which the first test checks.
    return isNew ? FormEditMsg->NewMessage(msg, 100, 120) : FormEditMsg->EditMessage(msg, 100, 120);
  }
  // kind and rtr are only tested for being nonzero, so callers pass values such as 4 and 2. A data
  // frame gets bytes 0x10+i, so byte 1 is 0x11; a remote frame gets all zeros.
  static TFrame Frame(uint8_t kind, uint8_t rtr, uint8_t dlc, uint32_t id) {
    TFrame m{};
    SetExtended(m, kind != 0);
    SetRemote(m, rtr != 0);
    m.DLC = dlc;
    m.ID = id;
    for (int i = 0; i < 8; ++i)
      m.Data[i] = rtr ? 0 : static_cast<uint8_t>(0x10 + i);
    return m;
  }
};

TEST_F(EditMsg, NewWithNothingEnteredIsAnEmptyStandardDataFrame) {
  TFrame m{};
  // Every byte is filled with 0xEE, so the fields the editor sets can be told apart from those it
  // must leave alone.
  std::memset(&m, 0xEE, sizeof m);
  QPoint pos;
  ASSERT_TRUE(Run(m, true, [&] { pos = FormEditMsg->pos(); }));
  EXPECT_EQ(pos, QPoint(100, 120));
  EXPECT_FALSE(IsExtended(m));
  EXPECT_FALSE(IsRemote(m));
  EXPECT_EQ(m.ID, 0u);
  EXPECT_EQ(m.DLC, 0);
  EXPECT_EQ(m.Channel, 0xEE); // what the editor does not own stays untouched
}

TEST_F(EditMsg, IdentifiersWithinTheirKindAreStored) {
  struct Case {
    const char *typed;
    bool extended;
    uint32_t id;
  } cases[] = {{"7FF", false, 0x7FF},         {"007ff", false, 0x7FF},           {"FFFFF", true, 0xFFFFF},
               {"18FEF100", true, 0x18FEF100}, {"18daf110", true, 0x18DAF110}, {"1FFFFFFF7", true, 0x1FFFFFFF}};
  // Each case clicks the kind and then types. "007ff" fits the five-character standard limit and
  // keeps its value. "1FFFFFFF7" has nine characters, so the ninth is refused and 0x1FFFFFFF
  // remains.
  for (const Case &c : cases) {
    TFrame m{};
    ASSERT_TRUE(Run(m, true, [&] {
      // A standard identifier takes 5 characters, an extended one 8.
      QTest::mouseClick(c.extended ? FormEditMsg->RadioExtended : FormEditMsg->RadioStandard, Qt::LeftButton);
      // keyClicks goes through the edit's length limit and validation, unlike setText.
      QTest::keyClicks(FormEditMsg->LabeledEditID, c.typed);
    }));
    EXPECT_EQ(m.ID, c.id) << c.typed;
    EXPECT_EQ(IsExtended(m), c.extended);
  }
  // Pasting with Ctrl+V must reach the same identifier as typing it.
  QGuiApplication::clipboard()->setText("18FEF100");
  TFrame pasted{};
  ASSERT_TRUE(Run(pasted, true, [&] {
    QTest::mouseClick(FormEditMsg->RadioExtended, Qt::LeftButton);
    QTest::keyClick(FormEditMsg->LabeledEditID, Qt::Key_V, Qt::ControlModifier);
  }));
  EXPECT_EQ(pasted.ID, 0x18FEF100u);
}

// Masking would send an identifier nobody typed: OK is refused with the
// range, the editor stays open, and Cancel then leaves the record alone.
TEST_F(EditMsg, AnIdentifierBeyondItsKindIsRefusedWithItsRange) {
  // Each typed value is too large for its kind. For example, 0x3000 and 0x800 both exceed 0x7FF,
  // and 0x20000000 exceeds 0x1FFFFFFF.
  struct Case {
    const char *typed;
    bool extended;
    const char *range;
  } cases[] = {{"3000", false, "000-7FF"}, {"8C811", false, "000-7FF"}, {"800", false, "000-7FF"},
               {"FFFFFFFF", true, "00000000-1FFFFFFF"}, {"20000000", true, "00000000-1FFFFFFF"}};
  for (const Case &c : cases) {
    TFrame m{};
    std::memset(&m, 0xEE, sizeof m);
    QString told;
    bool stillOpen = false;
    ModalDriver d;
    d.Then([&](QWidget *) {
       QTest::mouseClick(c.extended ? FormEditMsg->RadioExtended : FormEditMsg->RadioStandard, Qt::LeftButton);
       QTest::keyClicks(FormEditMsg->LabeledEditID, c.typed);
       // The click is queued so that it, and the refusal box it opens, happen after this step
       // returns. The driver's next step then receives that box.
       QMetaObject::invokeMethod(FormEditMsg->BitBtnOk, &QPushButton::click, Qt::QueuedConnection);
     }).Then([&](QWidget *box) {
      // Records the box's text and presses Ok. The visibility check is deferred until after the
      // box has closed, when the editor must still be open.
      PressMessageButton(QMessageBox::Ok, &told)(box);
      QTimer::singleShot(0, FormEditMsg, [&] {
        stillOpen = FormEditMsg->isVisible();
        FormEditMsg->BitBtnCancel->click();
      });
    });
    // The editor ends through Cancel, so NewMessage returns false.
    EXPECT_FALSE(FormEditMsg->NewMessage(m, 100, 120)) << c.typed;
    EXPECT_TRUE(stillOpen) << c.typed;
    EXPECT_TRUE(told.contains(c.range)) << told.toStdString();
    EXPECT_TRUE(told.contains(c.typed, Qt::CaseInsensitive)) << told.toStdString();
    // The ID still holds its 0xEE fill bytes, so the refused OK stored nothing.
    EXPECT_EQ(m.ID, 0xEEEEEEEEu);
  }
  // Corrected after the refusal, the identifier is stored as typed.
  TFrame m{};
  ModalDriver d;
  d.Then([&](QWidget *) {
     // A new frame starts as standard, so "3000" is refused. Removing the last character leaves
     // "300", which is 0x300 and fits.
     QTest::keyClicks(FormEditMsg->LabeledEditID, "3000");
     QMetaObject::invokeMethod(FormEditMsg->BitBtnOk, &QPushButton::click, Qt::QueuedConnection);
   }).Then([&](QWidget *box) {
    PressMessageButton(QMessageBox::Ok)(box);
    QTimer::singleShot(0, FormEditMsg, [&] {
      QTest::keyClick(FormEditMsg->LabeledEditID, Qt::Key_End);
      QTest::keyClick(FormEditMsg->LabeledEditID, Qt::Key_Backspace);
      FormEditMsg->BitBtnOk->click();
    });
  });
  ASSERT_TRUE(FormEditMsg->NewMessage(m, 100, 120));
  EXPECT_EQ(m.ID, 0x300u);
}

TEST_F(EditMsg, EditingShowsTheRecordAndKeepsLongIdentifiersWhole) {
  // A standard data frame with ID 0x7F and DLC 2.
  TFrame m = Frame(0, 0, 2, 0x7F);
  QString shown;
  QString spin;
  ASSERT_TRUE(Run(m, false, [&] {
    shown = FormEditMsg->LabeledEditID->text();
    spin = QString::number(FormEditMsg->SpinEdit1->value());
    EXPECT_EQ(FormEditMsg->TabbedNotebook1->currentIndex(), 0);
    // Only the first DLC data edits are filled. Edit 1 shows 0x11 from Frame(), and edit 2 is
    // empty.
    EXPECT_EQ(FormEditMsg->DataEdits[1]->text(), "11");
    EXPECT_EQ(FormEditMsg->DataEdits[2]->text(), "");
  }));
  // A standard identifier is shown as three hex digits, padded with zeros.
  EXPECT_EQ(shown, "07F");
  EXPECT_EQ(spin, "2");
  // 0x1ABCDEF0 already fits in 29 bits, so the mask leaves it unchanged. It must show and store
  // all eight digits.
  TFrame big = Frame(4, 0, 0, 0x1ABCDEF0 & 0x1FFFFFFF);
  ASSERT_TRUE(Run(big, false, [&] { shown = FormEditMsg->LabeledEditID->text(); }));
  EXPECT_EQ(shown, "1ABCDEF0");
  EXPECT_EQ(big.ID, 0x1ABCDEF0u);
}

TEST_F(EditMsg, SwitchingToStandardKeepsAFittingIdentifier) {
  TFrame m = Frame(4, 0, 0, 0x345);
  // setChecked changes the kind without a click. Because 0x345 is no larger than 0x7FF, the
  // identifier is kept.
  ASSERT_TRUE(Run(m, false, [] { FormEditMsg->RadioStandard->setChecked(true); }));
  EXPECT_FALSE(IsExtended(m));
  EXPECT_EQ(m.ID, 0x345u);
}

TEST_F(EditMsg, DataLengthEndsAtTheFirstEmptyEditAndTextIsHex) {
  TFrame m{};
  ASSERT_TRUE(Run(m, true, [] {
    FormEditMsg->DataEdits[0]->setText("11");
    FormEditMsg->DataEdits[2]->setText("33");
  }));
  // DLC counts the filled edits up to the first empty one. Edit 1 is empty, so edit 2's "33" is
  // ignored and DLC is 1.
  EXPECT_EQ(m.DLC, 1);
  EXPECT_EQ(m.Data[0], 0x11);
  ASSERT_TRUE(Run(m, true, [] {
    // "a" reads as 0x0A. "G" is not hex but still counts, stored as 0x00. The expected 0x10 and
    // 0x01 show that a space takes the place of a zero digit.
    FormEditMsg->DataEdits[0]->setText("a");
    FormEditMsg->DataEdits[1]->setText("G");
    FormEditMsg->DataEdits[2]->setText("1 ");
    FormEditMsg->DataEdits[3]->setText(" 1");
  }));
  EXPECT_EQ(m.DLC, 4);
  EXPECT_EQ(m.Data[0], 0x0A);
  EXPECT_EQ(m.Data[1], 0x00);
  EXPECT_EQ(m.Data[2], 0x10);
  EXPECT_EQ(m.Data[3], 0x01);
}

TEST_F(EditMsg, RemotePageMakesARemoteRequest) {
  TFrame m{};
  ASSERT_TRUE(Run(m, true, [] {
    FormEditMsg->DataEdits[0]->setText("55");
    // Page 1 makes a remote request. The data edits are ignored there, and the spin box gives the
    // DLC.
    FormEditMsg->TabbedNotebook1->setCurrentIndex(1);
    FormEditMsg->SpinEdit1->setValue(3);
  }));
  EXPECT_TRUE(IsRemote(m));
  EXPECT_EQ(m.DLC, 3);
  for (uint8_t b : m.Data)
    EXPECT_EQ(b, 0);
}

TEST_F(EditMsg, RemoteRequestOpensOnItsPageAndTurnsIntoZeroDataOnTheDataPage) {
  // rtr is nonzero, so Frame() leaves all data bytes at zero.
  TFrame m = Frame(0, 2, 3, 0x10);
  int page = -1, spin = -1;
  ASSERT_TRUE(Run(m, false, [&] {
    page = FormEditMsg->TabbedNotebook1->currentIndex();
    spin = FormEditMsg->SpinEdit1->value();
    FormEditMsg->TabbedNotebook1->setCurrentIndex(0);
    // On the data page, the first DLC edits show "00", the remote frame's zeroed bytes.
    EXPECT_EQ(FormEditMsg->DataEdits[2]->text(), "00");
  }));
  EXPECT_EQ(page, 1);
  EXPECT_EQ(spin, 3);
  EXPECT_FALSE(IsRemote(m));
  EXPECT_EQ(m.DLC, 3);
}

// The editor is one dialog for every call: a new frame after an extended
// remote request starts afresh.
TEST_F(EditMsg, NewAfterEditingAnExtendedRemoteRequestIsAStandardDataFrame) {
  // An extended remote request is edited first. This shows that a later NewMessage resets the kind
  // and the page rather than keeping them.
  TFrame edited = Frame(4, 2, 3, 0x12345);
  bool extendedShown = false;
  ASSERT_TRUE(Run(edited, false, [&] { extendedShown = FormEditMsg->RadioExtended->isChecked(); }));
  EXPECT_TRUE(extendedShown);
  EXPECT_TRUE(IsExtended(edited));
  EXPECT_TRUE(IsRemote(edited));
  TFrame m{};
  int page = -1;
  bool standardShown = false;
  ASSERT_TRUE(Run(m, true, [&] {
    page = FormEditMsg->TabbedNotebook1->currentIndex();
    standardShown = FormEditMsg->RadioStandard->isChecked();
    QTest::keyClicks(FormEditMsg->DataEdits[0], "7");
  }));
  EXPECT_EQ(page, 0);
  EXPECT_TRUE(standardShown);
  EXPECT_FALSE(IsExtended(m));
  EXPECT_FALSE(IsRemote(m));
  EXPECT_EQ(m.DLC, 1);
  EXPECT_EQ(m.Data[0], 0x07);
}

TEST_F(EditMsg, CancelLeavesTheRecordUntouched) {
  TFrame m = Frame(4, 0, 5, 0x1234);
  const TFrame before = m;
  // Every control is changed and then Cancel is clicked (ok=false).
  EXPECT_FALSE(Run(
      m, false,
      [] {
        FormEditMsg->RadioStandard->setChecked(true);
        FormEditMsg->LabeledEditID->setText("1");
        FormEditMsg->DataEdits[0]->clear();
        FormEditMsg->TabbedNotebook1->setCurrentIndex(1);
        FormEditMsg->SpinEdit1->setValue(8);
      },
      false));
  // memcmp compares the whole struct, byte for byte.
  EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
}

TEST_F(EditMsg, TwoDigitsMoveTheFocusOnOverFullEditsToOk) {
  TFrame m{};
  QWidget *afterFirst = nullptr, *afterRelease = nullptr;
  ASSERT_TRUE(Run(m, true, [&] {
    FormEditMsg->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(FormEditMsg));
    // Edits 1 to 7 are already full, so once edit 0 takes its second digit, focus skips every full
    // edit and lands on OK.
    for (int k = 1; k < 8; ++k)
      FormEditMsg->DataEdits[k]->setText("AB");
    FormEditMsg->DataEdits[0]->setFocus();
    QTest::keyClick(FormEditMsg->DataEdits[0], Qt::Key_1);
    QTest::keyClick(FormEditMsg->DataEdits[0], Qt::Key_2);
    afterFirst = FormEditMsg->focusWidget();
    FormEditMsg->DataEdits[3]->setFocus();
    // A key released in a full edit also moves focus on. Shift produces no text, so the edit's
    // contents stay the same.
    QTest::keyClick(FormEditMsg->DataEdits[3], Qt::Key_Shift); // any key release
    afterRelease = FormEditMsg->focusWidget();
  }));
  EXPECT_EQ(afterFirst, FormEditMsg->BitBtnOk);
  EXPECT_EQ(afterRelease, FormEditMsg->BitBtnOk);
  // All eight edits hold two digits each, so DLC is 8.
  EXPECT_EQ(m.DLC, 8);
  EXPECT_EQ(m.Data[0], 0x12);
}

TEST_F(EditMsg, IdentifierEditTakesEightTypedCharactersButShortensLongText) {
  TFrame m = Frame(4, 0, 0, 0x1234567);
  // 0x12345678 fits in 29 bits and fills the eight-character limit.
  m.ID = 0x12345678; // eight digits: the extended limit
  QString after;
  ASSERT_TRUE(Run(m, false, [&] {
    QLineEdit *e = FormEditMsg->LabeledEditID;
    e->setFocus();
    e->end(false);
    // A ninth character is refused by the limit, so Backspace then removes the "8", leaving
    // "1234567".
    QTest::keyClick(e, Qt::Key_9); // longer than the limit: refused
    QTest::keyClick(e, Qt::Key_Backspace);
    after = e->text();
  }));
  EXPECT_EQ(after, "1234567");
  EXPECT_EQ(m.ID, 0x1234567u);
}

} // namespace

namespace {

TEST_F(EditMsg, CycleTimeIsShownEditedAndKeptInRange) {
  TFrame m{};
  int cycle = 0;
  ModalDriver d;
  d.Then([&](QWidget *) {
    // The cycle field is shown because a cycle pointer is passed. A new frame starts at 0.
    EXPECT_TRUE(FormEditMsg->SpinEditCycle->isVisible());
    EXPECT_EQ(FormEditMsg->SpinEditCycle->value(), 0);
    // Selecting everything first makes the typed text replace the current value rather than add to
    // it.
    FormEditMsg->SpinEditCycle->selectAll();
    QTest::keyClicks(FormEditMsg->SpinEditCycle, "250");
    FormEditMsg->BitBtnOk->click();
  });
  ASSERT_TRUE(FormEditMsg->NewMessage(m, 100, 120, &cycle));
  EXPECT_EQ(cycle, 250);

  // Editing shows the entry's cycle; a value beyond the range is not taken.
  d.Then([&](QWidget *) {
    EXPECT_EQ(FormEditMsg->SpinEditCycle->value(), 250);
    EXPECT_EQ(FormEditMsg->SpinEditCycle->maximum(), 60000);
    FormEditMsg->SpinEditCycle->selectAll();
    // 70000 is above the maximum of 60000. Only the range of the result is checked, not which
    // value is kept.
    QTest::keyClicks(FormEditMsg->SpinEditCycle, "70000");
    FormEditMsg->BitBtnOk->click();
  });
  ASSERT_TRUE(FormEditMsg->EditMessage(m, 100, 120, &cycle));
  EXPECT_GE(cycle, 0);
  EXPECT_LE(cycle, 60000);

  // Cancel keeps the cycle; without one to edit, the field is not shown.
  cycle = 40;
  d.Then([&](QWidget *) {
    FormEditMsg->SpinEditCycle->setValue(1000);
    FormEditMsg->BitBtnCancel->click();
  });
  EXPECT_FALSE(FormEditMsg->EditMessage(m, 100, 120, &cycle));
  EXPECT_EQ(cycle, 40);
  d.Then([&](QWidget *) {
    EXPECT_FALSE(FormEditMsg->SpinEditCycle->isVisible());
    FormEditMsg->BitBtnOk->click();
  });
  // With no cycle pointer, the field is hidden and OK still succeeds.
  EXPECT_TRUE(FormEditMsg->EditMessage(m, 100, 120));
}

} // namespace
