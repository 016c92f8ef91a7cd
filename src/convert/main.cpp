// SPDX-License-Identifier: GPL-3.0-or-later
// molvar-convert: a log of frames from one format into another.
//   molvar-convert [OPTIONS] IN OUT

#include "cli/CommandLine.h"
#include "formats/Conversion.h"
#include "analysis/Condition.h"
#include "analysis/Trigger.h"
#include "database/BusDatabases.h"
#include "database/DatabaseFile.h"
#include "database/DbcWriter.h"
#include "formats/InputFile.h"
#include "formats/OutputFile.h"
#include "formats/LogFormats.h"
#include "formats/MergedLog.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Usage goes to the stream given; --help prints it to standard output. The list of formats is
// built from LogFormats at run time, so a newly registered format shows up here without editing
// the text.
void PrintUsage(FILE *to) {
  std::fputs("usage: molvar-convert [OPTIONS] IN... OUT\n"
             "       molvar-convert DATABASE OUT.dbc\n"
             "Converts a log of CAN frames from one format into another. IN or OUT\n"
             "may be \"-\" for standard input or output. Several INs are read as one\n"
             "log, their frames merged in time order (a logger's split files, buses\n"
             "recorded apart); a folder stands for the log files it holds, in the\n"
             "order of their names. Formats are told by the files' extensions, IN's also\n"
             "by its content, or named:\n"
             "  --from FORMAT        the format of IN\n"
             "  --to FORMAT          the format of OUT\n"
             "  --ids FILTER         only identifiers the filter passes: hexadecimal\n"
             "                       identifiers and ranges, \"!\" for exclusions,\n"
             "                       as in \"100-1FF, 7E8, !7DF\"; \"2:\" before an\n"
             "                       entry binds it to bus 2 (\"2:100-1FF\", \"3:*\")\n"
             "  --channel BUSES      only these buses, each written as itself or as\n"
             "                       another: \"2\", \"1,3\", \"2=1,3=2\"\n"
             "  --from-time TIME     only frames at or after TIME\n"
             "  --to-time TIME       only frames before TIME; a TIME is seconds since\n"
             "                       the trace's start (\"12.5\") or a local date and\n"
             "                       time (\"2024-01-31T12:00:00.250\")\n"
             "  -d, --database [BUS=]FILE  a database (DBC, KCD, SYM) whose signals\n"
             "                       --where and --trigger name; with BUS=, that\n"
             "                       bus's alone. May be given more than once\n"
             "  --where CONDITION    only frames that meet the condition, as in\n"
             "                       \"EngineSpeed > 3000 && Gear == 4\",\n"
             "                       \"id == 7E8 && data[0] == 0x62\" (an identifier is\n"
             "                       hexadecimal), \"changes(DoorOpen)\"\n"
             "  --trigger CONDITION  each time the condition turns true, the frames\n"
             "                       from --before seconds before it to --after\n"
             "                       seconds after it: the first time to OUT, the\n"
             "                       next beside it, numbered (out-2.log, ...)\n"
             "  --before SECONDS     with --trigger: kept before it (0 unless given)\n"
             "  --after SECONDS      with --trigger: kept after it (0 unless given)\n"
             "  -h, --help           this text\n"
             "  --version            the version\n"
             "Formats:\n",
             to);
  // Each format gets one line: its key, its name and only the first of its extensions.
  for (const TLogFormatInfo &f : LogFormats())
    std::fprintf(to, "  %-16s %s (.%s)\n", f.Key, f.Name, f.Extensions.front());
  std::fputs("A database (DBC, KCD, SYM) given with an OUT ending in .dbc is written as\n"
             "a DBC, its comments, attributes, value tables and multiplexing kept;\n"
             "what it holds, the statements not kept and any change a DBC needed are\n"
             "printed.\n"
             "Prints the frames read, written, left out, not held by the output's\n"
             "format and skipped, by reason.\n"
             "Exit status: 0 converted (what could not be read or written skipped\n"
             "and counted), 1 a file could not be read or written,\n"
             "2 a mistake in the command line.\n",
             to);
}

// Turns a Qt string into the local 8-bit encoding so it can go to printf-style output and to
// std::string messages.
std::string Local(const QString &s) { return s.toLocal8Bit().toStdString(); }

// Compares the last four bytes without regard to case and needs at least one character before
// them: "a.DBC" passes, ".dbc" alone does not.
bool EndsWithDbc(const std::string &name) {
  return name.size() > 4 && QString::fromLocal8Bit(name.substr(name.size() - 4).c_str()).toLower() == ".dbc";
}

