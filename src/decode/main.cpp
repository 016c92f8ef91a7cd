// SPDX-License-Identifier: GPL-3.0-or-later
// molvar-decode: the signals of a log's frames by a CAN database, the
// figures of a log per identifier, or the messages its transport protocols
// carry (ISO-TP, UDS and OBD-II over it, J1939).
//   molvar-decode DATABASE [LOG]
//   molvar-decode --stats LOG [DATABASE]
//   molvar-decode --isotp|--uds [--ids FILTER] [--extended-addressing] LOG
//   molvar-decode --j1939 LOG
//   molvar-decode --infer LOG [--reference REF] [--dbc OUT]

#include "cli/CommandLine.h"
#include "analysis/Compare.h"
#include "analysis/Condition.h"
#include "analysis/Infer.h"
#include "analysis/Reference.h"
#include "database/DbcWriter.h"
#include "decode/Tables.h"
#include "formats/MergedLog.h"
#include "database/BusDatabases.h"
#include "database/DatabaseFile.h"
#include "protocol/Diagnostics.h"
#include "frame/Frame.h"
#include "protocol/IsoTp.h"
#include "protocol/J1939.h"
#include "protocol/TransportMonitor.h"
#include "formats/Conversion.h"
#include "formats/InputFile.h"
#include "formats/LogFormats.h"
#include "trace/TraceStatistics.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

