// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceModel.h"

#include "analysis/Condition.h"

#include "database/BusDatabases.h"
#include "formats/LocalTime.h"
#include "frame/ErrorFrame.h"
#include "frame/Frame.h"
#include "frame/Numbers.h"
#include "protocol/J1939.h"
#include "trace/TraceStore.h"

#include <QColor>

#include <algorithm>

namespace {
// Columns' widths in characters, and the gap between them.
constexpr int WallWidth = 26, SecondsWidth = 13, ChannelWidth = 3, IdWidth = 8, KindWidth = 5, LengthWidth = 2,
              J1939Width = 13;
// The message column is as wide as the database's longest name, within these.
constexpr int NarrowestMessage = 7, WidestMessage = 32;
// Two spaces between columns; LineCharacters counts the same gap.
const QString Gap = QStringLiteral("  ");
// Transmitted frames' lines, and error frames'.
const QColor TransmittedColour(0, 84, 166);
const QColor ErrorColour(190, 0, 0);

// What kind of frame beyond its identifier: an FD frame with its bit-rate
// switch (B) and error-state indicator (E), an error frame.
QString KindText(const TLogLine &m) {
  // An FD frame with only the bit-rate switch gives "FD B", with both flags "FD BE", and with
  // neither "FD". A classic frame gives an empty string.
  if (IsErrorFrame(m))
    return "ERR";
  if (!IsFd(m))
    return {};
  const bool brs = m.Flags & frameflag::BitRateSwitch, esi = m.Flags & frameflag::ErrorStateIndicator;
  return brs || esi ? QString("FD ") + (brs ? "B" : "") + (esi ? "E" : "") : QString("FD");
}

QString Seconds(int64_t us) {
  // The magnitude is negated in unsigned arithmetic, so the most negative int64_t does not
  // overflow. For example, -1500000 gives "-1.500000" and 42 gives "0.000042".
  const uint64_t magnitude = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
  return QString("%1%2.%3").arg(us < 0 ? "-" : "").arg(magnitude / 1000000).arg(magnitude % 1000000, 6, 10, QChar('0'));
}
} // namespace

TTraceModel::TTraceModel(const TTraceStore &store, QObject *parent) : QAbstractListModel(parent), FStore(store) {}

TTraceModel::~TTraceModel() = default;

void TTraceModel::SetCondition(std::unique_ptr<TCondition> condition) { FCondition = std::move(condition); }

// A flat list: only the invisible root has rows, FShown of them.
int TTraceModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : static_cast<int>(FShown); }

// The cheap per-line tests come first. The condition is asked only about lines that pass the
// direction, channel and identifier tests, so a condition that follows frames in order sees just
// those lines.
bool TTraceModel::Passes(size_t at) {
  const TLogLine &line = FStore.At(at);
  // Received keeps only Rx lines, and any other setting except All keeps only the lines that are
  // not Rx.
  if (FDirections != TDirections::All && (line.Direction == TDirection::Rx) != (FDirections == TDirections::Received))
    return false;
  if (FChannel != 0 && line.Channel != FChannel)
    return false;
  const bool extended = IsExtended(line);
  const uint32_t id = MaskId(line.ID, extended);
  if (FIds && !FIds->PassesFrame(line))
    return false;
  if (FCondition && !FCondition->Matches(TFrameRef::Of(line, FStore.Payload(at))))
    return false;
  if (IsErrorFrame(line))
    return FMessage.isEmpty(); // it is no message
  // FMessages holds pointers to the databases' messages whose names matched, so a frame passes
  // only when its decoded message is one of them. A frame with no message never passes.
  return FMessage.isEmpty() ||
         FMessages.count(FDatabases ? FDatabases->Find(line.Channel, id, extended) : nullptr) != 0;
}

void TTraceModel::Refresh() {
  FRows.Extend(FStore, FStore.Count());
  // Rows a view can count.
  const size_t rows = std::min<size_t>(FRows.Rows(), INT32_MAX);
  // Rows are only ever added here, from FShown up to the new count.
  if (rows <= FShown)
    return;
  beginInsertRows({}, static_cast<int>(FShown), static_cast<int>(rows) - 1);
  FShown = rows;
  endInsertRows();
}