// A database (DBC, KCD, SYM) written as a DBC: what it holds, the
// statements of the input not kept, and each change the DBC needed.
int ConvertDatabase(const TCommandLine &line, const std::string &in, const std::string &out) {
  // The loader's messages are passed on whether or not it succeeded; a null database means the
  // file could not be read, which is exit status 1.
  std::vector<std::string> said;
  const std::shared_ptr<const TDatabase> db = LoadDatabaseForProgram(in, said);
  for (const std::string &s : said)
    line.Say(s);
  if (!db)
    return 1;
  std::vector<std::string> changes;
  // With "-", the DBC text takes standard output, so the report further down goes to standard
  // error to keep the two apart.
  if (out == "-") {
    const std::string text = WriteDbc(*db, changes);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    std::string error;
    if (!SaveDbc(*db, out, changes, error)) {
      line.Say(out + ": " + error);
      return 1;
    }
  }
  FILE *report = out == "-" ? stderr : stdout;
  // Counts the signals outside any message plus those of each message: three messages of 2, 4 and
  // 0 signals and one independent signal make 7.
  size_t signalCount = db->IndependentSignals.size();
  for (const TDbMessage &m : db->Messages)
    signalCount += m.Signals.size();
  std::fprintf(report, "%zu %s, %zu %s written\n", db->Messages.size(), db->Messages.size() == 1 ? "message" : "messages",
               signalCount, signalCount == 1 ? "signal" : "signals");
  // Each kind of input statement that was not kept is reported once, with its count.
  for (const auto &[keyword, count] : db->Skipped)
    std::fprintf(report, "not kept: %zu %s %s\n", count, keyword.c_str(), count == 1 ? "statement" : "statements");
  for (const std::string &c : changes)
    std::fprintf(report, "%s\n", c.c_str());
  return 0;
}

// What was read, written, left out, not held and skipped; inName names the
// one input the skipped lines are of (empty for several, whose reader names
// them).
void Report(FILE *report, const TConversionCounts &counts, const TWriterCounts &writers, const TLogReader &reader,
            const QString &inName) {
  // Read, written and skipped counts are always printed. The filter, refused and reduced counts
  // are printed only when they are not zero.
  std::fprintf(report, "%llu frames read, %llu written", static_cast<unsigned long long>(counts.Read),
               static_cast<unsigned long long>(counts.Written));
  if (counts.LeftOut > 0)
    std::fprintf(report, ", %llu left out by the filters", static_cast<unsigned long long>(counts.LeftOut));
  if (writers.Refused > 0)
    std::fprintf(report, ", %llu not held by the output's format", static_cast<unsigned long long>(writers.Refused));
  if (writers.Reduced > 0)
    std::fprintf(report, ", %llu written in part", static_cast<unsigned long long>(writers.Reduced));
  std::fprintf(report, ", %llu skipped\n", static_cast<unsigned long long>(reader.Skipped()));
  for (const auto &[reason, count] : reader.SkippedByReason())
    std::fprintf(report, "  %llu %s\n", static_cast<unsigned long long>(count), reason);
  if (writers.Refused > 0) {
    std::fprintf(report, "Not written:\n");
    for (const auto &[reason, count] : writers.RefusedByReason)
      std::fprintf(report, "  %llu %s\n", static_cast<unsigned long long>(count), reason);
  }
  if (writers.Reduced > 0) {
    std::fprintf(report, "Written in part:\n");
    for (const auto &[reason, count] : writers.ReducedByReason)
      std::fprintf(report, "  %llu %s\n", static_cast<unsigned long long>(count), reason);
  }
  // With one input the first skipped lines are prefixed by WhereInFile with that file's name. With
  // several inputs inName is empty, and each line is printed as the merged reader gave it.
  if (!reader.SkippedFirst().isEmpty()) {
    std::fprintf(report, "The first skipped:\n");
    for (const QString &s : reader.SkippedFirst())
      std::fprintf(report, "  %s\n", (inName.isEmpty() ? Local(s) : WhereInFile(Local(inName), Local(s))).c_str());
  }
}

} // namespace

