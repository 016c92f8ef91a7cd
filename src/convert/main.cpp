// SPDX-License-Identifier: GPL-3.0-or-later
// molvar-convert: a log of frames from one format into another.
//   molvar-convert [OPTIONS] IN OUT

#include "cli/CommandLine.h"
#include "formats/Conversion.h"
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

void PrintUsage(FILE *to) {
  std::fputs("usage: molvar-convert [OPTIONS] IN... OUT\n"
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
             "                       as in \"100-1FF, 7E8, !7DF\"\n"
             "  --channel BUSES      only these buses, each written as itself or as\n"
             "                       another: \"2\", \"1,3\", \"2=1,3=2\"\n"
             "  --from-time TIME     only frames at or after TIME\n"
             "  --to-time TIME       only frames before TIME; a TIME is seconds since\n"
             "                       the trace's start (\"12.5\") or a local date and\n"
             "                       time (\"2024-01-31T12:00:00.250\")\n"
             "  -h, --help           this text\n"
             "  --version            the version\n"
             "Formats:\n",
             to);
  for (const TLogFormatInfo &f : LogFormats())
    std::fprintf(to, "  %-16s %s (.%s)\n", f.Key, f.Name, f.Extensions.front());
  std::fputs("Prints the frames read, written, left out, not held by the output's\n"
             "format and skipped, by reason.\n"
             "Exit status: 0 converted (what could not be read or written skipped\n"
             "and counted), 1 a file could not be read or written,\n"
             "2 a mistake in the command line.\n",
             to);
}

std::string Local(const QString &s) { return s.toLocal8Bit().toStdString(); }

} // namespace

int main(int argc, char **argv) {
  TCommandLine line("molvar-convert", {{"help", 'h'},
                                       {"version"},
                                       {"from", 0, true},
                                       {"to", 0, true},
                                       {"ids", 0, true},
                                       {"channel", 0, true},
                                       {"from-time", 0, true},
                                       {"to-time", 0, true}});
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
  for (const char *option : {"from", "to"})
    if (line.Has(option)) {
      const TLogFormatInfo *f = LogFormatForKey(line.Value(option));
      if (!f)
        return line.Mistake("--" + std::string(option) + ": no format " + line.Value(option) + " (there are " +
                            Local(ReadableLogFormatKeys()) + ")");
      (std::string(option) == "from" ? from : to) = f;
    }
  TConversion conversion;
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
  for (const char *option : {"from-time", "to-time"})
    if (line.Has(option)) {
      TTimeBound bound;
      if (!ParseTimeBound(line.Value(option), bound))
        return line.Mistake("--" + std::string(option) + ": not a time: " + line.Value(option));
      (std::string(option) == "from-time" ? conversion.From : conversion.To) = bound;
    }
  const std::vector<std::string> &positional = line.Arguments();
  if (positional.size() < 2)
    return line.Mistake("an input and an output file are needed");
  if (std::count(positional.begin(), positional.end() - 1, std::string("-")) > 1)
    return line.Mistake("standard input can be one input only");
  const QString outName = QString::fromLocal8Bit(positional.back().c_str());
  const bool toStdout = outName == "-";
  if (toStdout && !to)
    return line.Mistake("writing to standard output needs --to");
  // A name that says no format is a mistake, not candump's text by default.
  if (!to && !(to = LogFormatOfExtension(outName)))
    return line.Mistake("the format of " + positional.back() + " cannot be told by its name: give --to (" +
                        Local(ReadableLogFormatKeys()) + ")");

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
  TInputFile *single = opened.File.get();
  TLogReader *reader = opened.Reader.get();
  const std::string inLabel = single ? Local(inNames.front()) : std::string("the inputs");

  // A file is replaced only when it is whole; standard output, a device or
  // a FIFO is written as it goes.
  TOutputFile out;
  if (!out.Open(outName)) {
    std::fprintf(stderr, "molvar-convert: cannot write %s: %s\n", positional.back().c_str(), Local(out.errorString()).c_str());
    return 1;
  }
  const std::unique_ptr<TLogWriter> writer = to->Writer();
  TConversionCounts counts;
  QString error;
  bool ok = Convert(*reader, *writer, out, conversion, counts, error, single);
  if (ok && !out.Commit()) {
    error = out.errorString();
    ok = false;
  }
  // A file that could not be made whole was not written at all.
  if (!ok && !out.InPlace())
    counts.Written = 0;

  FILE *report = toStdout ? stderr : stdout;
  std::fprintf(report, "%llu frames read, %llu written", static_cast<unsigned long long>(counts.Read),
               static_cast<unsigned long long>(counts.Written));
  if (counts.LeftOut > 0)
    std::fprintf(report, ", %llu left out by the filters", static_cast<unsigned long long>(counts.LeftOut));
  if (writer->Refused() > 0)
    std::fprintf(report, ", %llu not held by the output's format", static_cast<unsigned long long>(writer->Refused()));
  if (writer->Reduced() > 0)
    std::fprintf(report, ", %llu written in part", static_cast<unsigned long long>(writer->Reduced()));
  std::fprintf(report, ", %llu skipped\n", static_cast<unsigned long long>(reader->Skipped()));
  for (const auto &[reason, count] : reader->SkippedByReason())
    std::fprintf(report, "  %llu %s\n", static_cast<unsigned long long>(count), reason);
  if (writer->Refused() > 0) {
    std::fprintf(report, "Not written:\n");
    for (const auto &[reason, count] : writer->RefusedByReason())
      std::fprintf(report, "  %llu %s\n", static_cast<unsigned long long>(count), reason);
  }
  if (writer->Reduced() > 0) {
    std::fprintf(report, "Written in part:\n");
    for (const auto &[reason, count] : writer->ReducedByReason())
      std::fprintf(report, "  %llu %s\n", static_cast<unsigned long long>(count), reason);
  }
  if (!reader->SkippedFirst().isEmpty()) {
    std::fprintf(report, "The first skipped:\n");
    for (const QString &s : reader->SkippedFirst())
      std::fprintf(report, "  %s\n",
                   (single ? WhereInFile(positional.front() == "-" ? "standard input" : positional.front(), Local(s))
                           : Local(s))
                       .c_str());
  }
  if (!ok) {
    out.Cancel();
    std::fprintf(stderr, "molvar-convert: %s: %s\n", reader->Error().isEmpty() ? positional.back().c_str() : inLabel.c_str(),
                 Local(error).c_str());
    return 1;
  }
  return 0;
}