namespace {
const char *const Usage =
    "usage: molvar-decode [OPTIONS] DATABASE [LOG...]\n"
    "       molvar-decode --stats [OPTIONS] LOG [DATABASE]\n"
    "       molvar-decode --isotp|--uds|--j1939 [OPTIONS] [LOG...]\n"
    "       molvar-decode --compare [OPTIONS] LOG_A LOG_B\n"
    "       molvar-decode --infer [OPTIONS] LOG... [--reference REF] [--dbc OUT]\n"
    "Reads a log of frames (candump, ASC, BLF, MF4, pcap, pcapng, TRC or CSV, told\n"
    "by its content) from the file LOG or from standard input (LOG missing or\n"
    "\"-\"; an MF4 file only as a file) and prints,\n"
    "for every frame the database (DBC, KCD or SYM) describes, one line per\n"
    "signal in it: identifier, message, signal, value and unit. Statements of\n"
    "the database that cannot be read and lines or objects of the log that are\n"
    "not frames are reported on standard error as FILE:LINE: why. Several\n"
    "LOGs (with --stats, when --database names the database) are read as one\n"
    "log in time order; a folder stands for the log files it holds.\n"
    "  --stats              a line per identifier of the log: identifier, message\n"
    "                       name, count, mean period, shortest and longest gap\n"
    "                       and, with a database, the expected period\n"
    "                       (milliseconds; - where there is none)\n"
    "  --isotp              the ISO-TP messages the frames carry, reassembled:\n"
    "                       time (seconds since the log's start), identifier,\n"
    "                       direction, length and payload, and the flow control\n"
    "                       asked; a broken transfer as \"broken\" with its reason\n"
    "  --uds                the same messages as the UDS or OBD-II requests and\n"
    "                       responses they are (services, identifiers and negative\n"
    "                       response codes by name). Both look at 7DF, 7E0-7EF and\n"
    "                       29-bit 18DAxxxx/18DBxxxx unless --ids names others\n"
    "  --compare            two logs (LOG_A LOG_B) side by side: a line per bus\n"
    "                       and identifier with both counts and mean periods and\n"
    "                       what differs: in one log only, the period (by more\n"
    "                       than a tenth), bytes and signals whose ranges differ\n"
    "  --j1939              each parameter group of the 29-bit frames, those of\n"
    "                       the transport protocol (BAM, RTS/CTS) reassembled:\n"
    "                       time, priority, PGN and its name, source, destination,\n"
    "                       length and payload\n"
    "  --infer              what the bytes of each identifier hold, found from the\n"
    "                       frames alone: a line per identifier (length, count,\n"
    "                       period), how often each bit changes (a digit per bit,\n"
    "                       bit 7 first, 9: in nearly every frame; - and + for\n"
    "                       bits that stay 0 or 1), then its counters, checksums\n"
    "                       (XOR, sums, CRC-8 and CRC-16 with any start value and\n"
    "                       data identifier), multiplexer and candidate signals\n"
    "  --reference REF      with --infer: the bit fields that follow a known\n"
    "                       quantity, best first, with factor and offset: REF is\n"
    "                       obd:PID (the log's OBD-II answers, obd:0D vehicle\n"
    "                       speed), a file of \"seconds,value\" lines, or a value\n"
    "                       over the databases' signals (\"VehicleSpeed / 3.6\")\n"
    "  --dbc OUT            with --infer: a skeleton database of the findings\n"
    "                       (and the best fit) written as a DBC\n"
    "  --format csv|json    signals and --stats as rows for scripts: CSV with a\n"
    "                       header, or JSON lines (an object a line); each\n"
    "                       signal's row has time (seconds since the log's\n"
    "                       start), wall_time (UTC), channel, id, message,\n"
    "                       signal, raw, value, unit and value_name\n"
    "  --wide               with --format: a row per frame and a column per\n"
    "                       signal of the databases (Message.Signal), each\n"
    "                       value held until its message comes again\n"
    "  -d, --database [BUS=]FILE  the database, in any mode that reads one; with\n"
    "                       BUS= (counted from 1), the database of that bus alone,\n"
    "                       answering first for its frames. Given more than once,\n"
    "                       each is asked in turn. With a database of a bus, each\n"
    "                       signal's line begins with the frame's bus (\"2:0C8 ...\")\n"
    "  --ids FILTER         only these identifiers: hexadecimal identifiers and\n"
    "                       ranges, \"!\" for exclusions, as in \"600-6FF, !6F0\"\n"
    "  --channel BUSES      only these buses (counted from 1): \"2\", \"1,3\"\n"
    "  --where CONDITION    only frames that meet the condition, over the\n"
    "                       frame and the databases' signals, as in\n"
    "                       \"EngineSpeed > 3000 && Gear == 4\", \"changes(DoorOpen)\",\n"
    "                       \"id == 7E8 && data[0] == 0x62\" (an identifier is\n"
    "                       hexadecimal); in any mode\n"
    "  --extended-addressing  ISO-TP with an address extension in each frame\n"
    "  -h, --help           this text\n"
    "  --version            the version\n"
    "Options go anywhere among the files, as --name VALUE or --name=VALUE;\n"
    "\"--\" ends them. Output goes out as it is made when the input pauses.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 a mistake in\n"
    "the command line.\n";

// Reports errno's text from the write that failed and returns 1, the exit status for a file that
// could not be written.
int WriteFailed() {
  std::fprintf(stderr, "molvar-decode: writing the output failed: %s\n", std::strerror(errno));
  return 1;
}

// The database, with what could not be read said; none when none is usable.
std::shared_ptr<const TDatabase> LoadDatabase(const char *path) {
  std::vector<std::string> said;
  // Each complaint gathered while reading is printed even when a database comes back; a null
  // result makes main end with status 1.
  std::shared_ptr<const TDatabase> db = LoadDatabaseForProgram(path, said);
  for (const std::string &s : said)
    std::fprintf(stderr, "molvar-decode: %s\n", s.c_str());
  return db;
}

// The buses --channel names; none: every bus.
std::optional<TChannelMap> Buses;

// The condition --where gives; none: every frame.
std::unique_ptr<TCondition> Where;

// The next frame of a bus looked at that meets the condition.
bool Next(TLogReader &reader, TLogRecord &r) {
  // A frame is dropped when --channel maps its bus to 0 or when --where rejects it; with neither
  // option set every frame passes.
  while (reader.Next(r))
    if ((!Buses || Buses->To[r.Frame.Channel] != 0) && (!Where || Where->Matches(TFrameRef::Of(r.Frame))))
      return true;
  return false;
}

// Microseconds in a larger unit (unit microseconds, digits decimals),
// whatever the locale.
std::string Decimal(int64_t us, int64_t unit, int digits) {
  // The sign is written apart and the magnitude split into whole units and a zero-padded
  // remainder. For example, -1500 µs with unit 1000 and 3 digits gives "-1.500". Integer
  // formatting keeps the point a '.' in every locale.
  const int64_t a = us < 0 ? -us : us;
  char text[40];
  std::snprintf(text, sizeof text, "%s%lld.%0*lld", us < 0 ? "-" : "", static_cast<long long>(a / unit), digits,
                static_cast<long long>(a % unit));
  return text;
}

// For example, 12345 µs gives "12.345".
std::string Ms(int64_t us) { return Decimal(us, 1000, 3); }

int PrintStatistics(TLogReader &reader, const TBusDatabases &dbs, const std::optional<TIdFilter> &ids,
                    std::optional<TTableFormat> table) {
  TTraceStatistics stats;
  TLogRecord r;
  // Statistics need every frame, so nothing is printed until the log has ended; --ids applies
  // after the bus and --where tests.
  while (Next(reader, r))
    if (!ids || ids->PassesFrame(r.Frame))
      stats.Add(r.Frame);
  if (table) {
    // A row per bus and identifier, numbers as numbers, none as null.
    TTableWriter out(*table, {"channel", "id", "message", "count", "period_ms", "shortest_ms", "longest_ms",
                              "expected_ms"});
    if (!out.Header(stdout))
      return WriteFailed();
    for (const TLogStatistics::TEntry &e : stats.ByIdentifier().Entries()) {
      const TDbMessage *m = dbs.Find(e.Channel, e.Id, e.Extended);
      double period = 0;
      const bool hasPeriod = TLogStatistics::PeriodUs(e, period);
      char id[16];
      // An extended identifier gets 8 hex digits and a standard one 3, so 0x1A becomes "01A".
      std::snprintf(id, sizeof id, e.Extended ? "%08X" : "%03X", e.Id);
      auto ms = [](double us) { return TCell(us / 1000.0); };
      // Cells follow the header's order. The message is null without a named database message. The
      // period is null when PeriodUs gives none. The shortest and longest gaps need at least two
      // frames. The expected period needs a positive cycle time.
      if (!out.Row(stdout, {TCell(int64_t{e.Channel}), TCell(std::string(id)),
                            m && !m->Name.empty() ? TCell(m->Name) : TCell(), TCell(static_cast<int64_t>(e.Count)),
                            hasPeriod ? ms(period) : TCell(), e.Count > 1 ? ms(static_cast<double>(e.ShortestUs)) : TCell(),
                            e.Count > 1 ? ms(static_cast<double>(e.LongestUs)) : TCell(),
                            m && m->CycleTimeMs > 0 ? TCell(int64_t{m->CycleTimeMs}) : TCell()}))
        return WriteFailed();
    }
    return 0;
  }
  if (std::fputs("# identifier message count period_ms shortest_ms longest_ms expected_ms\n", stdout) < 0)
    return WriteFailed();
  // A log of several buses: each identifier's line for each bus, the bus
  // before it ("2:18FEF100").
  const std::vector<TTraceStatistics::TChannel> channels = stats.ByChannel();
  for (const TLogStatistics::TEntry &e : stats.ByIdentifier().Entries()) {
    const TDbMessage *m = dbs.Find(e.Channel, e.Id, e.Extended);
    double period = 0;
    const bool hasPeriod = TLogStatistics::PeriodUs(e, period);
    std::string line = channels.size() > 1 ? std::to_string(e.Channel) + ':' : std::string();
    line += e.Extended ? QString("%1").arg(e.Id, 8, 16, QChar('0')).toUpper().toStdString()
                       : QString("%1").arg(e.Id, 3, 16, QChar('0')).toUpper().toStdString();
    line += ' ' + (m && !m->Name.empty() ? m->Name : std::string("-"));
    line += ' ' + std::to_string(e.Count);
    // The mean period is rounded to the nearest microsecond before formatting, so 9999.6 µs
    // becomes 10000 and prints as "10.000".
    line += ' ' + (hasPeriod ? Ms(static_cast<int64_t>(period + 0.5)) : std::string("-"));
    line += ' ' + (e.Count > 1 ? Ms(e.ShortestUs) : std::string("-"));
    line += ' ' + (e.Count > 1 ? Ms(e.LongestUs) : std::string("-"));
    line += ' ' + (m && m->CycleTimeMs > 0 ? std::to_string(m->CycleTimeMs) : std::string("-"));
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
      return WriteFailed();
  }
  // A log of several buses says each one's share after.
  if (channels.size() < 2)
    return 0;
  if (std::fputs("# channel frames extended remote fd errors first_s last_s\n", stdout) < 0)
    return WriteFailed();
  for (const TTraceStatistics::TChannel &c : channels) {
    // The first and last times are seconds with six decimals, from Decimal, whatever the locale.
    const std::string line = std::to_string(c.Channel) + ' ' + std::to_string(c.Frames) + ' ' +
                             std::to_string(c.Extended) + ' ' + std::to_string(c.Remote) + ' ' + std::to_string(c.Fd) +
                             ' ' + std::to_string(c.Errors) + ' ' + Decimal(c.FirstUs, 1000000, 6) + ' ' +
                             Decimal(c.LastUs, 1000000, 6) + '\n';
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
      return WriteFailed();
  }
  return 0;
}

// The next frame of the identifiers looked at that a database describes,
// with its message; null at the end.
const TDbMessage *NextDescribed(TLogReader &reader, const TBusDatabases &dbs, const std::optional<TIdFilter> &ids,
                                TLogRecord &r) {
  // Error frames and identifiers outside --ids are skipped. The rest are looked up by bus, masked
  // identifier and extended flag, and frames that no database describes are passed over without a
  // word.
  while (Next(reader, r)) {
    if (IsErrorFrame(r.Frame) || (ids && !ids->PassesFrame(r.Frame)))
      continue;
    if (const TDbMessage *m = dbs.Find(r.Frame.Channel, MaskedId(r.Frame), IsExtended(r.Frame)))
      return m;
  }
  return nullptr;
}

// Seconds since the log's start, as a number.
double SecondsOf(int64_t us) { return static_cast<double>(us) / 1e6; }

// The signals as rows: a row per signal, or (wide) a row per frame with a
// column per signal of the databases, each value held.
int PrintSignalTable(TLogReader &reader, const TBusDatabases &dbs, const std::optional<TIdFilter> &ids,
                     TTableFormat format, bool wide) {
  // Columns 0 to 4 are common to both layouts; the narrow layout adds columns 5 to 9, which the
  // row cells below fill by index.
  std::vector<std::string> columns = {"time", "wall_time", "channel", "id", "message"};
  // Wide: each database's signals in their order, a column each.
  std::map<const TSignal *, size_t> columnOf;
  if (wide) {
    std::set<std::string> names;
    for (const TDatabase *db : dbs.All())
      for (const TDbMessage &m : db->Messages)
        for (const TSignal &sig : m.Signals) {
          std::string name = m.Name + '.' + sig.Name;
          // Repeated "Message.Signal" names are numbered until unique: the second becomes
          // "Message.Signal (2)", the third "(3)".
          for (int n = 2; !names.insert(name).second; ++n)
            name = m.Name + '.' + sig.Name + " (" + std::to_string(n) + ')';
          // Keys are the signals' addresses in the loaded databases. DecodeFrame must hand back
          // pointers to those same objects, or columnOf.at throws std::out_of_range.
          columnOf[&sig] = columns.size();
          columns.push_back(name);
        }
  } else {
    columns.insert(columns.end(), {"signal", "raw", "value", "unit", "value_name"});
  }
  TTableWriter out(format, columns);
  if (!out.Header(stdout))
    return WriteFailed();
  // One row serves every frame. In wide mode a signal's cell keeps its last value until its
  // message comes again, and columns of messages not yet seen stay empty or null.
  std::vector<TCell> row(columns.size());
  TLogRecord r;
  char idText[16];
  while (const TDbMessage *m = NextDescribed(reader, dbs, ids, r)) {
    const uint32_t id = MaskedId(r.Frame);
    std::snprintf(idText, sizeof idText, IsExtended(r.Frame) ? "%08X" : "%03X", id);
    row[0] = SecondsOf(r.Frame.TimeUs);
    row[1] = IsoTime(r.WallUs);
    row[2] = int64_t{r.Frame.Channel};
    row[3] = std::string(idText);
    row[4] = m->Name;
    const std::vector<TSignalValue> values = DecodeFrame(*m, r.Frame.Data, PayloadLength(r.Frame));
    if (wide) {
      for (const TSignalValue &v : values)
        row[columnOf.at(v.Signal)] = v.Value;
      if (!out.Row(stdout, row))
        return WriteFailed();
      continue;
    }
    for (const TSignalValue &v : values) {
      const std::string *name = ValueText(*v.Signal, v.Raw);
      row[5] = v.Signal->Name;
      // The raw value stays a floating number for float and double signals and is truncated to an
      // integer for the others.
      row[6] = v.Signal->Type == TValueType::Float || v.Signal->Type == TValueType::Double
                   ? TCell(RawNumber(*v.Signal, v.Raw))
                   : TCell(static_cast<int64_t>(RawNumber(*v.Signal, v.Raw)));
      row[7] = v.Value;
      // An empty unit and an unnamed raw value become empty fields or null rather than empty
      // strings.
      row[8] = v.Signal->Unit.empty() ? TCell() : TCell(v.Signal->Unit);
      row[9] = name ? TCell(*name) : TCell();
      if (!out.Row(stdout, row))
        return WriteFailed();
    }
  }
  return 0;
}

int PrintSignals(TLogReader &reader, const TBusDatabases &dbs, const std::optional<TIdFilter> &ids) {
  // The bus prefix is written only when some database is bound to a bus.
  const bool perBus = dbs.PerBus();
  TLogRecord r;
  // A frame's lines written at once (standard output's buffer lets them out
  // when the input pauses); one text and one vector of values for every frame.
  std::string out;
  std::vector<TSignalValue> values;
  while (const TDbMessage *m = NextDescribed(reader, dbs, ids, r)) {
    // The values vector and the out string are refilled for each frame rather than rebuilt.
    DecodeFrameInto(*m, r.Frame.Data, PayloadLength(r.Frame), values);
    out.clear();
    const std::string bus = perBus ? std::to_string(r.Frame.Channel) + ':' : std::string();
    AppendDecodedLines(out, bus, *m, MaskedId(r.Frame), IsExtended(r.Frame), values);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
      return WriteFailed();
  }
  return 0;
}

// Seconds with six decimals since the log's start.
std::string Seconds(int64_t us) { return Decimal(us, 1000000, 6); }

// Each byte becomes a space and two uppercase hex digits, so {0x02, 0x10} gives " 02 10"; no bytes
// give an empty string.
std::string HexBytes(const std::vector<uint8_t> &bytes) {
  std::string text;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, " %02X", v);
    text += b;
  }
  return text;
}

