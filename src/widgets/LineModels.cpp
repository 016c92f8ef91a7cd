// SPDX-License-Identifier: GPL-3.0-or-later
// The frame log's model and the drawing of frame lines in columns.
#include "LineModels.h"

#include "database/Database.h"
#include "frame/Frame.h"
#include "frame/FrameText.h"
#include "trace/TransmitList.h"

#include <QApplication>
#include <QFontDatabase>
#include <QListView>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstring>

QString TTextDrawingDelegate::DrawFrame(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index, QStyleOptionViewItem &opt) const {
  opt = option;
  initStyleOption(&opt, index);
  const QString text = opt.text;
  opt.text.clear();
  const QWidget *w = opt.widget;
  QStyle *style = w ? w->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
  return text;
}

void TTabStopDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QStyleOptionViewItem opt;
  const QString text = DrawFrame(painter, option, index, opt);
  painter->save();
  painter->setFont(opt.font);
  painter->setPen(opt.palette.color((opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
  // A TAB moves on to the next stop strictly after the text before it, so a
  // field that ends exactly on a stop is still followed by a gap.
  const QFontMetricsF fm(opt.font);
  // Three character widths: in the fixed-pitch font every character has
  // the width of the digit 0.
  const qreal stop = 3 * fm.horizontalAdvance(QLatin1Char('0'));
  QRectF r = QRectF(opt.rect).adjusted(2, 0, -2, 0);
  // The time column: right-aligned in twelve character widths, then the
  // frame line from the next stop on, drawn as without the column.
  const QVariant time = index.data(TFrameLogModel::TimeRole);
  if (time.isValid()) {
    const qreal width = 12 * fm.horizontalAdvance(QLatin1Char('0'));
    painter->drawText(QRectF(r.left(), r.top(), width, r.height()), Qt::AlignRight | Qt::AlignVCenter, time.toString());
    r.setLeft(r.left() + width + stop);
  }
  // The transmit list's cycle and count columns, right-aligned.
  const QStringList leading = index.data(TTransmitList::LeadingRole).toStringList();
  for (qsizetype i = 0; i < leading.size(); ++i) {
    const qreal width = (i == 0 ? 9 : 7) * fm.horizontalAdvance(QLatin1Char('0'));
    painter->drawText(QRectF(r.left(), r.top(), width, r.height()), Qt::AlignRight | Qt::AlignVCenter, leading[i]);
    r.setLeft(r.left() + width + stop);
  }
  qreal x = 0;
  qsizetype start = 0;
  for (;;) {
    const qsizetype tab = text.indexOf('\t', start);
    const QString field = text.mid(start, tab < 0 ? -1 : tab - start);
    painter->drawText(QRectF(r.left() + x, r.top(), r.width() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, field);
    if (tab < 0)
      break;
    x += fm.horizontalAdvance(field);
    x = (std::floor(x / stop + 1e-6) + 1) * stop;
    start = tab + 1;
  }
  painter->restore();
}

QSize TTabStopDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
  return {option.rect.width() > 0 ? option.rect.width() : 200, option.fontMetrics.height() + 2};
}

void SetUpFrameListView(QAbstractItemView *view) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(16);
  view->setFont(f);
  if (auto *list = qobject_cast<QListView *>(view))
    list->setUniformItemSizes(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setItemDelegate(new TTabStopDelegate(view));
}
