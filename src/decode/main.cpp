// SPDX-License-Identifier: GPL-3.0-or-later
// molvar-decode: the signals of a log's frames by a CAN database, the
// figures of a log per identifier, or the messages its transport protocols
// carry (ISO-TP, UDS and OBD-II over it, J1939).
//   molvar-decode DATABASE [LOG]
//   molvar-decode --stats LOG [DATABASE]
//   molvar-decode --isotp|--uds [--ids FILTER] [--extended-addressing] LOG
//   molvar-decode --j1939 LOG

#include "can/DatabaseFile.h"
#include "can/Diagnostics.h"
#include "can/Frame.h"
#include "can/IsoTp.h"
#include "can/J1939.h"
#include "formats/InputFile.h"
#include "formats/LogFormats.h"
#include "trace/LogStatistics.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {
const char *const Usage =
    "usage: molvar-decode DATABASE [LOG]\n"
    "       molvar-decode --stats LOG [DATABASE]\n"
    "       molvar-decode --isotp|--uds [--ids FILTER] [--extended-addressing] LOG\n"
    "       molvar-decode --j1939 LOG\n"
    "Reads a log of frames (candump, ASC, BLF, TRC or CSV, told by its content)\n"
    "from the file LOG or from standard input and prints, for every frame the\n"
    "database (DBC, KCD or SYM) describes, one line per signal in it:\n"
    "identifier, message, signal, value and unit. Statements of the database\n"
    "that cannot be read and lines or objects of the log that are not frames\n"
    "are reported on standard error.\n"
    "With --stats, prints a line per identifier of the log: identifier,\n"
    "message name, count, mean period, shortest and longest gap and, with a\n"
    "database, the expected period (milliseconds; - where there is none).\n"
    "With --isotp, prints the ISO-TP messages the frames carry, reassembled:\n"
    "time (seconds since the log's start), identifier, direction, length and\n"
    "payload, and the flow control that was asked; a broken transfer as\n"
    "\"broken\" with its reason. --uds prints the same messages as the UDS or\n"
    "OBD-II requests and responses they are (services, identifiers and\n"
    "negative response codes by name). They look at 7DF, 7E0-7EF and 29-bit\n"
    "18DAxxxx/18DBxxxx unless --ids names identifiers (as 600-6FF,!6F0).\n"
    "With --j1939, prints each parameter group of the 29-bit frames, those\n"
    "of the transport protocol (BAM, RTS/CTS) reassembled: time, priority,\n"
    "PGN and its name, source, destination, length and payload.\n";

int WriteFailed() {
  std::fprintf(stderr, "molvar-decode: writing the output failed: %s\n", std::strerror(errno));
  return 1;
}

// The database, with what could not be read said; none when none is usable.
std::optional<TDatabase> LoadDatabase(const char *path) {
  TDatabaseFile file = ReadDatabaseFile(path);
  if (file.Database)
    for (const std::string &problem : DatabaseProblems(*file.Database, path))
      std::fprintf(stderr, "molvar-decode: %s\n", problem.c_str());
  if (!file.Error.empty()) {
    std::fprintf(stderr, file.Readable ? "molvar-decode: %s is no CAN database: %s\n" : "molvar-decode: cannot read %s: %s\n",
                 path, file.Error.c_str());
    return std::nullopt;
  }
  return std::move(file.Database);
}

// Microseconds in a larger unit (unit microseconds, digits decimals),
// whatever the locale.
std::string Decimal(int64_t us, int64_t unit, int digits) {
  const int64_t a = us < 0 ? -us : us;
  char text[40];
  std::snprintf(text, sizeof text, "%s%lld.%0*lld", us < 0 ? "-" : "", static_cast<long long>(a / unit), digits,
                static_cast<long long>(a % unit));
  return text;
}

std::string Ms(int64_t us) { return Decimal(us, 1000, 3); }

int PrintStatistics(TLogReader &reader, const TDatabase *db) {
  TLogStatistics stats;
  TLogRecord r;
  while (reader.Next(r))
    stats.Add(MaskedId(r.Msg), IsExtended(r.Msg), r.TimeUs);
  if (std::fputs("# identifier message count period_ms shortest_ms longest_ms expected_ms\n", stdout) < 0)
    return WriteFailed();
  for (const TLogStatistics::TEntry &e : stats.Entries()) {
    const TDbMessage *m = db ? db->Find(e.Id, e.Extended) : nullptr;
    double period = 0;
    const bool hasPeriod = TLogStatistics::PeriodUs(e, period);
    std::string line = e.Extended ? QString("%1").arg(e.Id, 8, 16, QChar('0')).toUpper().toStdString()
                                  : QString("%1").arg(e.Id, 3, 16, QChar('0')).toUpper().toStdString();
    line += ' ' + (m && !m->Name.empty() ? m->Name : std::string("-"));
    line += ' ' + std::to_string(e.Count);
    line += ' ' + (hasPeriod ? Ms(static_cast<int64_t>(period + 0.5)) : std::string("-"));
    line += ' ' + (e.Count > 1 ? Ms(e.ShortestUs) : std::string("-"));
    line += ' ' + (e.Count > 1 ? Ms(e.LongestUs) : std::string("-"));
    line += ' ' + (m && m->CycleTimeMs > 0 ? std::to_string(m->CycleTimeMs) : std::string("-"));
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
      return WriteFailed();
  }
  return 0;
}

