// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotAxes.h"

#include "database/Database.h"

#include <QCategoryAxis>
#include <QSet>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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


QValueAxis *ValueNamesAxis(const TSignal &s) {
  const std::map<int64_t, std::string> &names = s.Detail().Values;
  if (names.empty())
    return nullptr;
  // Raw values in order of their physical values (a negative factor turns
  // them round), named or, where few lie between the named ones, numbered.
  constexpr int64_t MostNumbered = 64;
  const int64_t first = names.begin()->first, last = names.rbegin()->first;
  std::vector<std::pair<double, QString>> labels;
  QSet<QString> used;
  auto add = [&](int64_t raw, const QString &text) {
    if (!used.contains(text)) {
      used.insert(text);
      labels.emplace_back(s.Factor * static_cast<double>(raw) + s.Offset, text);
    }
  };
  for (const auto &[raw, name] : names)
    add(raw, QString::fromStdString(name));
  if (last - first <= MostNumbered)
    for (int64_t raw = first; raw <= last; ++raw)
      if (!names.count(raw))
        add(raw, QString("%1").arg(s.Factor * static_cast<double>(raw) + s.Offset, 0, 'g', 10));
  std::sort(labels.begin(), labels.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  auto *axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  axis->setStartValue(labels.front().first - std::max(std::fabs(s.Factor), 1e-9));
  double previous = axis->startValue();
  for (const auto &[value, text] : labels)
    if (value > previous) {
      axis->append(text, value);
      previous = value;
    }
  return axis;
}