// True only when every byte of the line was written.
bool Put(const std::string &line) { return std::fwrite(line.data(), 1, line.size(), stdout) == line.size(); }

enum class TMode { Signals, Statistics, IsoTp, Uds, J1939, Compare, Infer };

// What each identifier's bytes hold, the fields that follow the reference,
// and the skeleton database written.
int PrintInference(TLogReader &reader, const std::optional<TIdFilter> &ids, TReference *reference,
                   const std::string &dbcOut) {
  TInference inference;
  TLogRecord r;
  while (Next(reader, r)) {
    // The reference sees every frame that passes --channel and --where, whether or not --ids
    // selects it; only the inference is limited to --ids.
    if (reference)
      reference->Add(r.Frame);
    if (!ids || ids->PassesFrame(r.Frame))
      inference.Add(r.Frame);
  }
  const std::vector<TIdFindings> findings = inference.Findings();
  for (const TIdFindings &f : findings)
    for (const std::string &text : DescribeFindings(f))
      if (!Put(text + '\n'))
        return WriteFailed();
  std::vector<TFit> fits;
  if (reference) {
    // At least two reference values are needed to fit. With fewer, the findings still stand and no
    // fit is printed.
    if (reference->Points().size() < 2) {
      std::fprintf(stderr, "molvar-decode: --reference: %zu values of %s in the log: too few to fit\n",
                   reference->Points().size(), reference->Name().c_str());
    } else {
      fits = inference.Fit(reference->Points(), 5, reference->Sources());
      if (!Put("# fields that follow " + reference->Name() + " (" + std::to_string(reference->Points().size()) +
               " values), best first\n"))
        return WriteFailed();
      for (const TFit &fit : fits)
        if (!Put(DescribeFit(fit) + '\n'))
          return WriteFailed();
    }
  }
  if (dbcOut.empty())
    return 0;
  std::vector<std::string> said;
  std::string error;
  std::vector<std::pair<TFit, std::string>> fitted;
  // fits is filled only when a reference was given, and only the best fit goes into the skeleton
  // database.
  if (!fits.empty())
    fitted.emplace_back(fits.front(), reference->Name());
  const TDatabase db = SkeletonDatabase(findings, fitted);
  // A failed save ends with status 1 and no summary line.
  if (!SaveDbc(db, dbcOut, said, error)) {
    std::fprintf(stderr, "molvar-decode: %s: %s\n", dbcOut.c_str(), error.c_str());
    return 1;
  }
  size_t count = 0;
  for (const TDbMessage &m : db.Messages)
    count += m.Signals.size();
  if (!Put("# " + dbcOut + ": " + std::to_string(db.Messages.size()) + " messages, " + std::to_string(count) +
           " signals\n"))
    return WriteFailed();
  return 0;
}

