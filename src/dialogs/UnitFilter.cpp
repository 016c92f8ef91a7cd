// SPDX-License-Identifier: GPL-3.0-or-later
// The filter dialog and its row-wrapping tab strip.
#include "UnitFilter.h"

#include "dialogs/DialogButtons.h"
#include "dialogs/LimitedEdit.h"
#include "frame/FrameText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

TFormFilter *FormFilter = nullptr;

// The list closes before the combo box commits the item chosen in it, so
// the signal waits until the event that closed the list has been handled.
void TCloseUpComboBox::hidePopup() {
  QComboBox::hidePopup();
  QMetaObject::invokeMethod(this, &TCloseUpComboBox::closedUp, Qt::QueuedConnection);
}

// Builds one checkable button per tab, laid out row by row, with no autoDefault so Enter stays
// with the dialog's OK. The rows are the tab count divided by perRow, rounded up: 14 tabs at 7 per
// row give 2 rows, so the page starts at 2 * 24 = 48 pixels. The page's height of 10 only holds
// until the owner sets its geometry.
TTabControl::TTabControl(int tabs, int perRow, int tabWidth, QWidget *parent) : QWidget(parent) {
  FGroup = new QButtonGroup(this);
  FGroup->setExclusive(true);
  const int tabHeight = 24;
  const int rows = (tabs + perRow - 1) / perRow;
  for (int i = 0; i < tabs; ++i) {
    auto *b = new QPushButton(QString("%1.").arg(i + 1), this);
    b->setObjectName(QString("Tab%1").arg(i + 1));
    b->setCheckable(true);
    b->setAutoDefault(false);
    b->installEventFilter(this);
    b->setGeometry((i % perRow) * tabWidth, (i / perRow) * tabHeight, tabWidth, tabHeight);
    FGroup->addButton(b, i);
  }
  // Checking tab 0 here emits no idClicked, so changed is not sent for the starting tab, which
  // matches FIndex's start value of 0.
  FGroup->button(0)->setChecked(true);
  UpdateFocusStop();
  FPage = new QWidget(this);
  FPage->setObjectName("TabPage");
  FPage->setGeometry(0, rows * tabHeight, perRow * tabWidth, 10);
  // Clicking the tab that is already selected does nothing. A real change records the index first,
  // so handlers of changed read the new TabIndex().
  connect(FGroup, &QButtonGroup::idClicked, this, [this](int id) {
    if (id == FIndex)
      return;
    FIndex = id;
    UpdateFocusStop();
    emit changed();
  });
}

// The tab strip is one stop of the focus chain: the selected tab.
void TTabControl::UpdateFocusStop() {
  // The window's own focus widget: hasFocus() is false while the window is
  // not the active one yet, and the focus would stay on the old tab.
  const bool hadFocus = FocusTab() && window()->focusWidget() == FocusTab();
  // Only the selected tab keeps TabFocus, so Tab and Backtab pass over the strip in one stop.
  // hadFocus is taken before this loop because FocusTab() finds whichever tab still has focus
  // policy, which is the old tab.
  for (QAbstractButton *b : FGroup->buttons())
    b->setFocusPolicy(FGroup->id(b) == FIndex ? Qt::TabFocus : Qt::NoFocus);
  // Moves the focus from the old tab to the new one, so an arrow key keeps the focus on the strip.
  if (hadFocus)
    FocusTab()->setFocus();
}

QAbstractButton *TTabControl::FocusTab() const {
  for (QAbstractButton *b : FGroup->buttons())
    if (b->focusPolicy() != Qt::NoFocus)
      return b;
  return nullptr;
}