void TTraceModel::SetFilter(std::optional<TIdFilter> ids, TDirections directions, const QString &message, int channel) {
  beginResetModel();
  // A filter that passes everything is dropped, sparing a test on each line.
  FIds = ids && !ids->PassesEverything() ? std::move(ids) : std::nullopt;
  FDirections = directions;
  FChannel = channel;
  FMessage = message.trimmed();
  FMessages.clear();
  // The message text matches any message whose name contains it, ignoring case: "speed" matches
  // "VehicleSpeed" in every database.
  if (!FMessage.isEmpty() && FDatabases)
    for (const TDatabase *db : FDatabases->All())
      for (const TDbMessage &m : db->Messages)
        if (QString::fromStdString(m.Name).contains(FMessage, Qt::CaseInsensitive))
          FMessages.insert(&m);
  if (FCondition)
    FCondition->Reset(); // the frames are given again from the first
  // With no test active the filter is removed, so every line is a row.
  if (FIds || FDirections != TDirections::All || !FMessage.isEmpty() || FChannel != 0 || FCondition)
    FRows.SetFilter([this](const TLogLine &, size_t at) { return Passes(at); },
                    // A condition follows the frames in their order; the rest asks of each line alone.
                    FCondition ? TTraceRows::TOrder::InOrder : TTraceRows::TOrder::Any);
  else
    FRows.SetFilter({});
  // The rows are counted again from zero. Refresh then inserts everything that passes the new
  // filter.
  FShown = 0;
  endResetModel();
  Refresh();
}

void TTraceModel::SetTime(TTime time) {
  FTime = time;
  // Only the text changes, so every shown row is repainted rather than the model being reset.
  if (FShown > 0)
    emit dataChanged(index(0), index(static_cast<int>(FShown) - 1));
}

void TTraceModel::SetSignals(bool shown) {
  FSignals = shown;
  if (FShown > 0)
    emit dataChanged(index(0), index(static_cast<int>(FShown) - 1));
}

void TTraceModel::SetJ1939(bool shown) {
  FJ1939 = shown;
  if (FShown > 0)
    emit dataChanged(index(0), index(static_cast<int>(FShown) - 1));
}

void TTraceModel::SetDatabases(const TBusDatabases *dbs) {
  // An empty set of databases is treated as none, which hides the message column.
  FDatabases = dbs && !dbs->Empty() ? dbs : nullptr;
  // Its signals were found in the databases as they were.
  const bool hadCondition = FCondition != nullptr;
  FCondition.reset();
  // The width starts at 7, and each name can widen it up to 32: names of 5, 12 and 40 characters
  // give 7, then 12, then 32.
  FMessageWidth = NarrowestMessage;
  if (FDatabases)
    for (const TDatabase *db : FDatabases->All())
      for (const TDbMessage &m : db->Messages)
        FMessageWidth =
            std::clamp(static_cast<int>(QString::fromStdString(m.Name).size()), FMessageWidth, WidestMessage);
  // FMessages points into the old databases, and the condition was dropped, so the filter is built
  // again.
  if (!FMessage.isEmpty() || hadCondition)
    SetFilter(FIds, FDirections, FMessage, FChannel);
  else if (FShown > 0)
    emit dataChanged(index(0), index(static_cast<int>(FShown) - 1));
}

int TTraceModel::RowAtOrAfter(size_t line) const {
  const size_t row = FRows.RowsBefore(line);
  // A line past the last shown row gives -1.
  return row < FShown ? static_cast<int>(row) : -1;
}

