// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaneParts.h"

#include "widgets/FittedLabel.h"

#include <QHBoxLayout>
#include <QPushButton>

QWidget *PaneHeading(QWidget *parent, const char *text, QHBoxLayout *&row) {
  auto *bar = new QWidget(parent);
  row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 2, 2, 2);
  auto *label = new TFittedLabel(bar, "", TFittedLabel::TCut::Allowed);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  label->SetText(text);
  row->addWidget(label);
  row->addStretch();
  return bar;
}

QPushButton *PaneButton(QWidget *parent, const char *name, const char *caption, const char *hint) {
  auto *b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setAutoDefault(false);
  return b;
}
