// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameLogView.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>

// Scrolling per item makes the vertical scroll bar count rows; the horizontal one stays off until
// SetLineCharacters asks for wide lines.
TFrameLogView::TFrameLogView(QWidget *parent) : QAbstractItemView(parent) {
  setVerticalScrollMode(ScrollPerItem);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int TFrameLogView::Rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }

// The vertical bar's value is the first row shown, since updateGeometries sets its range in rows.
int TFrameLogView::FirstRow() const { return verticalScrollBar()->value(); }

// Measured once (a row's text laid out), then kept until the font, the
// style or the model changes: every row has this height.
int TFrameLogView::RowHeight() const {
  if (FRowHeight > 0)
    return FRowHeight;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  // With no rows the delegate measures an invalid index and the height is not kept, so the first
  // row gets measured when it comes.
  const bool rows = model() && model()->rowCount(rootIndex()) > 0;
  const QModelIndex first = rows ? model()->index(0, 0, rootIndex()) : QModelIndex();
  // At least 1: PageRows, indexAt, setSelection and paintEvent divide by it.
  const int h = std::max(1, itemDelegate()->sizeHint(option, first).height());
  if (rows)
    FRowHeight = h;
  return h;
}

void TFrameLogView::setModel(QAbstractItemModel *model) {
  // The new model's rows may be of another height.
  FRowHeight = 0;
  QAbstractItemView::setModel(model);
}

void TFrameLogView::changeEvent(QEvent *event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
    FRowHeight = 0;
  QAbstractItemView::changeEvent(event);
}

// What a change of many rows costs is the rows in sight: the view paints
// them again, and looks at none of the others.
void TFrameLogView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
  // A single cell goes to the base class; any range repaints the viewport whole.
  if (topLeft == bottomRight)
    return QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  viewport()->update();
}

// A viewport 500 pixels tall with rows of 18 shows 27 whole rows; at least 1.
int TFrameLogView::PageRows() const { return std::max(1, viewport()->height() / RowHeight()); }

// First row 100 with rows of 18 is an offset of 1800 pixels.
int TFrameLogView::verticalOffset() const { return FirstRow() * RowHeight(); }