int PrintSignals(TLogReader &reader, const TDatabase &db) {
  TLogRecord r;
  while (reader.Next(r)) {
    for (std::string &out : DecodedLines(db, MaskedId(r.Msg), IsExtended(r.Msg), r.Msg.Data, PayloadLength(r.Msg))) {
      out += '\n';
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
        return WriteFailed();
    }
  }
  return 0;
}

// Seconds with six decimals since the log's start.
std::string Seconds(int64_t us) { return Decimal(us, 1000000, 6); }

std::string HexBytes(const std::vector<uint8_t> &bytes) {
  std::string text;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, " %02X", v);
    text += b;
  }
  return text;
}

bool Put(const std::string &line) { return std::fwrite(line.data(), 1, line.size(), stdout) == line.size(); }

enum class TMode { Signals, Statistics, IsoTp, Uds, J1939 };

// Each frame of the log to a transport monitor, each message it gives out
// to a line; the messages still open at the end too.
template <typename TMonitor, typename TMessage>
int PrintMessages(TLogReader &reader, TMonitor &monitor, const std::function<std::string(const TMessage &)> &line) {
  std::vector<TMessage> done;
  auto flush = [&] {
    for (const TMessage &m : done)
      if (!Put(line(m) + '\n'))
        return false;
    done.clear();
    return true;
  };
  TLogRecord r;
  while (reader.Next(r)) {
    monitor.Take(r.Msg, r.Direction, r.TimeUs, done);
    if (!done.empty() && !flush())
      return WriteFailed();
  }
  monitor.Finish(done);
  return flush() ? 0 : WriteFailed();
}

int PrintIsoTp(TLogReader &reader, TIsoTpOptions options, bool uds) {
  TIsoTpMonitor monitor(std::move(options));
  return PrintMessages<TIsoTpMonitor, TIsoTpMessage>(reader, monitor, [uds](const TIsoTpMessage &m) {
    char head[64];
    std::snprintf(head, sizeof head, m.Extended ? " %08X" : " %03X", m.Id);
    std::string line = Seconds(m.StartUs) + head;
    if (m.AddressExtension >= 0) {
      std::snprintf(head, sizeof head, " AE %02X", m.AddressExtension);
      line += head;
    }
    line += m.Direction == TDirection::Tx ? " Tx " : " Rx ";
    line += std::to_string(m.State == TIsoTpMessage::TState::Broken ? m.Payload.size() : m.Length);
    if (m.State == TIsoTpMessage::TState::Broken)
      line += " broken (" + m.Problem + "):" + HexBytes(m.Payload);
    else if (uds)
      line += ' ' + DescribeDiagnostic(m.Payload);
    else
      line += ':' + HexBytes(m.Payload);
    if (m.HasFlow && !uds)
      line += " (block size " + std::to_string(m.BlockSize) + ", STmin " + STminText(m.STmin) + ")";
    return line;
  });
}

int PrintJ1939(TLogReader &reader) {
  TJ1939Monitor monitor;
  return PrintMessages<TJ1939Monitor, TJ1939Message>(reader, monitor, [](const TJ1939Message &m) {
    char head[96];
    const std::string name = J1939GroupName(m.Pgn);
    std::snprintf(head, sizeof head, " %u %05X %s %02X %02X %s ", m.Priority, m.Pgn, name.empty() ? "-" : name.c_str(),
                  m.Source, m.Destination, m.Direction == TDirection::Tx ? "Tx" : "Rx");
    std::string line = Seconds(m.StartUs) + head;
    line += m.Transport == TJ1939Message::TTransport::Broadcast    ? "BAM "
            : m.Transport == TJ1939Message::TTransport::Connection ? "CMDT "
            : m.Transport == TJ1939Message::TTransport::Extended   ? "ETP "
                                                                   : "";
    line += std::to_string(m.State == TJ1939Message::TState::Broken ? m.Payload.size() : m.Length);
    if (m.State == TJ1939Message::TState::Broken)
      line += " broken (" + m.Problem + ")";
    return line + ':' + HexBytes(m.Payload);
  });
}

