// SPDX-License-Identifier: GPL-3.0-or-later
#include "Conversion.h"
#include "LocalTime.h"
#include "InputFile.h"
#include "TextFields.h"

#include "frame/Frame.h"

#include <QIODevice>

using namespace textfields;

// Clears the map, then reads each comma-separated item as "from=to" or a lone bus. A lone bus is
// read as both sides, so it keeps its own number. For example, "2=1,3" gives To[2]=1 and To[3]=3,
// and every other entry stays 0 (left out). An empty text or a trailing comma gives an empty item,
// which fails.
bool ParseChannelMap(std::string_view text, TChannelMap &map, std::string &why) {
  map = {};
  // Accepts up to three digits, trimmed, from 1 to MaxChannel; 0 is refused because in To it means
  // "left out".
  auto number = [](std::string_view s, int &n) {
    int64_t v = 0;
    if (!textfields::ParseDecimal(textfields::Trimmed(s), v, 3) || v < 1 || v > MaxChannel)
      return false;
    n = static_cast<int>(v);
    return true;
  };
  bool any = false;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const size_t equals = item.find('=');
    int from = 0, to = 0;
    if (!number(item.substr(0, equals), from) || !number(equals == std::string_view::npos ? item : item.substr(equals + 1), to)) {
      why = "not a bus from 1 to " + std::to_string(MaxChannel) + ", or bus=bus: \"" + std::string(item) + "\"";
      return false;
    }
    // The same source bus twice is refused, but two buses may still be given one target number.
    if (map.To[static_cast<size_t>(from)] != 0) {
      why = "bus " + std::to_string(from) + " named twice";
      return false;
    }
    map.To[static_cast<size_t>(from)] = static_cast<uint8_t>(to);
    any = true;
    if (comma == std::string_view::npos)
      break;
    text.remove_prefix(comma + 1);
  }
  return any;
}

// In the date form, ParseFixed reads "SS.fraction" from offset 17 as microseconds; "…12:00:00.250"
// gives 250000 µs, which is split into 0 s and 250000 µs.
bool ParseTimeBound(std::string_view text, TTimeBound &bound) {
  // "YYYY-MM-DDTHH:MM:SS[.fraction]", a space allowed for the "T".
  if (text.size() >= 19 && text[4] == '-' && text[7] == '-' && (text[10] == 'T' || text[10] == ' ') &&
      text[13] == ':' && text[16] == ':') {
    int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, us = 0;
    if (!ParseDecimal(text.substr(0, 4), y, 4) || !ParseDecimal(text.substr(5, 2), mo, 2) ||
        !ParseDecimal(text.substr(8, 2), d, 2) || !ParseDecimal(text.substr(11, 2), h, 2) ||
        !ParseDecimal(text.substr(14, 2), mi, 2) || !ParseFixed(text.substr(17), 6, us))
      return false;
    const civil::TLocalTime t{static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h),
                              static_cast<int>(mi), static_cast<int>(us / 1000000), static_cast<int>(us % 1000000)};
    bound.Wall = true;
    return civil::WallFromLocal(t, bound.Us);
  }
  // The relative form refuses an empty text and a leading '+'; with a scale of 6, "12.5" becomes
  // 12500000 µs.
  bound.Wall = false;
  return !text.empty() && text[0] != '+' && ParseScaled(text, 6, bound.Us);
}

namespace {
// The chunk goes to out once it reaches 1 MiB.
constexpr qsizetype WriteAt = 1 << 20;

bool Within(const TLogRecord &r, const TConversion &c) {
  if (c.Channels && c.Channels->To[r.Frame.Channel] == 0)
    return false;
  // A bound given as a date is tested against the record's wall time; a relative one against its
  // time since the trace's start.
  auto at = [&r](const TTimeBound &b) { return b.Wall ? r.WallUs : r.Frame.TimeUs; };
  if (c.From && at(*c.From) < c.From->Us)
    return false;
  if (c.To && at(*c.To) >= c.To->Us)
    return false;
  return !c.Ids || c.Ids->PassesFrame(r.Frame);
}
} // namespace

