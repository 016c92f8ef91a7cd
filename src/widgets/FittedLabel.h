// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A label (a status bar panel, a pane's heading) that stays readable when
// the window is narrow: it takes its own width when there is room and never
// draws over its neighbours. One whose text may be cut loses the file
// name's middle first (shown "…"), then its own end; the whole text is then
// its tool tip. One that may not be cut (counters, rates) keeps room for
// all of it.

#include <QLabel>

class TFittedLabel : public QLabel {
public:
  enum class TCut { Never, Allowed };
  TFittedLabel(QWidget *parent, const char *name, TCut cut, int width = 0);
  // The text, of which name (the part that may lose its middle) is a part.
  void SetText(const QString &text, const QString &name = QString());
  // More for the tool tip, after the whole text when that is cut.
  void SetDetail(const QString &detail);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  QString Shown(int width) const;
  int Margins() const;
  void UpdateToolTip();

  TCut FCut;
  int FWidth;
  QString FName;
  QString FDetail;
};