bool IsOption(const char *arg) { return arg[0] == '-' && arg[1] != '\0'; }

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("molvar-decode %s\n", MOLVAR_VERSION);
    return 0;
  }
  const char *first = argc >= 2 ? argv[1] : "";
  const TMode mode = !std::strcmp(first, "--stats")   ? TMode::Statistics
                     : !std::strcmp(first, "--isotp") ? TMode::IsoTp
                     : !std::strcmp(first, "--uds")   ? TMode::Uds
                     : !std::strcmp(first, "--j1939") ? TMode::J1939
                                                      : TMode::Signals;
  const bool statistics = mode == TMode::Statistics;
  const bool transport = mode == TMode::IsoTp || mode == TMode::Uds || mode == TMode::J1939;
  // The transport modes' options, then their log.
  TIsoTpOptions isotp;
  int next = 2;
  while (transport && next < argc && IsOption(argv[next])) {
    const bool isotpMode = mode != TMode::J1939;
    if (isotpMode && !std::strcmp(argv[next], "--extended-addressing")) {
      isotp.ExtendedAddressing = true;
      ++next;
    } else if (isotpMode && !std::strcmp(argv[next], "--ids") && next + 1 < argc) {
      std::string why;
      isotp.Ids = TIdFilter::Parse(argv[next + 1], why);
      if (!isotp.Ids) {
        std::fprintf(stderr, "molvar-decode: --ids %s: %s\n", argv[next + 1], why.c_str());
        return 2;
      }
      next += 2;
    } else {
      std::fprintf(stderr, "molvar-decode: unknown option %s\n", argv[next]);
      std::fputs(Usage, stderr);
      return 2;
    }
  }
  // The log's and the database's arguments.
  const char *logArg = transport    ? (next < argc ? argv[next] : nullptr)
                       : statistics ? (argc >= 3 ? argv[2] : nullptr)
                                    : (argc == 3 ? argv[2] : nullptr);
  const char *dbArg = transport ? nullptr : statistics ? (argc == 4 ? argv[3] : nullptr) : (argc >= 2 ? argv[1] : nullptr);
  const bool wrongCount = transport    ? next != argc - 1
                          : statistics ? (argc < 3 || argc > 4)
                                       : (argc < 2 || argc > 3);
  for (int i = transport ? next : statistics ? 2 : 1; i < argc; ++i)
    if (IsOption(argv[i])) {
      std::fprintf(stderr, "molvar-decode: unknown option %s\n", argv[i]);
      std::fputs(Usage, stderr);
      return 2;
    }
  if (wrongCount) {
    std::fputs(Usage, stderr);
    return 2;
  }
  // What could not be read is said; the rest is used.
  std::optional<TDatabase> db;
  if (dbArg && !(db = LoadDatabase(dbArg)))
    return 1;
  // Output is checked as it goes: a full disk ends the run with an error,
  // not with a part of the lines and exit status 0.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  // The log, in whichever format its first bytes are.
  const bool fromFile = logArg && std::strcmp(logArg, "-") != 0;
  const QString logName = fromFile ? QString::fromLocal8Bit(logArg) : QString("standard input");
  TInputFile in;
  if (!in.Open(fromFile ? logName : QString("-"))) {
    std::fprintf(stderr, "molvar-decode: cannot read %s: %s\n", logName.toLocal8Bit().constData(),
                 in.errorString().toLocal8Bit().constData());
    return 1;
  }
  QString why;
  const std::unique_ptr<TLogReader> reader = OpenLogReader(in, fromFile ? logName : QString("-"), why);
  if (!reader) {
    std::fprintf(stderr, "molvar-decode: %s: %s\n", logName.toLocal8Bit().constData(), why.toLocal8Bit().constData());
    return 1;
  }
  int failed = 0;
  switch (mode) {
  case TMode::Statistics:
    failed = PrintStatistics(*reader, db ? &*db : nullptr);
    break;
  case TMode::IsoTp:
  case TMode::Uds:
    failed = PrintIsoTp(*reader, std::move(isotp), mode == TMode::Uds);
    break;
  case TMode::J1939:
    failed = PrintJ1939(*reader);
    break;
  default:
    failed = PrintSignals(*reader, *db);
    break;
  }
  if (failed)
    return failed;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return WriteFailed();
  if (!reader->Error().isEmpty())
    std::fprintf(stderr, "molvar-decode: reading %s failed: %s\n", logName.toLocal8Bit().constData(),
                 reader->Error().toLocal8Bit().constData());
  if (reader->Skipped() > 0) {
    std::fprintf(stderr, "molvar-decode: %llu lines or objects skipped\n",
                 static_cast<unsigned long long>(reader->Skipped()));
    for (const QString &skip : reader->SkippedFirst())
      std::fprintf(stderr, "molvar-decode: %s\n", skip.toLocal8Bit().constData());
  }
  return reader->Error().isEmpty() ? 0 : 1;
}