bool KeepsRecord(const TConversion &conversion, const TLogRecord &record) {
  return Within(record, conversion) && (!conversion.Where || conversion.Where(record));
}

// The interface name is dropped because it would still name the bus as read.
void RenumberRecord(const TConversion &conversion, TLogRecord &record) {
  if (conversion.Channels && conversion.Channels->To[record.Frame.Channel] != record.Frame.Channel) {
    // A bus written under another number: its interface's name goes too.
    record.Frame.Channel = conversion.Channels->To[record.Frame.Channel];
    record.Interface.clear();
  }
}

// Filters before renumbering, so the channel map and Where see bus numbers as read.
bool TakeRecord(const TConversion &conversion, TLogRecord &record) {
  if (!KeepsRecord(conversion, record))
    return false;
  RenumberRecord(conversion, record);
  return true;
}

bool Convert(TLogReader &reader, TLogWriter &writer, QIODevice &out, const TConversion &conversion,
             TConversionCounts &counts, QString &error, TInputFile *in) {
  auto refused = [&] {
    error = out.errorString();
    return false;
  };
  QByteArray chunk;
  bool begun = false, failed = false;
  // Frames count as written once their bytes are: a refused write counts
  // none of those it held.
  uint64_t pending = 0;
  // On a live input, whatever the writer holds goes out each time the input waits, instead of
  // waiting for 1 MiB to build up.
  if (in)
    in->SetOnWait([&] {
      // Nothing is written before Begin has made the chunk's start, or after a write has failed.
      if (!begun || failed)
        return;
      writer.Flush(chunk);
      if (chunk.isEmpty())
        return;
      // A short write only sets failed; the main loop returns with out's error at its next record
      // or at the end.
      failed = out.write(chunk) != chunk.size();
      chunk.clear();
      if (!failed) {
        counts.Written += pending;
        pending = 0;
      }
    });
  // Removes the callback, which captures locals by reference, on every return path.
  struct TDetach {
    TInputFile *In;
    ~TDetach() {
      if (In)
        In->SetOnWait({});
    }
  } detach{in};
  TLogRecord record;
  // The first record is read before Start is asked. Without a start from the reader, it falls back
  // to the first frame's wall time minus its trace time: 1700000000500000 − 500000 gives
  // 1700000000000000.
  bool have = reader.Next(record);
  // The trace's start: as the file says, else its first frame's time.
  int64_t start = 0;
  if (!reader.Start(start))
    start = have ? record.WallUs - record.Frame.TimeUs : 0;
  chunk = writer.Begin(start);
  begun = true;
  for (; have; have = reader.Next(record)) {
    if (failed)
      return refused();
    ++counts.Read;
    if (!TakeRecord(conversion, record)) {
      ++counts.LeftOut;
      continue;
    }
    // What the format cannot hold the writer counts by its reason.
    if (writer.Append(record, chunk))
      ++pending;
    if (chunk.size() >= WriteAt) {
      if (out.write(chunk) != chunk.size())
        return refused();
      chunk.clear();
      // A binary format holds frames back in its blocks: they count when
      // the end is written.
      if (writer.FinalHeader().isEmpty()) {
        counts.Written += pending;
        pending = 0;
      }
    }
  }
  chunk += writer.End();
  if (failed || out.write(chunk) != chunk.size())
    return refused();
  counts.Written += pending;
  // A final header is written over the file's start only when out can seek; on a pipe it is
  // dropped.
  const QByteArray header = writer.FinalHeader();
  if (!header.isEmpty() && !out.isSequential() && (!out.seek(0) || out.write(header) != header.size()))
    return refused();
  // A reader error fails the conversion even though the output was written in full.
  if (!reader.Error().isEmpty()) {
    error = reader.Error();
    return false;
  }
  return true;
}
