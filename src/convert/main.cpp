// SPDX-License-Identifier: GPL-3.0-or-later
// molvar-convert: a log of frames from one format into another.
//   molvar-convert [OPTIONS] IN OUT

#include "formats/Conversion.h"
#include "formats/InputFile.h"
#include "formats/OutputFile.h"
#include "formats/LogFormats.h"

#include <QFile>
#include <QSaveFile>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void PrintUsage(FILE *to) {
  std::fputs("usage: molvar-convert [OPTIONS] IN OUT\n"
             "Converts a log of CAN frames from one format into another. IN or OUT\n"
             "may be \"-\" for standard input or output. Formats are told by the\n"
             "files' extensions, IN's also by its content, or named:\n"
             "  --from FORMAT        the format of IN\n"
             "  --to FORMAT          the format of OUT\n"
             "  --ids FILTER         only identifiers the filter passes: hexadecimal\n"
             "                       identifiers and ranges, \"!\" for exclusions,\n"
             "                       as in \"100-1FF, 7E8, !7DF\"\n"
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
  std::fputs("Prints the frames read, written, left out and skipped by reason.\n"
             "Exit status: 0 converted (lines or objects that are no classic CAN\n"
             "frames skipped and counted), 1 a file could not be read or written,\n"
             "2 a mistake in the command line.\n",
             to);
}

int Usage(const char *problem, const char *what = "") {
  std::fprintf(stderr, "molvar-convert: %s%s\n", problem, what);
  std::fputs("Try 'molvar-convert --help'.\n", stderr);
  return 2;
}

std::string Local(const QString &s) { return s.toLocal8Bit().toStdString(); }

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> positional;
  const TLogFormatInfo *from = nullptr, *to = nullptr;
  TConversion conversion;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("molvar-convert %s\n", MOLVAR_VERSION);
      return 0;
    }
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
      if (arg == "--")
        for (++i; i < argc; ++i)
          positional.push_back(argv[i]);
      else
        positional.push_back(arg);
      continue;
    }
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (arg == "--from" || arg == "--to" || arg == "--ids" || arg == "--from-time" || arg == "--to-time") {
      if (i + 1 == argc)
        return Usage("a value is missing after ", arg.c_str());
      value = argv[++i];
    }
    if (arg == "--from" || arg == "--to") {
      const TLogFormatInfo *f = LogFormatForKey(value);
      if (!f)
        return Usage("no such format: ", value.c_str());
      (arg == "--from" ? from : to) = f;
    } else if (arg == "--ids") {
      std::string why;
      conversion.Ids = TIdFilter::Parse(value, why);
      if (!conversion.Ids)
        return Usage("--ids: ", why.c_str());
    } else if (arg == "--from-time" || arg == "--to-time") {
      TTimeBound bound;
      if (!ParseTimeBound(value, bound))
        return Usage("not a time: ", value.c_str());
      (arg == "--from-time" ? conversion.From : conversion.To) = bound;
    } else {
      return Usage("unknown option ", argv[i]);
    }
  }
  if (positional.size() != 2)
    return Usage(positional.size() < 2 ? "an input and an output file are needed" : "one input and one output file");
  const QString inName = QString::fromLocal8Bit(positional[0].c_str());
  const QString outName = QString::fromLocal8Bit(positional[1].c_str());
  const bool toStdout = outName == "-";
  if (toStdout && !to)
    return Usage("writing to standard output needs --to");

  TInputFile in;
  if (!in.Open(inName)) {
    std::fprintf(stderr, "molvar-convert: cannot read %s: %s\n", positional[0].c_str(), Local(in.errorString()).c_str());
    return 1;
  }
  std::unique_ptr<TLogReader> reader;
  QString why;
  if (from)
    reader = from->Reader(in);
  else
    reader = OpenLogReader(in, inName == "-" ? QString("standard input") : inName, why);
  if (!reader) {
    std::fprintf(stderr, "molvar-convert: %s\n", Local(why).c_str());
    return 1;
  }
  if (!to)
    to = &LogFormatForFileName(outName);

  // A file is replaced only when it is whole; standard output, a device or
  // a FIFO is written as it goes.
  TOutputFile out;
  if (!out.Open(outName)) {
    std::fprintf(stderr, "molvar-convert: cannot write %s: %s\n", positional[1].c_str(), Local(out.errorString()).c_str());
    return 1;
  }
  const std::unique_ptr<TLogWriter> writer = to->Writer();
  TConversionCounts counts;
  QString error;
  bool ok = Convert(*reader, *writer, out, conversion, counts, error);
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
  std::fprintf(report, ", %llu skipped\n", static_cast<unsigned long long>(reader->Skipped()));
  for (const auto &[reason, count] : reader->SkippedByReason())
    std::fprintf(report, "  %llu %s\n", static_cast<unsigned long long>(count), reason);
  if (!reader->SkippedFirst().isEmpty()) {
    std::fprintf(report, "The first skipped:\n");
    for (const QString &s : reader->SkippedFirst())
      std::fprintf(report, "  %s\n", Local(s).c_str());
  }
  if (!ok) {
    out.Cancel();
    std::fprintf(stderr, "molvar-convert: %s: %s\n", reader->Error().isEmpty() ? positional[1].c_str() : positional[0].c_str(),
                 Local(error).c_str());
    return 1;
  }
  return 0;
}
