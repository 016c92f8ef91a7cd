// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogFormats.h"

#include "Asc.h"
#include "Blf.h"
#include "Candump.h"
#include "Csv.h"
#include "Mf4.h"
#include "Pcap.h"
#include "Trc.h"
#include "InputFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <QIODevice>
#include <QStringList>

const std::vector<TLogFormatInfo> &LogFormats() {
  // In the order a file's content is tested: candump's lines last, as the
  // other formats' headers are told more surely.
  static const std::vector<TLogFormatInfo> formats{
      {"candump", "candump", "candump Log Files (*.log)", {"log"}, LooksLikeCandump, MakeCandumpReader,
       MakeCandumpWriter},
      {"asc", "ASC", "ASC Files (*.asc)", {"asc"}, LooksLikeAsc, MakeAscReader, MakeAscWriter},
      {"blf", "BLF", "BLF Files (*.blf)", {"blf"}, LooksLikeBlf, MakeBlfReader, MakeBlfWriter},
      {"mf4", "MF4", "MF4 Files (*.mf4)", {"mf4"}, LooksLikeMf4, MakeMf4Reader, MakeMf4Writer},
      {"mf4-compressed", "MF4 (compressed)", "MF4 Files, compressed (*.mf4)", {"mf4"}, LooksLikeMf4, MakeMf4Reader,
       MakeCompressedMf4Writer},
      {"pcapng", "pcapng", "pcapng Files (*.pcapng)", {"pcapng"}, LooksLikePcap, MakePcapReader, MakePcapngWriter},
      {"trc", "TRC", "TRC Files (*.trc)", {"trc"}, LooksLikeTrc, MakeTrcReader, MakeTrcWriter},
      {"csv", "CSV", "CSV Files (*.csv)", {"csv"},
       [](std::string_view head) { return LooksLikeCsv(head, TCsvDialect::Molvar); }, MakeCsvReader,
       [] { return MakeCsvWriter(TCsvDialect::Molvar); }},
      {"csv-savvycan", "SavvyCAN CSV", "SavvyCAN CSV Files (*.csv)", {"csv"},
       [](std::string_view head) { return LooksLikeCsv(head, TCsvDialect::SavvyCan); }, MakeCsvReader,
       [] { return MakeCsvWriter(TCsvDialect::SavvyCan); }},
      {"csv-python-can", "python-can CSV", "python-can CSV Files (*.csv)", {"csv"},
       [](std::string_view head) { return LooksLikeCsv(head, TCsvDialect::PythonCan); }, MakeCsvReader,
       [] { return MakeCsvWriter(TCsvDialect::PythonCan); }},
  };
  return formats;
}