// Two logs' identifiers side by side: counts, mean periods and what
// differs (identifiers in one only, periods, bytes and signals whose
// ranges differ).
int PrintComparison(const std::string &a, const std::string &b, const TBusDatabases &dbs,
                    const std::optional<TIdFilter> &ids) {
  // Both sets of figures use the same databases. Each log is opened on its own, and --channel and
  // --where apply through Next.
  TTraceFigures figures[2] = {TTraceFigures(&dbs), TTraceFigures(&dbs)};
  for (int i = 0; i < 2; ++i) {
    const QString name = QString::fromLocal8Bit((i ? b : a).c_str());
    TOpenedLogs opened = OpenLogs({name});
    if (!opened.Reader) {
      std::fprintf(stderr, "molvar-decode: %s\n", opened.Error.toLocal8Bit().constData());
      return 1;
    }
    TLogRecord r;
    while (Next(*opened.Reader, r))
      if (!ids || ids->PassesFrame(r.Frame))
        figures[i].Add(r.Frame);
    // A read error or skipped input is reported, but the comparison still goes on with what was
    // read.
    if (!opened.Reader->Error().isEmpty())
      std::fprintf(stderr, "molvar-decode: reading %s failed: %s\n", name.toLocal8Bit().constData(),
                   opened.Reader->Error().toLocal8Bit().constData());
    if (opened.Reader->Skipped() > 0)
      std::fprintf(stderr, "molvar-decode: %s: %llu lines or objects skipped\n", name.toLocal8Bit().constData(),
                   static_cast<unsigned long long>(opened.Reader->Skipped()));
  }
  if (std::fputs("# bus identifier message count_a count_b period_a_ms period_b_ms difference\n", stdout) < 0)
    return WriteFailed();
  for (const TComparisonRow &row : CompareTraces(figures[0], figures[1])) {
    // With fewer than two frames there is no period, so "-" is printed. Otherwise the milliseconds
    // are rounded to whole microseconds: 10.0004 ms becomes 10000 µs, "10.000".
    auto period = [](uint64_t count, double ms) {
      return count > 1 ? Ms(static_cast<int64_t>(std::llround(ms * 1000))) : std::string("-");
    };
    std::string out = std::to_string(row.Key.Channel) + ' ';
    out += row.Key.Extended ? QString("%1").arg(row.Key.Id, 8, 16, QChar('0')).toUpper().toStdString()
                            : QString("%1").arg(row.Key.Id, 3, 16, QChar('0')).toUpper().toStdString();
    out += ' ' + (row.Message.empty() ? std::string("-") : row.Message);
    out += ' ' + std::to_string(row.CountA) + ' ' + std::to_string(row.CountB);
    out += ' ' + period(row.CountA, row.PeriodMsA) + ' ' + period(row.CountB, row.PeriodMsB);
    out += ' ' + (row.Differs() ? row.Text() : std::string("-")) + '\n';
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
      return WriteFailed();
  }
  // The flush is checked here because comparison returns before main sets up stdout's buffer or
  // flushes it.
  return std::fflush(stdout) == 0 ? 0 : WriteFailed();
}

