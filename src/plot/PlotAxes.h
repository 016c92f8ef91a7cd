// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plot's axes on round values: ticks at steps of 1, 2 or 5 times a
// power of ten.

class QValueAxis;
struct TSignal;

// The time axis keeps the span in view and has its ticks on round values,
// labelled with as many decimals as the step needs.
void SetTimeTicks(QValueAxis *axis, double from, double to);
// The values in view fill the axis, which starts and ends on round numbers;
// a flat line sits in the middle. The axis is touched only when that
// changes: laying out an axis costs more than the rest of a redraw.
void SetValueRange(QValueAxis *axis, double lo, double hi);
// A signal with a value table gets an axis of its values by name: a label at
// each named value, and at each other whole raw value between the named
// ones where they are few (a gear's 1 to 6 between "Neutral" and "Reverse").
// None for a signal without one.
QValueAxis *ValueNamesAxis(const TSignal &s);