// In the option table, only database has a fourth field set; it is also the only option read below
// as several values through Values.
int main(int argc, char **argv) {
  TCommandLine line("molvar-convert", {{"help", 'h'},
                                       {"version"},
                                       {"from", 0, true},
                                       {"to", 0, true},
                                       {"ids", 0, true},
                                       {"channel", 0, true},
                                       {"from-time", 0, true},
                                       {"to-time", 0, true},
                                       {"database", 'd', true, true},
                                       {"where", 0, true},
                                       {"trigger", 0, true},
                                       {"before", 0, true},
                                       {"after", 0, true}});
  // Whatever Mistake returns becomes the exit status for every command-line mistake below.
  if (!line.Parse(argc, argv))
    return line.Mistake(line.Error());
  if (line.Has("help")) {
    PrintUsage(stdout);
    return 0;
  }
  if (line.Has("version")) {
    std::printf("molvar-convert %s\n", MOLVAR_VERSION);
    return 0;
  }
  const TLogFormatInfo *from = nullptr, *to = nullptr;
  // One loop handles both --from and --to; the ternary picks which pointer receives the format
  // that was found.
  for (const char *option : {"from", "to"})
    if (line.Has(option)) {
      const TLogFormatInfo *f = LogFormatForKey(line.Value(option));
      if (!f)
        return line.Mistake("--" + std::string(option) + ": no format " + line.Value(option) + " (there are " +
                            Local(ReadableLogFormatKeys()) + ")");
      (std::string(option) == "from" ? from : to) = f;
    }
  TConversion conversion;
  // A null filter from Parse means the text was rejected, and why holds the reason.
  if (line.Has("ids")) {
    std::string why;
    conversion.Ids = TIdFilter::Parse(line.Value("ids"), why);
    if (!conversion.Ids)
      return line.Mistake("--ids: " + why);
  }
  if (line.Has("channel")) {
    std::string why;
    TChannelMap map;
    if (!ParseChannelMap(line.Value("channel"), map, why))
      return line.Mistake("--channel: " + why);
    conversion.Channels = map;
  }
  // Both time bounds go through the same parser, and the option's name decides whether it becomes
  // the lower or the upper bound.
  for (const char *option : {"from-time", "to-time"})
    if (line.Has(option)) {
      TTimeBound bound;
      if (!ParseTimeBound(line.Value(option), bound))
        return line.Mistake("--" + std::string(option) + ": not a time: " + line.Value(option));
      (std::string(option) == "from-time" ? conversion.From : conversion.To) = bound;
    }
  // The databases the conditions' signals are found in.
  TBusDatabases dbs;
  std::vector<std::pair<int, std::string>> dbArgs;
  // When --database is absent this loop runs over an empty vector. Bindings are only parsed here;
  // the files are loaded further down, once the output's format has been settled.
  for (const std::string &value : line.Has("database") ? line.Values("database") : std::vector<std::string>{}) {
    int bus;
    std::string path, why;
    if (!TBusDatabases::ParseBinding(value, bus, path, why))
      return line.Mistake("--database: " + why);
    dbArgs.emplace_back(bus, path);
  }
  if (!dbArgs.empty() && !line.Has("where") && !line.Has("trigger"))
    return line.Mistake("--database goes with --where or --trigger");
  // --before and --after reuse the time parser but accept neither a date nor a negative span, so
  // only a plain, non-negative count of seconds gets through.
  int64_t beforeUs = 0, afterUs = 0;
  for (const char *option : {"before", "after"})
    if (line.Has(option)) {
      if (!line.Has("trigger"))
        return line.Mistake("--" + std::string(option) + " goes with --trigger");
      TTimeBound span;
      if (!ParseTimeBound(line.Value(option), span) || span.Wall || span.Us < 0)
        return line.Mistake("--" + std::string(option) + ": not a number of seconds: " + line.Value(option));
      (std::string(option) == "before" ? beforeUs : afterUs) = span.Us;
    }
  // The last positional argument is OUT and all the others are inputs, so at least two are needed.
  const std::vector<std::string> &positional = line.Arguments();
  if (positional.size() < 2)
    return line.Mistake("an input and an output file are needed");
  // A .dbc output counts as a database conversion only when --to is not given; with --to the name
  // is treated as a log. --before and --after need not be listed because they already require
  // --trigger.
  if (EndsWithDbc(positional.back()) && !line.Has("to")) {
    for (const char *option : {"from", "ids", "channel", "from-time", "to-time", "database", "where", "trigger"})
      if (line.Has(option))
        return line.Mistake("--" + std::string(option) + " is for logs, not for a database written as a DBC");
    if (positional.size() != 2)
      return line.Mistake("one database is written as a DBC at a time");
    return ConvertDatabase(line, positional[0], positional[1]);
  }
  // Counts "-" among the inputs only, leaving out the final OUT.
  if (std::count(positional.begin(), positional.end() - 1, std::string("-")) > 1)
    return line.Mistake("standard input can be one input only");
  const QString outName = QString::fromLocal8Bit(positional.back().c_str());
  const bool toStdout = outName == "-";
  // Standard output has no extension to tell the format from.
  if (toStdout && !to)
    return line.Mistake("writing to standard output needs --to");
  // A name that says no format is a mistake, not candump's text by default.
  if (!to && !(to = LogFormatOfExtension(outName)))
    return line.Mistake("the format of " + positional.back() + " cannot be told by its name: give --to (" +
                        Local(ReadableLogFormatKeys()) + ")");

  // --trigger writes numbered files next to OUT, which standard output cannot hold.
  if (line.Has("trigger") && toStdout)
    return line.Mistake("--trigger writes files, not standard output");
  // Loading a database file that fails ends with status 1 (a file could not be read), not with a
  // command-line mistake.
  for (const auto &[bus, path] : dbArgs) {
    std::vector<std::string> said;
    std::shared_ptr<const TDatabase> db = LoadDatabaseForProgram(path, said);
    for (const std::string &s : said)
      line.Say(s);
    if (!db)
      return 1;
    dbs.Add(bus, std::move(db));
  }
  // Conditions are parsed against the bus databases loaded just above, so the signal names they
  // use are resolved through those databases.
  std::unique_ptr<TCondition> where, trigger;
  for (const char *option : {"where", "trigger"})
    if (line.Has(option)) {
      std::string why;
      std::unique_ptr<TCondition> c = TCondition::Parse(line.Value(option), &dbs, why);
      if (!c)
        return line.Mistake("--" + std::string(option) + ": " + why);
      (std::string(option) == "where" ? where : trigger) = std::move(c);
    }
  // The lambda captures where by reference; where lives until main returns, so it stays valid for
  // the whole conversion that calls it.
  if (where)
    conversion.Where = [&where](const TLogRecord &r) { return where->Matches(TFrameRef::Of(r.Frame)); };

  // Every positional argument except the last is an input. LogFilesOf expands folders into their
  // log files, and an empty result carries its reason in why.
  QStringList inNames;
  for (size_t i = 0; i + 1 < positional.size(); ++i)
    inNames << QString::fromLocal8Bit(positional[i].c_str());
  QString why;
  inNames = LogFilesOf(inNames, why);
  if (inNames.isEmpty()) {
    std::fprintf(stderr, "molvar-convert: %s\n", Local(why).c_str());
    return 1;
  }
  // One input is read as it is (a pipe's pauses let out what was made);
  // several as one.
  TOpenedLogs opened = OpenLogs(inNames, from);
  if (!opened.Reader) {
    std::fprintf(stderr, "molvar-convert: %s\n", Local(opened.Error).c_str());
    return 1;
  }
  // File is set only when there is a single input, so a null single stands for several inputs
  // everywhere below.
  TInputFile *single = opened.File.get();
  TLogReader *reader = opened.Reader.get();
  const std::string inLabel = single ? Local(inNames.front()) : std::string("the inputs");
  // The one input the skipped lines are of; several name their own.
  const QString shownIn = !single ? QString() : inNames.front() == "-" ? QString("standard input") : inNames.front();

  // With --trigger, the report and the list of files written are printed even when the conversion
  // fails, and the error follows on standard error.
  if (trigger) {
    TTrigger occurrences(*trigger, beforeUs, afterUs);
    TConversionCounts counts;
    TWriterCounts writers;
    QStringList written;
    QString error;
    const bool ok = ConvertOccurrences(*reader, *to, outName, conversion, occurrences, counts, writers, written, error);
    Report(stdout, counts, writers, *reader, shownIn);
    std::printf("%d occurrences", occurrences.Occurrences());
    for (const QString &f : written)
      std::printf("%s %s", &f == &written.front() ? ":" : ",", Local(f).c_str());
    std::printf("\n");
    if (!ok) {
      std::fprintf(stderr, "molvar-convert: %s\n", Local(error).c_str());
      return 1;
    }
    return 0;
  }

  // A file is replaced only when it is whole; standard output, a device or
  // a FIFO is written as it goes.
  TOutputFile out;
  // A failure to open is reported with the name exactly as it was typed.
  if (!out.Open(outName)) {
    std::fprintf(stderr, "molvar-convert: cannot write %s: %s\n", positional.back().c_str(), Local(out.errorString()).c_str());
    return 1;
  }
  const std::unique_ptr<TLogWriter> writer = to->Writer();
  TConversionCounts counts;
  QString error;
  // single may be null, meaning the inputs were merged.
  bool ok = Convert(*reader, *writer, out, conversion, counts, error, single);
  // Commit is attempted only after a successful conversion, and its failure is treated like any
  // other write error.
  if (ok && !out.Commit()) {
    error = out.errorString();
    ok = false;
  }
  // A file that could not be made whole was not written at all.
  if (!ok && !out.InPlace())
    counts.Written = 0;

  TWriterCounts writers;
  writers.Add(*writer);
  // When the frames go to standard output, the report goes to standard error so the two do not
  // mix.
  Report(toStdout ? stderr : stdout, counts, writers, *reader, shownIn);
  // The error is blamed on the inputs when the reader reports one, otherwise on the output file.
  if (!ok) {
    out.Cancel();
    std::fprintf(stderr, "molvar-convert: %s: %s\n", reader->Error().isEmpty() ? positional.back().c_str() : inLabel.c_str(),
                 Local(error).c_str());
    return 1;
  }
  return 0;
}
