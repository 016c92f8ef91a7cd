// SPDX-License-Identifier: GPL-3.0-or-later
#include "FittedLabel.h"

#include <QPainter>
#include <QStyle>

namespace {
// Stands for every cut part, whether of the name's middle or of the text's end; Shown cuts the
// name's middle only when its room is at least this wide.
const QString Ellipsis = QStringLiteral("…");
// What a cut panel keeps at the least: enough to tell which panel it is.
constexpr int KeptCharacters = 8;
} // namespace

// width is the least width sizeHint asks for, even when the text is narrower; at 0 the text's own
// width is asked for.
TFittedLabel::TFittedLabel(QWidget *parent, const char *name, TCut cut, int width)
    : QLabel(parent), FCut(cut), FWidth(width) {
  setObjectName(name);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TFittedLabel::SetText(const QString &text, const QString &name) {
  FName = name;
  setText(text);
  UpdateToolTip();
  // The text's width is in sizeHint, so the layout must be told to ask again.
  updateGeometry();
}

void TFittedLabel::SetDetail(const QString &detail) {
  FDetail = detail;
  UpdateToolTip();
}

int TFittedLabel::Margins() const {
  // Both contents margins, the label's margin on each side, and 4 pixels more.
  return contentsMargins().left() + contentsMargins().right() + 2 * margin() + 4;
}

QSize TFittedLabel::sizeHint() const {
  const int whole = QFontMetrics(font()).horizontalAdvance(text()) + Margins();
  // With width 120 and a text 80 wide plus 10 of margins, the hint is 120; with a text 150 wide,
  // 160.
  return {std::max(FWidth, whole), QLabel::sizeHint().height()};
}

QSize TFittedLabel::minimumSizeHint() const {
  const QFontMetrics fm(font());
  int width;
  if (FCut == TCut::Allowed) {
    // Allowed keeps the first eight characters and an ellipsis, whatever the name is.
    width = fm.horizontalAdvance(text().left(KeptCharacters) + Ellipsis);
  } else {
    // Whole but for the name's middle.
    QString shortest = text();
    // An empty name, or one not in the text, leaves the whole text as the least.
    if (const qsizetype at = FName.isEmpty() ? -1 : text().indexOf(FName); at >= 0)
      shortest.replace(at, FName.size(), Ellipsis);
    width = fm.horizontalAdvance(shortest);
  }
  // Never more than sizeHint: a text shorter than eight characters and an ellipsis asks for no
  // more than its own width.
  return {std::min(width + Margins(), sizeHint().width()), QLabel::minimumSizeHint().height()};
}

QString TFittedLabel::Shown(int width) const {
  const QFontMetrics fm(font());
  const QString all = text();
  if (fm.horizontalAdvance(all) <= width)
    return all;
  const qsizetype at = FName.isEmpty() ? -1 : all.indexOf(FName);
  // The name loses its middle only when everything else fits with at least an ellipsis's width
  // left for it; room is the width minus the rest.
  if (at >= 0) {
    const QString rest = all.left(at) + all.mid(at + FName.size());
    const int room = width - fm.horizontalAdvance(rest);
    if (room >= fm.horizontalAdvance(Ellipsis))
      return all.left(at) + fm.elidedText(FName, Qt::ElideMiddle, room) + all.mid(at + FName.size());
  }
  // No name, or too little room for the rest: the whole text loses its end.
  return fm.elidedText(all, Qt::ElideRight, width);
}

void TFittedLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // The same width UpdateToolTip tests, so the tip holds the text exactly when what is drawn is
  // cut.
  const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(&painter, r, static_cast<int>(alignment()), palette(), isEnabled(), Shown(r.width()),
                        foregroundRole());
}

void TFittedLabel::resizeEvent(QResizeEvent *event) {
  QLabel::resizeEvent(event);
  // A new width can cut the text or make it whole again.
  UpdateToolTip();
}

void TFittedLabel::UpdateToolTip() {
  QStringList tip;
  if (Shown(contentsRect().width() - 2 * margin()) != text())
    tip << text();
  if (!FDetail.isEmpty())
    tip << FDetail;
  setToolTip(tip.join('\n'));
}