QString TTraceModel::TimeText(size_t line) const {
  switch (FTime) {
  // The fields are padded to "YYYY-MM-DD HH:MM:SS.uuuuuu", which is 26 characters, the width of
  // WallWidth.
  case TTime::Wall: {
    const int64_t wall = FStore.WallUs(line);
    const civil::TLocalTime t = civil::LocalFromWall(wall);
    return QString("%1-%2-%3 %4:%5:%6.%7")
        .arg(t.Year, 4, 10, QChar('0'))
        .arg(t.Month, 2, 10, QChar('0'))
        .arg(t.Day, 2, 10, QChar('0'))
        .arg(t.Hour, 2, 10, QChar('0'))
        .arg(t.Minute, 2, 10, QChar('0'))
        .arg(t.Second, 2, 10, QChar('0'))
        .arg(t.Microsecond, 6, 10, QChar('0'));
  }
  case TTime::Gap: {
    const uint32_t gap = FStore.GapUs(line);
    // A line with no gap, marked NoGap, shows "-".
    return (gap == TTraceStore::NoGap ? QString("-") : Seconds(gap)).rightJustified(SecondsWidth);
  }
  default:
    return Seconds(FStore.At(line).TimeUs).rightJustified(SecondsWidth);
  }
}

QString TTraceModel::Text(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= FShown)
    return {};
  const size_t line = Line(row);
  const TLogLine &l = FStore.At(line);
  const TLogLine &m = l;
  const uint8_t *payload = FStore.Payload(line);
  QString text = TimeText(line) + Gap + (l.Direction == TDirection::Rx ? "Rx" : "Tx") + Gap;
  text += QString::number(m.Channel).rightJustified(ChannelWidth) + Gap;
  // An error frame has no identifier of its own.
  const bool error = IsErrorFrame(m);
  // The ID column is blanked for error frames but keeps its width, so the later columns line up.
  text += error
              ? QString(IdWidth, ' ')
              : QString("%1").arg(MaskedId(m), IsExtended(m) ? 8 : 3, 16, QChar('0')).toUpper().leftJustified(IdWidth);
  if (FJ1939) {
    // "0FEF1 00>FF 6": the group, source and destination, priority.
    QString j1939;
    if (IsExtended(m) && !error) {
      const TJ1939Id j = SplitJ1939Id(MaskedId(m));
      j1939 = QString("%1 %2>%3 %4")
                  .arg(j.Pgn, 5, 16, QChar('0'))
                  .arg(j.Source, 2, 16, QChar('0'))
                  .arg(j.Destination, 2, 16, QChar('0'))
                  .arg(j.Priority)
                  .toUpper();
    }
    text += Gap + j1939.leftJustified(J1939Width);
  }
  const TDbMessage *msg = FDatabases && !error ? FDatabases->Find(m.Channel, MaskedId(m), IsExtended(m)) : nullptr;
  // The column is there whenever there are databases. An unknown identifier leaves it blank, and
  // longer names are cut to FMessageWidth.
  if (FDatabases)
    text += Gap + QString::fromStdString(msg ? msg->Name : std::string()).leftJustified(FMessageWidth, ' ', true);
  text += Gap + KindText(m).leftJustified(KindWidth) + Gap +
          QString::number(FrameLength(m)).rightJustified(LengthWidth) + Gap;
  // A remote request has no data, so the line ends here.
  if (IsRemote(m))
    return text + "remote request";
  QString data;
  for (int i = 0; i < PayloadLength(m); ++i)
    data += QString("%1 ").arg(payload[i], 2, 16, QChar('0')).toUpper();
  // The trailing space is removed, so 3 bytes give "01 02 03".
  data.chop(PayloadLength(m) > 0 ? 1 : 0);
  // The data is padded to the widest payload, so that the error texts line up.
  if (error)
    return text + data.leftJustified(DataWidth()) + Gap + QString::fromStdString(ErrorText(m));
  if (!FSignals || !msg)
    return text + data;
  // After the widest data, so that the signals line up.
  text += data.leftJustified(DataWidth());
  QStringList values;
  for (const TSignalValue &v : DecodeFrame(*msg, payload, PayloadLength(m)))
    values << QString::fromStdString(v.Signal->Name + '=' + FormatDouble(v.Value) +
                                     (v.Signal->Unit.empty() ? "" : ' ' + v.Signal->Unit));
  return text + Gap + values.join("  ");
}

