// SPDX-License-Identifier: GPL-3.0-or-later
#include "MergedLog.h"

#include <algorithm>
#include <limits>

TMergedLogReader::TMergedLogReader(std::vector<TInput> inputs) : TLogReader(FNothing), FInputs(std::move(inputs)) {}

void TMergedLogReader::Begin() {
  FBegun = true;
  FHeads.assign(FInputs.size(), TLogRecord{});
  FHas.assign(FInputs.size(), false);
  int64_t start = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < FInputs.size(); ++i) {
    FHas[i] = FInputs[i].Reader->Next(FHeads[i]);
    int64_t s = 0;
    if (FInputs[i].Reader->Start(s))
      start = std::min(start, s);
    else if (FHas[i])
      start = std::min(start, FHeads[i].WallUs - FHeads[i].Frame.TimeUs);
  }
  FStartUs = start == std::numeric_limits<int64_t>::max() ? 0 : start;
  SetStart(FStartUs);
}

bool TMergedLogReader::Next(TLogRecord &record) {
  if (!FBegun)
    Begin();
  size_t earliest = FInputs.size();
  for (size_t i = 0; i < FInputs.size(); ++i)
    if (FHas[i] && (earliest == FInputs.size() || FHeads[i].WallUs < FHeads[earliest].WallUs))
      earliest = i;
  if (earliest == FInputs.size()) {
    // Every input has ended: what each skipped, and the first that failed.
    if (!FCounted) {
      FCounted = true;
      for (const TInput &in : FInputs)
        TakeSkipsOf(*in.Reader, in.Name);
    }
    for (const TInput &in : FInputs)
      if (!in.Reader->Error().isEmpty()) {
        Fail(in.Name + ": " + in.Reader->Error());
        break;
      }
    return false;
  }
  record = std::move(FHeads[earliest]);
  record.Frame.TimeUs = record.WallUs - FStartUs;
  FHas[earliest] = FInputs[earliest].Reader->Next(FHeads[earliest]);
  // An input that fails ends the whole: its frames after are lost.
  if (!FHas[earliest] && !FInputs[earliest].Reader->Error().isEmpty())
    std::fill(FHas.begin(), FHas.end(), false);
  return true;
}

bool TMergedLogReader::Rewind() {
  TLogReader::Rewind(); // what is skipped from now on is not counted again
  bool ok = true;
  for (TInput &in : FInputs)
    ok = in.Reader->Rewind() && ok;
  FBegun = false;
  return ok;
}

qint64 TMergedLogReader::Position() const {
  qint64 sum = 0;
  for (const TInput &in : FInputs)
    sum += in.Reader->Position();
  return sum;
}
