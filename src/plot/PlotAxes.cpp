// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotAxes.h"

#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {
// A round step near raw: 1, 2 or 5 times a power of ten.
double RoundStep(double raw) {
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / power;
  return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * power;
}

} // namespace

void SetTimeTicks(QValueAxis *axis, double from, double to) {
  const double step = RoundStep(std::max(to - from, 1e-6) / 6);
  if (axis->tickInterval() == step)
    return;
  axis->setTickAnchor(0);
  axis->setTickInterval(step);
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  axis->setLabelFormat(QString("%.%1f").arg(decimals));
}

void SetValueRange(QValueAxis *axis, double lo, double hi) {
  if (lo > hi) {
    lo = 0;
    hi = 1;
  }
  if (hi - lo < std::max(1e-9, std::fabs(hi) * 1e-9)) {
    const double half = std::max(1.0, std::fabs(hi) * 0.05);
    lo -= half;
    hi += half;
  }
  const double step = RoundStep((hi - lo) / 4);
  const double from = std::floor(lo / step) * step, to = std::ceil(hi / step) * step;
  if (axis->min() == from && axis->max() == to && axis->tickInterval() == step)
    return;
  axis->setTickInterval(step);
  axis->setTickAnchor(from);
  axis->setRange(from, to);
}