const TLogFormatInfo *LogFormatOfExtension(const QString &path) {
  const QString suffix = QFileInfo(path).suffix();
  for (const TLogFormatInfo &f : LogFormats())
    for (const char *e : f.Extensions)
      if (suffix.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
        return &f;
  return nullptr;
}

const TLogFormatInfo &LogFormatForFileName(const QString &path) {
  const TLogFormatInfo *f = LogFormatOfExtension(path);
  return f ? *f : LogFormats().front();
}

const TLogFormatInfo &LogFormatToWrite(const QString &path, const QString &chosenFilter) {
  const QString suffix = QFileInfo(path).suffix();
  for (const TLogFormatInfo &f : LogFormats())
    if (chosenFilter == QLatin1String(f.Filter))
      for (const char *e : f.Extensions)
        if (suffix.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
          return f;
  return LogFormatForFileName(path);
}

const TLogFormatInfo *LogFormatForKey(std::string_view key) {
  for (const TLogFormatInfo &f : LogFormats())
    if (key == f.Key)
      return &f;
  return nullptr;
}

QString WritableLogFilters() {
  QStringList filters;
  for (const TLogFormatInfo &f : LogFormats())
    filters << f.Filter;
  filters << "All Files (*)";
  return filters.join(";;");
}

QString ReadableLogFilters() {
  QStringList patterns;
  for (const TLogFormatInfo &f : LogFormats())
    for (const char *e : f.Extensions)
      if (!patterns.contains(QString("*.") + e))
        patterns << QString("*.") + e;
  // Read, by their content, and never written: a capture is written as
  // pcapng.
  patterns << "*.pcap";
  return QString("Log Files (%1);;All Files (*)").arg(patterns.join(' '));
}

namespace {
// Text in UTF-16, by its byte-order mark or by the zero byte beside each
// character of a line of ASCII.
bool IsUtf16(const QByteArray &head) {
  if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
    return true;
  const qsizetype n = std::min<qsizetype>(head.size(), 256) & ~qsizetype{1};
  int evenZeros = 0, oddZeros = 0;
  for (qsizetype i = 0; i < n; i += 2) {
    evenZeros += head[i] == '\0';
    oddZeros += head[i + 1] == '\0';
  }
  return n >= 16 && std::max(evenZeros, oddZeros) * 4 >= n / 2 * 3 && std::min(evenZeros, oddZeros) == 0;
}
std::unique_ptr<TLogReader> Utf16(const QString &fileName, QString &error) {
  error = QString("\"%1\" is UTF-16 text, which is not read: save it as UTF-8 or ASCII").arg(fileName);
  return nullptr;
}
} // namespace

bool ProbeLogFile(const QString &path, QString &error) {
  const QString name = QFileInfo(path).fileName();
  // A FIFO or a device is not opened twice: its writer would take the look
  // for the reading (and write into nothing once it is closed).
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return true;
  TInputFile in;
  if (!in.Open(path)) {
    error = QString("\"%1\" could not be read: %2").arg(name, in.errorString());
    return false;
  }
  if (!in.IsRegular())
    return true;
  QString why;
  const std::unique_ptr<TLogReader> reader = OpenLogReader(in, name, why);
  if (!reader) {
    error = why;
    return false;
  }
  // Frames come within the first lines of any log; a file whose first
  // megabyte holds none is no log of a format that can be read.
  in.SetReadLimit(1 << 20);
  TLogRecord r;
  if (reader->Next(r))
    return true;
  if (!reader->Error().isEmpty()) {
    error = QString("\"%1\" could not be read: %2").arg(name, reader->Error());
    return false;
  }
  if (reader->Skipped() == 0)
    return true; // empty, or a header alone: frames may still be written
  error = QString("\"%1\" is in no log format that can be read: none of its first %2 lines or objects is a frame "
                  "(%3).\n\nMolvar reads %4.")
              .arg(name)
              .arg(reader->Skipped())
              .arg(reader->SkippedFirst().value(0), ReadableLogFormatNames());
  return false;
}

QString ReadableLogFormatKeys() {
  QStringList keys;
  for (const TLogFormatInfo &f : LogFormats())
    keys << f.Key;
  return keys.join(", ");
}

QString ReadableLogFormatNames() {
  QStringList names;
  for (const TLogFormatInfo &f : LogFormats())
    names << f.Name;
  return names.join(", ");
}

std::unique_ptr<TLogReader> OpenLogReader(QIODevice &in, const QString &fileName, QString &error) {
  QByteArray head = LookAt(in, 4096);
  // Nothing at all is an empty log, whatever its name.
  if (head.isEmpty() && in.atEnd())
    return LogFormats().front().Reader(in);
  // Told by the text after a UTF-8 byte-order mark, and by lines that end
  // with a carriage return alone as by lines that end as usual.
  if (head.startsWith("\xEF\xBB\xBF"))
    head.remove(0, 3);
  else if (IsUtf16(head))
    return Utf16(fileName, error);
  if (!head.contains('\n'))
    head.replace('\r', '\n');
  const std::string_view text(head.constData(), static_cast<size_t>(head.size()));
  error = Mf4ContainerRefusal(fileName, text);
  if (!error.isEmpty())
    return nullptr;
  const std::vector<TLogFormatInfo> &formats = LogFormats();
  // candump's is tested last: its lines are told by a line alone.
  for (size_t i = 1; i <= formats.size(); ++i) {
    const TLogFormatInfo &f = formats[i % formats.size()];
    if (f.Recognises(text))
      return f.Reader(in);
  }
  // Else as the name says, where it names a format: the reader then says
  // which lines it could not read, and why.
  const QString suffix = QFileInfo(fileName).suffix();
  for (const TLogFormatInfo &f : formats)
    for (const char *e : f.Extensions)
      if (suffix.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
        return f.Reader(in);
  error = QString("\"%1\" is in no log format that can be read (%2)").arg(fileName, ReadableLogFormatNames());
  return nullptr;
}