int TFrameLogView::CharacterWidth() const { return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0'))); }

int TFrameLogView::horizontalOffset() const {
  // The horizontal bar counts characters; lines as wide as the view never scroll sideways.
  return FLineCharacters > 0 ? horizontalScrollBar()->value() * CharacterWidth() : 0;
}

// 80 characters 9 pixels wide, a frame of 1 and a scroll bar of 15 need 82 × 9 + 2 + 15 = 755
// pixels.
int TFrameLogView::WidthForCharacters(int characters) const {
  // The delegate's margins beside the characters, the frame and the scroll bar.
  return (characters + 2) * CharacterWidth() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
}

void TFrameLogView::SetLineCharacters(int characters) {
  FLineCharacters = std::max(0, characters);
  setHorizontalScrollBarPolicy(FLineCharacters > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // The horizontal bar's range depends on the line width just set.
  updateGeometries();
  viewport()->update();
}

QRect TFrameLogView::visualRect(const QModelIndex &index) const {
  // Only rows directly under the root index are laid out.
  if (!index.isValid() || index.parent() != rootIndex())
    return {};
  const int h = RowHeight();
  // The delegate's margins beside the characters.
  const int wide = FLineCharacters > 0 ? (FLineCharacters + 2) * CharacterWidth() : 0;
  // Row 105 with first row 100 and rows of 18 is at y 90; rows above the first get negative y. At
  // least the viewport's width, moved left by the sideways scroll.
  return {-horizontalOffset(), (index.row() - FirstRow()) * h, std::max(viewport()->width(), wide), h};
}

QModelIndex TFrameLogView::indexAt(const QPoint &point) const {
  if (point.y() < 0 || !model())
    return {};
  // 40 pixels down with rows of 18 and first row 100 is row 102; a point below the last row gives
  // no index.
  const int row = FirstRow() + point.y() / RowHeight();
  return row < Rows() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

void TFrameLogView::scrollTo(const QModelIndex &index, ScrollHint hint) {
  if (!index.isValid())
    return;
  const int row = index.row(), page = PageRows();
  QScrollBar *bar = verticalScrollBar();
  // The scroll bar keeps values inside its range: PositionAtBottom for row 3 with 27 rows a page
  // asks for -23 and gets 0.
  switch (hint) {
  case PositionAtTop:
    bar->setValue(row);
    break;
  case PositionAtBottom:
    bar->setValue(row - page + 1);
    break;
  case PositionAtCenter:
    bar->setValue(row - page / 2);
    break;
  default:
    // EnsureVisible moves only for a row out of sight: row 130 with first row 100 and 27 rows a
    // page scrolls to 104.
    if (row < bar->value())
      bar->setValue(row);
    else if (row >= bar->value() + page)
      bar->setValue(row - page + 1);
    break;
  }
}

QModelIndex TFrameLogView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int rows = Rows();
  if (rows == 0)
    return {};
  const QModelIndex current = currentIndex();
  int row = current.isValid() ? current.row() : 0;
  switch (action) {
  case MoveUp:
  case MovePrevious:
    // Without a current row, up and down both go to row 0.
    row = current.isValid() ? row - 1 : 0;
    break;
  case MoveDown:
  case MoveNext:
    row = current.isValid() ? row + 1 : 0;
    break;
  case MovePageUp:
    row -= PageRows();
    break;
  case MovePageDown:
    row += PageRows();
    break;
  case MoveHome:
    row = 0;
    break;
  case MoveEnd:
    row = rows - 1;
    break;
  case MoveLeft:
  case MoveRight: {
    // Sideways through a wide line, a few characters a key.
    QScrollBar *bar = horizontalScrollBar();
    // Eight characters a key; the current row stays.
    bar->setValue(bar->value() + (action == MoveLeft ? -8 : 8));
    break;
  }
  default:
    break;
  }
  // Page down at row 990 of 1000 with 27 rows a page asks for 1017 and gets row 999.
  return model()->index(std::clamp(row, 0, rows - 1), 0, rootIndex());
}

void TFrameLogView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) {
  if (!model() || Rows() == 0)
    return;
  const QRect r = rect.normalized();
  const int h = RowHeight();
  // Both ends clamped into the rows, so a drag below the last row selects up to it.
  const int top = std::clamp(FirstRow() + r.top() / h, 0, Rows() - 1);
  const int bottom = std::clamp(FirstRow() + r.bottom() / h, 0, Rows() - 1);
  selectionModel()->select(QItemSelection(model()->index(top, 0, rootIndex()), model()->index(bottom, 0, rootIndex())),
                           command);
}

QRegion TFrameLogView::visualRegionForSelection(const QItemSelection &selection) const {
  QRegion region;
  // Only rows in sight are given a region; last is one past the whole rows, for a row partly
  // shown.
  const int first = FirstRow(), last = first + PageRows();
  for (const QItemSelectionRange &range : selection) {
    const int top = std::max(range.top(), first), bottom = std::min(range.bottom(), last);
    if (top <= bottom)
      region += visualRect(model()->index(top, 0, rootIndex())) | visualRect(model()->index(bottom, 0, rootIndex()));
  }
  return region;
}

void TFrameLogView::paintEvent(QPaintEvent *event) {
  if (!model())
    return;
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int h = RowHeight();
  const QModelIndex current = currentIndex();
  // Only the rows the update touches: a rect starting 36 pixels down with rows of 18 starts two
  // rows after the first.
  const int first = FirstRow() + event->rect().top() / h;
  const int last = std::min(Rows() - 1, FirstRow() + event->rect().bottom() / h);
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = model()->index(row, 0, rootIndex());
    QStyleOptionViewItem o = option;
    o.rect = visualRect(index);
    if (selectionModel() && selectionModel()->isSelected(index))
      o.state |= QStyle::State_Selected;
    if (index == current && hasFocus())
      o.state |= QStyle::State_HasFocus;
    if (!isEnabled())
      o.state &= ~QStyle::State_Enabled;
    itemDelegate()->paint(&painter, o, index);
  }
}

void TFrameLogView::updateGeometries() {
  QScrollBar *bar = verticalScrollBar();
  const int page = PageRows();
  // The range ends where the last page is full: 1000 rows, 27 a page, values 0 to 973.
  bar->setRange(0, std::max(0, Rows() - page));
  bar->setPageStep(page);
  bar->setSingleStep(1);
  QScrollBar *side = horizontalScrollBar();
  const int shown = viewport()->width() / CharacterWidth();
  // Two characters of margin beside the line: 120 characters with 80 in sight scroll 0 to 42.
  side->setRange(0, FLineCharacters > 0 ? std::max(0, FLineCharacters + 2 - shown) : 0);
  side->setPageStep(std::max(1, shown));
  side->setSingleStep(1);
  QAbstractItemView::updateGeometries();
}

void TFrameLogView::rowsInserted(const QModelIndex &parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  // New rows lengthen the vertical bar's range.
  updateGeometries();
  viewport()->update();
}

void TFrameLogView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) {
  QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
  viewport()->update();
}

// Row positions come from the bars' values, so a scroll repaints instead of moving pixels.
void TFrameLogView::scrollContentsBy(int, int) { viewport()->update(); }

void TFrameLogView::resizeEvent(QResizeEvent *event) {
  QAbstractItemView::resizeEvent(event);
  // A new height changes the rows a page holds, a new width the characters in sight.
  updateGeometries();
}