// Arrow keys move between the tabs, as in a tab bar.
bool TTabControl::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Left and Up step back, Right and Down step forward. From tab index 6, Right gives 7, the
    // first tab of the second row.
    const int step = (key == Qt::Key_Left || key == Qt::Key_Up) ? -1 : (key == Qt::Key_Right || key == Qt::Key_Down) ? 1 : 0;
    const int next = FIndex + step;
    // Keys at either end, and all other keys, fall through to the default handling. A move goes
    // through click() so that idClicked, focus update and changed all happen as for a mouse click,
    // and the key is consumed.
    if (step != 0 && next >= 0 && next < FGroup->buttons().size()) {
      FGroup->button(next)->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QPushButton *TTabControl::Tab(int index) const { return qobject_cast<QPushButton *>(FGroup->button(index)); }

void TTabControl::SetTabIndexQuietly(int index) {
  // An index with no button is ignored. setChecked does not emit idClicked, so changed is never
  // sent from here.
  if (QAbstractButton *b = FGroup->button(index)) {
    b->setChecked(true);
    FIndex = index;
    UpdateFocusStop();
  }
}

TFormFilter::TFormFilter(QWidget *parent) : QDialog(parent) {
  setObjectName("FormFilter");
  setWindowTitle("Filter Settings");
  // Asks for a title bar only, with no other window buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  const int margin = 8;
  Label1 = new QLabel("Filter Bank", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(margin, 6, 200, 18);

  // Fourteen tabs of 28 pixels: seven to a row, two rows.
  TabControl1 = new TTabControl(FilterBankCount, 7, 28, this);
  TabControl1->setObjectName("TabControl1");
  // The page hosts the bank controls; it sits below the two 24-pixel tab rows.
  QWidget *page = TabControl1->Page();
  page->setGeometry(0, 48, 330, 150);
  TabControl1->setGeometry(margin, 26, 330, 198);

  CheckBoxActive = new QCheckBox("Active", page);
  CheckBoxActive->setObjectName("CheckBoxActive");
  CheckBoxActive->setGeometry(8, 8, 150, 22);
  ComboBoxIDType = new QComboBox(page);
  ComboBoxIDType->setObjectName("ComboBoxIDType");
  ComboBoxIDType->addItems({"Standard", "Extended"});
  ComboBoxIDType->setGeometry(8, 38, 150, 26);
  ComboBoxMode = new TCloseUpComboBox(page);
  ComboBoxMode->setObjectName("ComboBoxMode");
  ComboBoxMode->addItems({"ID and ID mask", "two IDs (list if IDs)"});
  ComboBoxMode->setGeometry(168, 38, 154, 26);
  LabelEdit1 = new QLabel(page);
  LabelEdit1->setObjectName("LabelEdit1");
  LabeledEdit1 = LabeledEdit(page, 5, "LabeledEdit1", LabelEdit1, {8, 74, 150, 18}, {8, 94, 150, 24});
  LabelEdit2 = new QLabel(page);
  LabelEdit2->setObjectName("LabelEdit2");
  LabeledEdit2 = LabeledEdit(page, 5, "LabeledEdit2", LabelEdit2, {168, 74, 154, 18}, {168, 94, 154, 24});

  BitBtnDefault = new QPushButton("Set to Default", this);
  BitBtnDefault->setObjectName("BitBtnDefault");
  BitBtnDefault->setAutoDefault(false);
  BitBtnDefault->setGeometry(margin, 232, 110, 30);
  AddOkCancel(this, BitBtnOk, {128, 232, 100, 30}, BitBtnCancel, {238, 232, 100, 30});

  // The tab order runs through the buttons, then through every tab, then through the page
  // controls. Because only the selected tab accepts focus, the fourteen-tab chain costs one stop.
  setTabOrder(BitBtnDefault, BitBtnOk);
  setTabOrder(BitBtnOk, BitBtnCancel);
  // After Cancel the tab strip, which the focus enters on its selected tab.
  setTabOrder(BitBtnCancel, TabControl1->Tab(0));
  for (int i = 1; i < FilterBankCount; ++i)
    setTabOrder(TabControl1->Tab(i - 1), TabControl1->Tab(i));
  setTabOrder(TabControl1->Tab(FilterBankCount - 1), CheckBoxActive);
  setTabOrder(CheckBoxActive, ComboBoxIDType);
  setTabOrder(ComboBoxIDType, ComboBoxMode);
  setTabOrder(ComboBoxMode, LabeledEdit1);
  setTabOrder(LabeledEdit1, LabeledEdit2);

  connect(BitBtnDefault, &QPushButton::clicked, this, &TFormFilter::BitBtnDefaultClick);
  // A tab change and the closing of the mode list share one handler. Storing the bank on screen
  // and then showing the selected one also refreshes the edit labels after a mode choice.
  connect(TabControl1, &TTabControl::changed, this, &TFormFilter::TabControl1Change);
  connect(ComboBoxMode, &TCloseUpComboBox::closedUp, this, &TFormFilter::TabControl1Change);

  // Keeps the left margin (BitBtnDefault's x, 8) on the right and bottom as well. Cancel ends at x
  // 337 and y 261, giving a fixed size of 346 by 270.
  setFixedSize(BitBtnCancel->geometry().right() + 1 + BitBtnDefault->x(),
               BitBtnCancel->geometry().bottom() + 1 + BitBtnDefault->x());
}

bool TFormFilter::EditFilters(TFilterBanks &table, int left, int top) {
  // Edits a copy, so Cancel leaves the caller's table untouched. The selected tab carries over
  // from the previous call, and CurrentBank is synced to it so that StoreBank writes the bank that
  // is shown.
  WorkingTable = table;
  move(left, top);
  CurrentBank = TabControl1->TabIndex();
  ShowBank();
  if (exec() != QDialog::Accepted)
    return false;
  // OK has not passed through a tab change, so the bank still on screen is stored before the table
  // is handed back.
  StoreBank();
  table = WorkingTable;
  return true;
}

void TFormFilter::ShowBank() {
  const TFilterSetup &b = WorkingTable[TabControl1->TabIndex()];
  CheckBoxActive->setChecked(b.Active != 0);
  ComboBoxIDType->setCurrentIndex(b.IDType != 0 ? 1 : 0);
  // A mode other than 0 or 1 selects no entry (index -1), and the labels fall back to "(hex)".
  ComboBoxMode->setCurrentIndex(b.Mode <= 1 ? b.Mode : -1);
  // Values are shown as uppercase hex without prefix, for example 2016 as "7E0".
  LabeledEdit1->setText(QString::number(b.ID, 16).toUpper());
  LabeledEdit2->setText(QString::number(b.Mask, 16).toUpper());
  switch (ComboBoxMode->currentIndex()) {
  case 0:
    LabelEdit1->setText("Identifier (hex)");
    LabelEdit2->setText("Mask (hex)");
    break;
  case 1:
    LabelEdit1->setText("1. Identifier (hex)");
    LabelEdit2->setText("2. Identifier (hex)");
    break;
  default:
    LabelEdit1->setText("(hex)");
    LabelEdit2->setText("(hex)");
    break;
  }
}

void TFormFilter::StoreBank() {
  TFilterSetup &b = WorkingTable[CurrentBank];
  b.Active = CheckBoxActive->isChecked() ? 1 : 0;
  // With no mode entry shown (a value other than 0 or 1 from a hand-edited
  // file) the stored mode stays as it was.
  if (ComboBoxMode->currentIndex() >= 0)
    b.Mode = static_cast<uint8_t>(ComboBoxMode->currentIndex());
  // The Extended entry is stored as 4 (filterkind::Extended) and Standard as 0.
  b.IDType = ComboBoxIDType->currentIndex() == 1 ? 4 : 0;
  b.ID = HexToInt(LabeledEdit1->text());
  b.Mask = HexToInt(LabeledEdit2->text());
  // Points CurrentBank at the newly selected tab. The next store then targets the bank that
  // ShowBank is about to display.
  CurrentBank = TabControl1->TabIndex();
}

void TFormFilter::TabControl1Change() {
  StoreBank();
  ShowBank();
}

void TFormFilter::BitBtnDefaultClick() {
  // The tab is moved without emitting changed, so TabControl1Change cannot store the old bank's
  // on-screen values into the fresh default table. Setting CurrentBank to 0 keeps the next
  // StoreBank on bank 0.
  WorkingTable = DefaultFilterBanks();
  TabControl1->SetTabIndexQuietly(0);
  CurrentBank = 0;
  ShowBank();
}