// Each frame of the log to a transport monitor, each transfer it gives out
// to a line; those still open at the end too.
int PrintTransfers(TLogReader &reader, TTransportMonitor &monitor, const std::optional<TIdFilter> &ids,
                   const std::function<std::string(const TTransfer &)> &line) {
  std::vector<TTransfer> done;
  // Take and Finish may append several transfers; each is printed and then cleared, so none is
  // printed twice.
  auto flush = [&] {
    for (const TTransfer &t : done)
      if (!Put(line(t) + '\n'))
        return false;
    done.clear();
    return true;
  };
  TLogRecord r;
  while (Next(reader, r)) {
    if (ids && !ids->PassesFrame(r.Frame))
      continue;
    monitor.Take(r.Frame, done);
    if (!done.empty() && !flush())
      return WriteFailed();
  }
  // Transfers still open when the log ends are handed out here and printed like the rest.
  monitor.Finish(done);
  return flush() ? 0 : WriteFailed();
}

int PrintIsoTp(TLogReader &reader, TIsoTpOptions options, bool uds) {
  const std::unique_ptr<TTransportMonitor> monitor = MakeIsoTpMonitor(std::move(options));
  // No identifier filter is passed here, because main puts --ids in the ISO-TP options for the
  // monitor itself.
  return PrintTransfers(reader, *monitor, std::nullopt, [uds](const TTransfer &t) {
    std::string line = Seconds(t.StartUs) + ' ' + TransferAddressText(t);
    line += t.Direction == TDirection::Tx ? " Tx " : " Rx ";
    line += std::to_string(TransferBytes(t));
    if (t.Broken)
      line += " broken (" + t.Problem + "):" + HexBytes(t.Payload);
    else if (uds)
      line += ' ' + TransferSays(t);
    else
      line += ':' + HexBytes(t.Payload);
    // Flow control parameters are shown only in plain ISO-TP output; the UDS form shows what the
    // message says instead.
    if (t.HasFlow && !uds)
      line += " (block size " + std::to_string(t.BlockSize) + ", STmin " + STminText(t.STmin) + ")";
    return line;
  });
}