QString TTraceModel::HeadingBeforeData() const {
  QString text = QString(FTime == TTime::Wall  ? "Date and time"
                         : FTime == TTime::Gap ? "Gap (s)"
                                               : "Time (s)")
                     .leftJustified(FTime == TTime::Wall ? WallWidth : SecondsWidth) +
                 Gap + "  " + Gap + QString("Ch").rightJustified(ChannelWidth) + Gap +
                 QString("ID").leftJustified(IdWidth);
  if (FJ1939)
    text += Gap + QString("PGN   SA>DA P").leftJustified(J1939Width);
  if (FDatabases)
    text += Gap + QString("Message").leftJustified(FMessageWidth);
  return text + Gap + QString("Kind").leftJustified(KindWidth) + Gap + QString("L").rightJustified(LengthWidth) + Gap;
}

// Three characters a byte, less the last space: 8 bytes give 23 and 64 give 191.
int TTraceModel::DataWidth() const { return 3 * FStore.WidestPayload() - 1; }

QString TTraceModel::Heading() const {
  const QString text = HeadingBeforeData();
  return FSignals && FDatabases ? text + QString("Data").leftJustified(DataWidth()) + Gap + "Signals" : text + "Data";
}

// The number of characters from the start of a line to the end of the widest data.
int TTraceModel::DataEndCharacters() const { return static_cast<int>(HeadingBeforeData().size()) + DataWidth(); }

// The widest signal text any message could produce, as an estimate. For a signal "Speed" in
// "km/h", that is 5 + 4 + 2 for '=' and the space, + 16 for the value, + 2 for the gap, giving 29.
int TTraceModel::LineCharacters() const {
  int widest = 0;
  if (FSignals && FDatabases)
    for (const TDatabase *db : FDatabases->All())
      for (const TDbMessage &m : db->Messages) {
        int chars = 0;
        // "Name=value unit" and a gap, a value in at most 16 characters.
        for (const TSignal &s : m.Signals)
          chars += static_cast<int>(s.Name.size() + s.Unit.size()) + 2 + 16 + Gap.size();
        widest = std::max(widest, chars);
      }
  // A line is as wide as the heading up to its data, the data, and the
  // signals.
  return DataEndCharacters() + (widest > 0 ? static_cast<int>(Gap.size()) + widest : 0);
}

QVariant TTraceModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= FShown)
    return {};
  switch (role) {
  case Qt::DisplayRole:
    return Text(index.row());
  case Qt::ForegroundRole: {
    const TLogLine &l = FStore.At(Line(index.row()));
    // Error frames are drawn red and transmitted frames blue. Received frames keep the view's own
    // colour.
    return IsErrorFrame(l)                 ? QVariant(ErrorColour)
           : l.Direction == TDirection::Tx ? QVariant(TransmittedColour)
                                           : QVariant();
  }
  case Qt::ToolTipRole: {
    // An FD frame's bytes, sixteen to a line with their offsets, and the
    // decoded signals, on demand.
    const size_t line = Line(index.row());
    const TLogLine &m = FStore.At(line);
    if (IsErrorFrame(m))
      return QString::fromStdString(ErrorText(m));
    const uint8_t *payload = FStore.Payload(line);
    QStringList lines;
    // The hex dump appears only for payloads longer than MaxDataLength. A 20-byte payload gives
    // the rows "00:" with 16 bytes and "16:" with 4.
    if (PayloadLength(m) > MaxDataLength)
      for (int at = 0; at < PayloadLength(m); at += 16) {
        QString row = QString("%1:").arg(at, 2, 10, QChar('0'));
        for (int i = at; i < std::min(at + 16, PayloadLength(m)); ++i)
          row += QString(" %1").arg(payload[i], 2, 16, QChar('0')).toUpper();
        lines << row;
      }
    if (const TDbMessage *msg = FDatabases ? FDatabases->Find(m.Channel, MaskedId(m), IsExtended(m)) : nullptr)
      for (const std::string &s : DecodedLines(*msg, MaskedId(m), IsExtended(m), payload, PayloadLength(m)))
        lines << QString::fromStdString(s);
    // Returning no value shows no tooltip.
    return lines.isEmpty() ? QVariant() : QVariant(lines.join('\n'));
  }
  default:
    return {};
  }
}
