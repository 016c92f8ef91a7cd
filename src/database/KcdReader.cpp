// SPDX-License-Identifier: GPL-3.0-or-later
// The KCD reader; see KcdReader.h.
#include "KcdReader.h"
#include "frame/Numbers.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_set>

namespace {

// Trims, then reads text starting "0x" (either case of x) as hexadecimal and anything else as
// decimal: " 0x1A " gives 26, while "auto" or "12abc" give nothing, which each caller turns into
// its own default.
std::optional<int64_t> Integer(QStringView text) {
  bool ok = false;
  const QString t = text.trimmed().toString();
  const qlonglong v = t.startsWith("0x", Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
  return ok ? std::optional<int64_t>(v) : std::nullopt;
}

// The trimmed text goes through ParseDouble; each caller supplies its own default with value_or,
// so a slope that cannot be read becomes 1 and an intercept 0.
std::optional<double> Real(QStringView text) { return ParseDouble(text.trimmed().toString().toStdString()); }

// Reads the document in one forward pass. Run walks the start elements and hands each Message
// element to Message, which passes its children to Signal, Labels and NodeRefs, each consuming the
// children of the element it was called on. Node names are collected as they are met, so a NodeRef
// finds only nodes declared before it.
class TReader {
public:
  // The stream reader works on its own QByteArray copy of the text.
  TReader(std::string_view text, TDatabase &db)
      : FXml(QByteArray(text.data(), static_cast<qsizetype>(text.size()))), FDb(db) {}
  void Run();

private:
  // Message and Signal take the line before reading children, because reading them moves the
  // reader on to the element's end.
  int Line() const { return static_cast<int>(FXml.lineNumber()); }
  // An absent attribute reads as an empty view, so Has is used wherever absence must give a
  // default.
  QStringView Attr(const char *name) const { return FXml.attributes().value(QLatin1String(name)); }
  bool Has(const char *name) const { return FXml.attributes().hasAttribute(QLatin1String(name)); }
  // Past the current element's end, whatever it holds.
  void Skip() { FXml.skipCurrentElement(); }
  void Message();
  // A signal (or the multiplexer) from the current element's attributes and
  // children; false when it cannot be read (reported, and skipped).
  bool Signal(TSignal &s);
  void Labels(TSignal &s);
  std::string NodeRefs();

  QXmlStreamReader FXml;
  TDatabase &FDb;
  // Maps node id text to node name, filled in document order by Run.
  std::map<QString, std::string> FNodes;
  // Holds one key per message, with the extended flag above bit 32 and the identifier below, so
  // standard 0x100 (key 0x100) and extended 0x100 (key 0x100000100) are two different messages.
  std::unordered_set<uint64_t> FKeys;
};

void TReader::Run() {
  // Start elements are seen at every depth, so a Node inside any enclosing element is found; a
  // Message's subtree is consumed by Message and never reaches this loop.
  while (!FXml.atEnd()) {
    FXml.readNext();
    if (!FXml.isStartElement())
      continue;
    const QStringView name = FXml.name();
    if (name == u"Node")
      FNodes[Attr("id").toString()] = Attr("name").toString().toStdString();
    else if (name == u"Message")
      Message();
  }
  // Messages read before the error stay in the database; only the kind of error decides the
  // wording of the report.
  if (FXml.hasError() && FXml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
    FDb.AddError(Line(), "not a well-formed XML document: " + FXml.errorString().toStdString());
  else if (FXml.hasError())
    FDb.AddError(Line(), "the document ends early");
  // A length of 0 here comes from no length attribute, an unreadable one such as "auto", or an
  // explicit 0.
  for (TDbMessage &m : FDb.Messages) {
    if (m.Length > 0)
      continue;
    // "auto" or no length: as many bytes as the signals need.
    int bits = 0;
    // Finds the bits up to the last one a signal uses. For Intel this is start + length, e.g.
    // start 10 and 16 bits give 26. For Motorola, whose StartBit is the most significant bit, it
    // is the end of the start's byte plus the bits that spill into later bytes, e.g. start 7 and
    // 16 bits give 8 + (15 - 7) = 16.
    for (const TSignal &s : m.Signals)
      bits = std::max(bits, s.Order == TByteOrder::Intel ? s.StartBit + s.Length
                                                         : (s.StartBit / 8) * 8 + 8 + (s.Length - 1 - s.StartBit % 8));
    // Rounds up to whole bytes and caps at 64, so 26 bits give 4 bytes; a message without signals
    // stays at 0.
    m.Length = std::min(64, (bits + 7) / 8);
  }
  FDb.Index();
}

std::string TReader::NodeRefs() {
  std::string names;
  // readNextStartElement returns false at the end of the element NodeRefs was called on, which
  // ends the loop there.
  while (FXml.readNextStartElement()) {
    if (FXml.name() == u"NodeRef") {
      const auto node = FNodes.find(Attr("id").toString());
      if (node != FNodes.end())
        names += (names.empty() ? "" : ",") + node->second;
    }
    // Every child is skipped to its end; otherwise the next read would meet that child's end tag
    // and stop before its siblings.
    Skip();
  }
  return names;
}

void TReader::Message() {
  const int line = Line();
  TDbMessage m;
  const auto id = Integer(Attr("id"));
  m.Name = Attr("name").toString().toStdString();
  // Any format other than exactly "extended" counts as standard, which limits the identifier to
  // 0x7FF.
  m.Extended = Attr("format") == u"extended";
  if (!id || *id < 0 || *id > (m.Extended ? 0x1FFFFFFF : 0x7FF)) {
    FDb.AddError(line, "Message " + m.Name + ": an identifier of its format expected");
    // The whole element is skipped, so its Signal children are never read.
    return Skip();
  }
  m.Id = static_cast<uint32_t>(*id);
  // Clamps to 0..64 bytes; an unreadable length gives 0, which Run replaces with the length the
  // signals need.
  if (Has("length"))
    m.Length = static_cast<int>(std::clamp<int64_t>(Integer(Attr("length")).value_or(0), 0, 64));
  if (Has("interval"))
    m.CycleTimeMs = static_cast<int>(std::clamp<int64_t>(Integer(Attr("interval")).value_or(0), 0, 1000000000));
  while (FXml.readNextStartElement()) {
    const QStringView name = FXml.name();
    if (name == u"Notes") {
      m.Comment = FXml.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
    } else if (name == u"Producer") {
      m.Sender = NodeRefs();
    } else if (name == u"Signal") {
      TSignal s;
      if (Signal(s))
        m.Signals.push_back(std::move(s));
    } else if (name == u"Multiplex") {
      // The multiplexer, then its groups of signals by its value.
      TSignal mux;
      mux.IsMultiplexer = true;
      // This is the multiplexer's place in m.Signals. It is pushed after its groups are read but
      // ahead of them, and nothing is pushed in between, so each group signal's Switch points at
      // it.
      const int index = static_cast<int>(m.Signals.size());
      std::vector<TSignal> groups;
      const int muxLine = Line();
      bool ok = true;
      // Copied because attributes() follows the reader on to each child element.
      const QXmlStreamAttributes attributes = FXml.attributes();
      while (FXml.readNextStartElement()) {
        if (FXml.name() == u"MuxGroup") {
          // The count is the multiplexer value of the group, so count 3 gives each of its signals
          // the single page 3..3.
          const auto count = Integer(Attr("count"));
          while (FXml.readNextStartElement()) {
            TSignal s;
            if (FXml.name() == u"Signal" && count && Signal(s)) {
              s.Switch = index;
              s.Edit().SwitchValues = {{*count, *count}};
              groups.push_back(std::move(s));
            } else if (FXml.name() != u"Signal" || count) {
              Skip();
            } else {
              // A Signal in a group without a readable count is reported; the group's other
              // children are skipped without a word.
              FDb.AddError(Line(), "MuxGroup: a count expected");
              Skip();
            }
          }
        } else if (FXml.name() == u"Value" || FXml.name() == u"LabelSet" || FXml.name() == u"Notes") {
          // Read below with the multiplexer's own attributes.
          TSignal part;
          if (FXml.name() == u"LabelSet")
            Labels(mux);
          else if (FXml.name() == u"Notes")
            mux.Edit().Comment = FXml.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
          else {
            // Only slope, intercept and unit are taken for the multiplexer.
            const auto slope = Real(Attr("slope")), intercept = Real(Attr("intercept"));
            mux.Factor = slope.value_or(1);
            mux.Offset = intercept.value_or(0);
            mux.Unit = Attr("unit").toString().toStdString();
            Skip();
          }
        } else {
          Skip();
        }
      }
      mux.Name = attributes.value(QLatin1String("name")).toString().toStdString();
      const auto offset = Integer(attributes.value(QLatin1String("offset")));
      const auto length = attributes.hasAttribute(QLatin1String("length"))
                              ? Integer(attributes.value(QLatin1String("length")))
                              : std::optional<int64_t>(1);
      // Offsets 0..511 cover a 64-byte frame. A length left out means 1 bit. On failure the
      // multiplexer and all of its groups are dropped together.
      ok = offset && length && *offset >= 0 && *offset < 512 && *length >= 1 && *length <= 64;
      if (!ok) {
        FDb.AddError(muxLine, "Multiplex " + mux.Name + ": an offset and a length of 1 to 64 bits expected");
        continue;
      }
      mux.Length = static_cast<int>(*length);
      mux.StartBit = static_cast<int>(*offset);
      if (attributes.value(QLatin1String("endianess")) == u"big") {
        mux.Order = TByteOrder::Motorola;
        // The offset counts the most significant bit in big-endian sent order; it becomes byte*8 +
        // (7 - bit), so offset 10 gives 8 + 7 - 2 = 13.
        mux.StartBit = 8 * (mux.StartBit / 8) + 7 - mux.StartBit % 8;
      }
      m.Signals.push_back(std::move(mux));
      for (TSignal &s : groups)
        m.Signals.push_back(std::move(s));
    } else {
      Skip();
    }
  }
  // Checked after the children are read, so the element is consumed either way; the first message
  // with a key is kept and any later one is dropped whole.
  if (!FKeys.insert((static_cast<uint64_t>(m.Extended) << 32) | m.Id).second) {
    FDb.AddError(line, "Message " + m.Name + ": a second message with its identifier");
    return;
  }
  FDb.Messages.push_back(std::move(m));
}

bool TReader::Signal(TSignal &s) {
  const int line = Line();
  s.Name = Attr("name").toString().toStdString();
  const auto offset = Integer(Attr("offset"));
  const auto length = Has("length") ? Integer(Attr("length")) : std::optional<int64_t>(1);
  const bool big = Attr("endianess") == u"big";
  // Validity is decided here, but the children are still read so that the element is consumed; the
  // report comes after them.
  bool ok = offset && length && *offset >= 0 && *offset < 512 && *length >= 1 && *length <= 64;
  while (FXml.readNextStartElement()) {
    const QStringView name = FXml.name();
    if (name == u"Value") {
      // Any other type, or none, leaves s.Type as constructed.
      const QStringView type = Attr("type");
      if (type == u"signed")
        s.Type = TValueType::Signed;
      else if (type == u"single")
        s.Type = TValueType::Float;
      else if (type == u"double")
        s.Type = TValueType::Double;
      s.Factor = Real(Attr("slope")).value_or(1);
      s.Offset = Real(Attr("intercept")).value_or(0);
      s.Unit = Attr("unit").toString().toStdString();
      s.Minimum = Real(Attr("min")).value_or(0);
      s.Maximum = Real(Attr("max")).value_or(0);
      Skip();
    } else if (name == u"LabelSet") {
      Labels(s);
    } else if (name == u"Notes") {
      s.Edit().Comment = FXml.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
    } else if (name == u"Consumer") {
      const std::string names = NodeRefs();
      if (!names.empty())
        s.Receivers += (s.Receivers.empty() ? "" : ",") + names;
    } else {
      Skip();
    }
  }
  if (ok) {
    s.Length = static_cast<int>(*length);
    s.StartBit = static_cast<int>(*offset);
    // The type comes from the Value child, so its fit is checked only now: single needs 32 bits
    // and double needs 64.
    if ((s.Type == TValueType::Float && s.Length != 32) || (s.Type == TValueType::Double && s.Length != 64))
      ok = false;
  }
  if (!ok) {
    FDb.AddError(line, "Signal " + s.Name + ": an offset, a length of 1 to 64 bits and a type that fits it expected");
    return false;
  }
  if (big) {
    s.Order = TByteOrder::Motorola;
    // Offset 0, the first bit sent, becomes 7, the most significant bit of byte 0.
    s.StartBit = 8 * (s.StartBit / 8) + 7 - s.StartBit % 8;
  }
  return true;
}

void TReader::Labels(TSignal &s) {
  while (FXml.readNextStartElement()) {
    const QStringView name = FXml.name();
    const std::string text = Attr("name").toString().toStdString();
    if (name == u"Label") {
      // A later Label with the same value replaces the earlier text.
      if (const auto v = Integer(Attr("value")))
        s.Edit().Values[*v] = text;
    } else if (name == u"LabelGroup") {
      const auto from = Integer(Attr("from")), to = Integer(Attr("to"));
      // A group with an unreadable end, or with from greater than to, is dropped without a report.
      if (from && to && *from <= *to)
        s.Edit().ValueRanges.push_back({*from, *to, text});
    }
    Skip();
  }
}

} // namespace

TDatabase ReadKcd(std::string_view text) {
  TDatabase db;
  // The reader lives only for this call; the database returns with every message and report it
  // made.
  TReader(text, db).Run();
  return db;
}