int PrintJ1939(TLogReader &reader, const std::optional<TIdFilter> &ids) {
  const std::unique_ptr<TTransportMonitor> monitor = MakeJ1939Monitor();
  return PrintTransfers(reader, *monitor, ids, [](const TTransfer &t) {
    char head[96];
    const std::string name = J1939GroupName(t.Id);
    // The PGN is 5 hex digits, source and destination 2 each, and "-" stands for a group without a
    // name.
    std::snprintf(head, sizeof head, " %u %05X %s %02X %02X %s ", t.Priority, t.Id, name.empty() ? "-" : name.c_str(),
                  t.Source, t.Destination, t.Direction == TDirection::Tx ? "Tx" : "Rx");
    std::string line = Seconds(t.StartUs) + head;
    // A single-frame group gets no kind word; only transport transfers show which protocol carried
    // them.
    if (t.Kind != TTransfer::TKind::J1939Frame)
      line += std::string(TransferKindText(t)).substr(6) + ' '; // "BAM", "CMDT", "ETP"
    line += std::to_string(TransferBytes(t));
    if (t.Broken)
      line += " broken (" + t.Problem + ")";
    return line + ':' + HexBytes(t.Payload);
  });
}

} // namespace

int main(int argc, char **argv) {
  // Options with true as their third entry take a value. database is read below through Values and
  // may be given more than once.
  TCommandLine line("molvar-decode", {{"help", 'h'},
                                      {"version"},
                                      {"stats"},
                                      {"isotp"},
                                      {"uds"},
                                      {"j1939"},
                                      {"compare"},
                                      {"infer"},
                                      {"format", 0, true},
                                      {"wide"},
                                      {"reference", 0, true},
                                      {"dbc", 0, true},
                                      {"database", 'd', true, true},
                                      {"ids", 0, true},
                                      {"channel", 0, true},
                                      {"where", 0, true},
                                      {"extended-addressing"}});
  if (!line.Parse(argc, argv))
    return line.Mistake(line.Error());
  if (line.Has("help")) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (line.Has("version")) {
    std::printf("molvar-decode %s\n", MOLVAR_VERSION);
    return 0;
  }
  int modes = 0;
  // With no mode option the signals are decoded; more than one mode option is refused.
  TMode mode = TMode::Signals;
  for (const auto &[name, m] : {std::pair<const char *, TMode>{"stats", TMode::Statistics},
                                {"isotp", TMode::IsoTp},
                                {"uds", TMode::Uds},
                                {"j1939", TMode::J1939},
                                {"compare", TMode::Compare},
                                {"infer", TMode::Infer}})
    if (line.Has(name)) {
      mode = m;
      ++modes;
    }
  if (modes > 1)
    return line.Mistake("one of --stats, --isotp, --uds, --j1939, --compare and --infer at a time");
  // --reference and --dbc are accepted only alongside --infer.
  for (const char *option : {"reference", "dbc"})
    if (line.Has(option) && mode != TMode::Infer)
      return line.Mistake("--" + std::string(option) + " goes with --infer");
  // Rows for scripts, of the signals or the figures.
  std::optional<TTableFormat> table;
  if (line.Has("format")) {
    const std::string f = line.Value("format");
    if (f != "text" && f != "csv" && f != "json")
      return line.Mistake("--format: text, csv or json, not \"" + f + "\"");
    if (mode != TMode::Signals && mode != TMode::Statistics)
      return line.Mistake("--format goes with the signals or --stats");
    // "text" is accepted and leaves table empty, which selects the plain line output.
    if (f != "text")
      table = f == "csv" ? TTableFormat::Csv : TTableFormat::Json;
  }
  if (line.Has("wide") && (!table || mode != TMode::Signals))
    return line.Mistake("--wide goes with --format csv or json, for the signals");
  const bool statistics = mode == TMode::Statistics;
  const bool transport = mode == TMode::IsoTp || mode == TMode::Uds || mode == TMode::J1939;
  // The identifiers looked at, in every mode.
  std::optional<TIdFilter> ids;
  if (line.Has("ids")) {
    std::string why;
    ids = TIdFilter::Parse(line.Value("ids"), why);
    if (!ids)
      return line.Mistake("--ids: " + why);
  }
  if (line.Has("channel")) {
    std::string why;
    TChannelMap map;
    if (!ParseChannelMap(line.Value("channel"), map, why))
      return line.Mistake("--channel: " + why);
    // --channel only selects buses here: each bus must map to 0 or to itself, so "1,3" is accepted
    // but a map that renumbers a bus is refused.
    for (size_t bus = 0; bus < map.To.size(); ++bus)
      if (map.To[bus] != 0 && map.To[bus] != bus)
        return line.Mistake("--channel: buses are chosen here, not renumbered");
    Buses = map;
  }
  if (line.Has("extended-addressing") && mode != TMode::IsoTp && mode != TMode::Uds)
    return line.Mistake("--extended-addressing goes with --isotp or --uds");
  // The log's and the database's arguments: the signals' database first,
  // the figures' log first; --database names it in any mode.
  const std::vector<std::string> &args = line.Arguments();
  // Each --database as its bus and file.
  std::vector<std::pair<int, std::string>> dbArgs;
  if (line.Has("database"))
    for (const std::string &value : line.Values("database")) {
      int bus;
      std::string path, why;
      if (!TBusDatabases::ParseBinding(value, bus, path, why))
        return line.Mistake("--database: " + why);
      dbArgs.emplace_back(bus, path);
    }
  // The logs: several are read as one, in time order; a folder stands for
  // the log files it holds.
  std::vector<std::string> logArgs;
  std::string dbArg;
  if (mode == TMode::Infer) {
    if (args.empty())
      return line.Mistake("--infer needs a log (\"-\" for standard input; databases by --database)");
    logArgs = args;
  } else if (mode == TMode::Compare) {
    if (args.size() != 2)
      return line.Mistake("--compare needs two logs (the databases by --database)");
  } else if (transport) {
    // The transport modes reject --database unless --where is given, since a condition may name
    // the databases' signals.
    if (!dbArgs.empty() && !line.Has("where"))
      return line.Mistake("--" + std::string(mode == TMode::J1939 ? "j1939" : mode == TMode::Uds ? "uds" : "isotp") +
                          " reads no database");
    // With no log argument, "-" stands for standard input.
    logArgs = args.empty() ? std::vector<std::string>{"-"} : args;
  } else if (statistics) {
    if (args.empty())
      return line.Mistake("--stats needs a log (\"-\" for standard input)");
    // LOG DATABASE, or logs alone when --database names the databases.
    logArgs = args;
    // Without --database, exactly two arguments mean LOG DATABASE, and the second becomes the
    // database.
    if (dbArgs.empty() && args.size() == 2) {
      dbArg = args[1];
      logArgs.pop_back();
    } else if (dbArgs.empty() && args.size() > 2) {
      return line.Mistake("several logs with --stats take their database by --database");
    }
  } else {
    if (dbArgs.empty() && args.empty())
      return line.Mistake("a database is needed (or one of --stats, --isotp, --uds, --j1939)");
    std::vector<std::string> rest = args;
    // Without --database the first argument is the database and the rest are logs.
    if (dbArgs.empty()) {
      dbArg = rest.front();
      rest.erase(rest.begin());
    }
    logArgs = rest.empty() ? std::vector<std::string>{"-"} : rest;
  }
  // Standard input cannot be read together with other logs.
  if (logArgs.size() > 1 && std::count(logArgs.begin(), logArgs.end(), std::string("-")) > 0)
    return line.Mistake("standard input is read alone, not with other logs");
  TIsoTpOptions isotp;
  isotp.Ids = ids;
  isotp.ExtendedAddressing = line.Has("extended-addressing");
  // What could not be read is said; the rest is used.
  if (!dbArg.empty())
    dbArgs.emplace_back(TBusDatabases::EveryBus, dbArg);
  TBusDatabases dbs;
  for (const auto &[bus, path] : dbArgs) {
    // Any database that cannot be used at all ends the run with status 1.
    std::shared_ptr<const TDatabase> db = LoadDatabase(path.c_str());
    if (!db)
      return 1;
    dbs.Add(bus, std::move(db));
  }
  if (line.Has("where")) {
    std::string why;
    // The condition is parsed after the databases are loaded, because it may name their signals.
    Where = TCondition::Parse(line.Value("where"), &dbs, why);
    if (!Where)
      return line.Mistake("--where: " + why);
  }
  // Comparison opens its own two logs, so it returns before the reader and buffer setup below.
  if (mode == TMode::Compare)
    return PrintComparison(args[0], args[1], dbs, ids);
  std::unique_ptr<TReference> reference;
  if (line.Has("reference")) {
    std::string why;
    reference = TReference::Make(line.Value("reference"), &dbs, why);
    if (!reference)
      return line.Mistake("--reference: " + why);
  }
  // Output is checked as it goes: a full disk ends the run with an error,
  // not with a part of the lines and exit status 0. A terminal sees each
  // line as it is made; a pipe or file gets blocks, and whatever was made
  // whenever the input pauses (a live log).
  static char buffer[1 << 16];
  // A terminal gets line buffering and anything else a 64 KiB full buffer. setvbuf comes before
  // anything is written to stdout on this path, as the C library requires.
  std::setvbuf(stdout, buffer, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, sizeof buffer);
  // The log, in whichever format its first bytes are; one read as it comes
  // (a pipe's pauses let out what was made), several as one.
  const bool several = logArgs.size() > 1 || QFileInfo(QString::fromLocal8Bit(logArgs[0].c_str())).isDir();
  const bool fromFile = logArgs[0] != "-";
  const QString logName = several ? QString("the logs")
                          : fromFile ? QString::fromLocal8Bit(logArgs[0].c_str())
                                     : QString("standard input");
  TInputFile in;
  TOpenedLogs opened;
  std::unique_ptr<TLogReader> single;
  if (several) {
    QStringList names;
    for (const std::string &a : logArgs)
      names << QString::fromLocal8Bit(a.c_str());
    QString error;
    // Folders are expanded into their log files; an empty list means nothing can be read, and the
    // reason is printed.
    names = LogFilesOf(names, error);
    if (names.isEmpty()) {
      std::fprintf(stderr, "molvar-decode: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
    opened = OpenLogs(names);
    if (!opened.Reader) {
      std::fprintf(stderr, "molvar-decode: %s\n", opened.Error.toLocal8Bit().constData());
      return 1;
    }
  } else {
    // With a single log, stdout is flushed each time the input waits, so a live log's lines appear
    // as they are made.
    in.SetOnWait([] { std::fflush(stdout); });
    if (!in.Open(fromFile ? logName : QString("-"))) {
      std::fprintf(stderr, "molvar-decode: cannot read %s: %s\n", logName.toLocal8Bit().constData(),
                   in.errorString().toLocal8Bit().constData());
      return 1;
    }
    QString why;
    single = OpenLogReader(in, fromFile ? logName : QString("-"), why);
    if (!single) {
      std::fprintf(stderr, "molvar-decode: %s: %s\n", logName.toLocal8Bit().constData(), why.toLocal8Bit().constData());
      return 1;
    }
  }
  TLogReader *const reader = several ? opened.Reader.get() : single.get();
  int failed = 0;
  switch (mode) {
  case TMode::Statistics:
    failed = PrintStatistics(*reader, dbs, ids, table);
    break;
  case TMode::IsoTp:
  case TMode::Uds:
    failed = PrintIsoTp(*reader, std::move(isotp), mode == TMode::Uds);
    break;
  case TMode::J1939:
    failed = PrintJ1939(*reader, ids);
    break;
  case TMode::Infer:
    failed = PrintInference(*reader, ids, reference.get(), line.Value("dbc"));
    break;
  default:
    failed = table ? PrintSignalTable(*reader, dbs, ids, *table, line.Has("wide")) : PrintSignals(*reader, dbs, ids);
    break;
  }
  // A failing mode has already reported its reason.
  if (failed)
    return failed;
  // This final flush catches a write failure still held in the buffer, so a full disk never ends
  // with status 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return WriteFailed();
  // A read error is reported after the output and makes the exit status 1.
  if (!reader->Error().isEmpty())
    std::fprintf(stderr, "molvar-decode: reading %s failed: %s\n", logName.toLocal8Bit().constData(),
                 reader->Error().toLocal8Bit().constData());
  if (reader->Skipped() > 0) {
    std::fprintf(stderr, "molvar-decode: %s: %llu lines or objects skipped\n", logName.toLocal8Bit().constData(),
                 static_cast<unsigned long long>(reader->Skipped()));
    // For a single log each skipped entry is shown as FILE:LINE; for several logs the entry's text
    // is shown as it is.
    for (const QString &skip : reader->SkippedFirst())
      line.Say(several ? skip.toLocal8Bit().toStdString()
                       : WhereInFile(logName.toLocal8Bit().toStdString(), skip.toLocal8Bit().toStdString()));
  }
  return reader->Error().isEmpty() ? 0 : 1;
}
