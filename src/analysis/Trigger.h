// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A trigger: each time a condition turns true (an occurrence), the frames
// from a span before it to a span after it. The frames before are kept in a
// ring as they pass; an occurrence inside the span after an earlier one
// belongs to that one. Used on a file's frames (molvar-convert --trigger)
// as on the live bus's.

#include "Condition.h"

#include "formats/Conversion.h"
#include "formats/LogFormat.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

struct TLogFormatInfo;

class TTrigger {
public:
  // The condition must outlive the trigger; spans in microseconds.
  TTrigger(TCondition &condition, int64_t beforeUs, int64_t afterUs);
  // Frames in time order (their TimeUs). Each frame that belongs to an
  // occurrence goes to sink with the occurrence's number (from 1): the
  // ring's frames when it occurs, then the frames after it.
  using TSink = std::function<void(int occurrence, const TLogRecord &record)>;
  void Add(const TLogRecord &record, const TSink &sink);
  int Occurrences() const { return FCount; }
  // Whether the span after the last occurrence is still running.
  bool Running() const { return FRunning; }

private:
  TCondition &FCondition;
  int64_t FBeforeUs, FAfterUs;
  std::deque<TLogRecord> FRing;
  int FCount = 0;
  bool FRunning = false;
  int64_t FEndUs = 0;
};

// The file of the occurrence: the first at path, the next beside it with
// their numbers ("out.log", "out-2.log", "out-3.log").
QString OccurrencePath(const QString &path, int occurrence);

// What the writers of a conversion left out or wrote in part, over all of
// them.
struct TWriterCounts {
  uint64_t Refused = 0, Reduced = 0;
  std::vector<std::pair<const char *, uint64_t>> RefusedByReason, ReducedByReason;
  void Add(const TLogWriter &writer);
};

// Converts the reader's frames that the conversion keeps, each occurrence
// of the trigger into a file of its own in the format. False with why when
// a file cannot be written or the reader cannot go on; the files written
// are named in written.
bool ConvertOccurrences(TLogReader &reader, const TLogFormatInfo &format, const QString &path,
                        const TConversion &conversion, TTrigger &trigger, TConversionCounts &counts,
                        TWriterCounts &writers, QStringList &written, QString &error);
