// SPDX-License-Identifier: GPL-3.0-or-later
// Reading MF4: the block tree from the header down to each bus-logging
// channel group's channels, then each data group's records as one stream
// (its data blocks, listed or not, inflated where deflated), the frames of
// all data groups merged by their time.
#include "Mf4.h"
#include "Mf4Records.h"

#include "frame/Frame.h"

#include <QIODevice>

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace mf4;

// Bounds a damaged file cannot push memory past.
constexpr uint64_t MaxMetaBlock = 1u << 20;    // any block but data
constexpr uint64_t MaxInflated = 256u << 20;   // a DZ block's data
constexpr size_t MaxPendingFrames = 1u << 16;  // frames waiting for their bytes
constexpr size_t MaxGroups = 4096;             // channel groups in a file
constexpr size_t MaxChannels = 1u << 16;       // channel blocks of a group, its members' included
constexpr int MaxDepth = 4;                     // members of members
constexpr size_t MaxPieces = 1u << 22;          // data blocks of a data group
constexpr uint32_t MaxVariable = 16u << 20;     // a record of variable length
constexpr size_t VlsdLookBack = 64;             // frames a record of bytes is matched against
constexpr size_t ReadChunk = 1u << 20;

const char *const BadBlock = "a link to no block of the kind expected";
const char *const CutBlock = "a block past the file's end: the file was cut short";
const char *const NoBytes = "a frame whose data bytes the file does not hold";

struct TInflater {
  void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// Where a field lies in a record and how its bits are read.
struct TField {
  TField() = default;
  TField(uint32_t byte, uint8_t bit, uint32_t bits, uint8_t dataType)
      : Present(true), Byte(byte), Bit(bit), Bits(bits), DataType(dataType),
        Mask(bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1),
        Plain(bit + bits <= 64 && dataType != UnsignedBe && dataType != SignedBe && dataType != FloatBe) {}
  bool Present = false;
  uint32_t Byte = 0;
  uint8_t Bit = 0;
  uint32_t Bits = 0;
  uint8_t DataType = UnsignedLe;
  uint64_t Mask = 0;
  bool Plain = false; // little-endian within one 64-bit load
};

// An unsigned field of at most 64 bits; 0 where it reaches past the record.
inline uint64_t FieldValue(const TField &f, const uint8_t *record, size_t length) {
  if (f.Plain && size_t{f.Byte} + 8 <= length) {
    uint64_t v;
    std::memcpy(&v, record + f.Byte, 8);
    return (v >> f.Bit) & f.Mask;
  }
  if (!f.Present || f.Bits == 0 || f.Bits > 64)
    return 0;
  const size_t bytes = (f.Bit + f.Bits + 7) / 8;
  if (f.Byte + bytes > length)
    return 0;
  uint8_t raw[9] = {};
  std::memcpy(raw, record + f.Byte, std::min<size_t>(bytes, 9));
  if (f.DataType == UnsignedBe || f.DataType == SignedBe)
    std::reverse(raw, raw + bytes);
  uint64_t low;
  std::memcpy(&low, raw, 8);
  uint64_t v = low >> f.Bit;
  if (f.Bit > 0 && f.Bit + f.Bits > 64)
    v |= uint64_t{raw[8]} << (64 - f.Bit);
  return f.Bits == 64 ? v : v & ((uint64_t{1} << f.Bits) - 1);
}

// A bus-logging channel group: what its records hold.
struct TGroup {
  enum class TKind { Other, Data, Remote, Error, Vlsd };
  TKind Kind = TKind::Other;
  uint64_t Block = 0; // the CG block
  // Records of no CAN frame: counted as skipped for this reason (the
  // group's name), or of variable length that no frame points at.
  const char *Skipped = nullptr;
  uint64_t RecordId = 0;
  uint32_t RecordBytes = 0; // data and invalidation bytes
  // The master channel: seconds as its conversion gives them.
  TField Time;
  double TimeOffset = 0, TimeFactor = 1;
  TField Channel, Id, Ide, Dlc, DataLength, Bytes, Dir, Edl, Brs, Esi;
  // The data bytes elsewhere: the offset in the record points into signal
  // data (a list of blocks) or into a group of variable-length records.
  bool BytesVariable = false;
  int VlsdGroup = -1;    // its group's place in the data group
  uint64_t SignalData = 0; // an SD, DZ, DL or HL block
};

// A data group's bytes in order: its data blocks' contents.
struct TPiece {
  uint64_t At;     // the first byte of data in the file
  uint64_t Length; // of the data in the file
  bool Zipped = false;
  TZipData Zip{};
};

class TMf4Reader;

// A queue that reuses its room: frames pass through it one by one, and a
// queue of nodes would allocate for every few.
template <class T> class TQueue {
public:
  bool empty() const { return FHead == FItems.size(); }
  size_t size() const { return FItems.size() - FHead; }
  T &front() { return FItems[FHead]; }
  void push_back(T &&item) { FItems.push_back(std::move(item)); }
  void pop_front() {
    if (++FHead == FItems.size()) {
      FItems.clear();
      FHead = 0;
    } else if (FHead >= 4096 && FHead * 2 >= FItems.size()) {
      FItems.erase(FItems.begin(), FItems.begin() + static_cast<std::ptrdiff_t>(FHead));
      FHead = 0;
    }
  }
  auto begin() { return FItems.begin() + static_cast<std::ptrdiff_t>(FHead); }
  auto end() { return FItems.end(); }

private:
  std::vector<T> FItems;
  size_t FHead = 0;
};

// A data group being read: its records, the frames made of them, frames
// waiting for their bytes from a record of variable length still to come.
struct TCursor {
  uint64_t Block = 0; // the data group's
  uint8_t IdSize = 0;
  std::vector<TGroup> Groups;
  std::vector<int16_t> ByIdByte; // with one-byte record identifiers: the group of each (-1: none)
  std::vector<TPiece> Pieces;
  size_t Piece = 0;
  uint64_t PieceDone = 0; // of the current piece
  QByteArray Buffer;      // bytes read and not yet taken
  qsizetype Taken = 0;
  bool Ended = false;
  struct TPending {
    TLogRecord Record;
    int Vlsd;
    uint64_t Offset;
    bool Ready;
  };
  TQueue<TPending> Frames;
  // Per group of variable-length records: how far its records have come
  // (their offsets), and those no frame has asked for yet.
  std::map<int, uint64_t> VlsdAt;
  std::map<std::pair<int, uint64_t>, QByteArray> VlsdWaiting;
  // The newest such record, kept in place: a writer that puts each frame's
  // bytes just before it (as loggers and Molvar do) is read without a map
  // entry and two allocations a frame. Older ones are in VlsdWaiting.
  struct TLastVlsd {
    bool Full = false;
    int Group = 0;
    uint64_t Offset = 0;
    uint32_t Length = 0;
    uint8_t Bytes[MaxFdDataLength];
  } LastVlsd;
};

class TMf4Reader : public TLogReader {
public:
  explicit TMf4Reader(QIODevice &in) : TLogReader(in), FInflater(libdeflate_alloc_decompressor()) { Open(); }

  bool Rewind() override {
    const bool ok = TLogReader::Rewind();
    FCursors.clear();
    FSignalBlock = 0;
    FSignalPieces.clear();
    FSignalCache.clear();
    FSignalCached = SIZE_MAX;
    Open();
    return ok;
  }

  qint64 Position() const override { return FPosition; }

  bool Next(TLogRecord &record) override {
    // The data group whose next frame is the earliest.
    TCursor *earliest = nullptr;
    for (TCursor &c : FCursors)
      if (Fill(c) && (!earliest || c.Frames.front().Record.Frame.TimeUs < earliest->Frames.front().Record.Frame.TimeUs))
        earliest = &c;
    if (!earliest)
      return false;
    record = std::move(earliest->Frames.front().Record);
    earliest->Frames.pop_front();
    return true;
  }

private:
  void Open() {
    FPosition = 0;
    if (FIn.isSequential()) {
      Fail("an MF4 file is read by seeking in it: give it as a file, not through a pipe");
      return;
    }
    FSize = static_cast<uint64_t>(FIn.size());
    TIdentification id;
    if (!ReadAt(0, &id, sizeof id) || (std::memcmp(id.File, "MDF     ", 8) != 0 && std::memcmp(id.File, "UnFinMF ", 8) != 0)) {
      Fail("no MDF file identification at its start");
      return;
    }
    if (id.Version[0] != '4') {
      Fail(QString("MDF version %1 is not read, only version 4").arg(QString::fromLatin1(id.Version, 4).trimmed()));
      return;
    }
    FUnfinished = std::memcmp(id.File, "UnFinMF ", 8) == 0 ? id.UnfinishedFlags : 0;
    std::vector<uint64_t> links;
    QByteArray data;
    if (!Block(64, "HD", links, data, sizeof(THeaderData)) || links.size() < HdLinks) {
      Fail("byte 64: no header block");
      return;
    }
    THeaderData hd;
    std::memcpy(&hd, data.constData(), sizeof hd);
    // UTC; a local time (its zone not known) is taken as it stands. The
    // zone offsets only say how the logger showed it.
    SetStart(static_cast<int64_t>(hd.StartNs / 1000));
    size_t groups = 0;
    for (uint64_t dg = links[HdFirstGroup], seen = 0; dg != 0 && seen < MaxGroups; ++seen) {
      std::vector<uint64_t> dgLinks;
      QByteArray dgData;
      if (!Block(dg, "DG", dgLinks, dgData, sizeof(TDataGroupData)) || dgLinks.size() < DgLinks) {
        Skip(TWhere::Byte, static_cast<int64_t>(dg), "a data group that cannot be read; the groups after it too");
        break;
      }
      TCursor c;
      c.Block = dg;
      c.IdSize = static_cast<uint8_t>(dgData[0]);
      if (c.IdSize != 0 && c.IdSize != 1 && c.IdSize != 2 && c.IdSize != 4 && c.IdSize != 8)
        Skip(TWhere::Byte, static_cast<int64_t>(dg), "a data group with record identifiers of no size MDF has");
      else if (ReadGroups(c, dgLinks[DgFirstChannelGroup], groups) && dgLinks[DgData] != 0 &&
               // A damaged list keeps the blocks before the damage.
               (Pieces(dgLinks[DgData], c.Pieces, true) || !c.Pieces.empty()))
      {
        if (std::any_of(c.Groups.begin(), c.Groups.end(), [](const TGroup &g) {
              return g.Kind == TGroup::TKind::Data || g.Kind == TGroup::TKind::Remote || g.Kind == TGroup::TKind::Error;
            }))
          FCursors.push_back(std::move(c));
        else // its records are not looked at: each group counted once
          for (const TGroup &g : c.Groups)
            if (g.Skipped)
              Skip(TWhere::Byte, static_cast<int64_t>(dg), g.Skipped);
      }
      dg = dgLinks[DgNext];
    }
  }

  bool ReadAt(uint64_t at, void *to, size_t n) {
    if (at > FSize || n > FSize - at || !FIn.seek(static_cast<qint64>(at)))
      return false;
    return FIn.read(static_cast<char *>(to), static_cast<qint64>(n)) == static_cast<qint64>(n);
  }

  // A block of the kind at at: its links, and its data (up to MaxMetaBlock;
  // at least minData bytes, zeros where the block is shorter).
  bool Block(uint64_t at, const char *kind, std::vector<uint64_t> &links, QByteArray &data, size_t minData = 0) {
    TBlockHeader h;
    if (at == 0 || !ReadAt(at, &h, sizeof h) || h.Id[0] != '#' || h.Id[1] != '#' || std::memcmp(h.Id + 2, kind, 2) != 0)
      return false;
    if (h.LinkCount > MaxMetaBlock / 8 || h.Length < sizeof h + 8 * h.LinkCount || h.Length > FSize - at)
      return false;
    links.resize(h.LinkCount);
    if (!links.empty() && !ReadAt(at + sizeof h, links.data(), 8 * links.size()))
      return false;
    const uint64_t dataAt = at + sizeof h + 8 * h.LinkCount;
    const uint64_t dataLength = std::min<uint64_t>(h.Length - (dataAt - at), MaxMetaBlock);
    data = QByteArray(static_cast<qsizetype>(std::max<uint64_t>(dataLength, minData)), '\0');
    return dataLength == 0 || ReadAt(dataAt, data.data(), dataLength);
  }

  std::string Text(uint64_t at) {
    std::vector<uint64_t> links;
    QByteArray data;
    if (!Block(at, "TX", links, data))
      return {};
    return std::string(data.constData(), strnlen(data.constData(), static_cast<size_t>(data.size())));
  }

  // The channel groups of a data group, each with the channels a CAN frame
  // is made of found by their names.
  bool ReadGroups(TCursor &c, uint64_t first, size_t &groups) {
    std::vector<uint64_t> links;
    QByteArray data;
    for (uint64_t cg = first; cg != 0; cg = links[CgNext]) {
      if (++groups > MaxGroups || !Block(cg, "CG", links, data, sizeof(TChannelGroupData)) || links.size() < CgLinks) {
        Skip(TWhere::Byte, static_cast<int64_t>(cg), "a channel group that cannot be read: its data group skipped");
        return false;
      }
      TChannelGroupData d;
      std::memcpy(&d, data.constData(), sizeof d);
      TGroup g;
      g.RecordId = d.RecordId;
      g.RecordBytes = d.DataBytes + d.InvalidationBytes;
      if (d.Flags & CgVlsd)
        g.Kind = TGroup::TKind::Vlsd;
      else {
        size_t budget = MaxChannels;
        ReadChannels(g, links[CgFirstChannel], "", 0, budget);
      }
      if (g.Kind == TGroup::TKind::Other) {
        std::string name = Text(links[CgAcquisitionName]);
        g.Skipped = Reason("a record of the channel group \"" + (name.empty() ? std::string("without a name") : name) +
                           "\", which holds no CAN frames");
      }
      g.Block = cg;
      c.Groups.push_back(g);
    }
    // A channel's bytes of variable length in a group of this data group;
    // such a group no frame's bytes are in is another bus's.
    std::vector<bool> used(c.Groups.size());
    for (TGroup &g : c.Groups)
      if (g.BytesVariable && g.SignalData != 0) {
        const auto it = std::find_if(c.Groups.begin(), c.Groups.end(),
                                     [&g](const TGroup &o) { return o.Block == g.SignalData; });
        if (it != c.Groups.end()) {
          g.VlsdGroup = static_cast<int>(it - c.Groups.begin());
          used[static_cast<size_t>(g.VlsdGroup)] = true;
        }
      }
    for (size_t i = 0; i < c.Groups.size(); ++i)
      if (c.Groups[i].Kind == TGroup::TKind::Vlsd && !used[i])
        c.Groups[i].Skipped = Reason("a record of variable length of a channel that is no CAN frame's");
    return true;
  }

  // A reason kept as long as the reader: skips are counted by it.
  const char *Reason(const std::string &text) {
    for (const std::string &r : FReasons)
      if (r == text)
        return r.c_str();
    FReasons.push_back(text);
    return FReasons.back().c_str();
  }

  void ReadChannels(TGroup &g, uint64_t first, const std::string &parent, int depth, size_t &budget) {
    std::vector<uint64_t> links;
    QByteArray data;
    for (uint64_t cn = first; cn != 0 && budget > 0; cn = links[CnNext]) {
      --budget;
      if (!Block(cn, "CN", links, data, sizeof(TChannelData)) || links.size() < CnLinks)
        return;
      TChannelData d;
      std::memcpy(&d, data.constData(), sizeof d);
      const std::string name = Text(links[CnName]);
      const TField f(d.ByteOffset, d.BitOffset, d.BitCount, d.DataType);
      if ((d.Type == CnMaster || d.Type == CnVirtualMaster) && d.SyncType == 1) {
        g.Time = f;
        ReadConversion(links[CnConversion], g);
        continue;
      }
      // "CAN_DataFrame.ID": the frame's kind before the dot, the field after.
      const std::string whole = parent.empty() ? name : name.find('.') == std::string::npos ? parent + '.' + name : name;
      const size_t dot = whole.find('.');
      const std::string kind = whole.substr(0, dot);
      const std::string field = dot == std::string::npos ? std::string() : whole.substr(whole.rfind('.') + 1);
      const TGroup::TKind k = kind == "CAN_DataFrame" ? TGroup::TKind::Data
                              : kind == "CAN_RemoteFrame" ? TGroup::TKind::Remote
                              : kind == "CAN_ErrorFrame" ? TGroup::TKind::Error
                                                          : TGroup::TKind::Other;
      if (k == TGroup::TKind::Other)
        continue;
      if (links[CnComposition] != 0 && field.empty()) {
        g.Kind = k;
        if (depth < MaxDepth)
          ReadChannels(g, links[CnComposition], kind, depth + 1, budget);
        continue;
      }
      g.Kind = k;
      if (field == "BusChannel")
        g.Channel = f;
      else if (field == "ID")
        g.Id = f;
      else if (field == "IDE")
        g.Ide = f;
      else if (field == "DLC")
        g.Dlc = f;
      else if (field == "DataLength")
        g.DataLength = f;
      else if (field == "Dir")
        g.Dir = f;
      else if (field == "EDL")
        g.Edl = f;
      else if (field == "BRS")
        g.Brs = f;
      else if (field == "ESI")
        g.Esi = f;
      else if (field == "DataBytes") {
        g.Bytes = f;
        g.BytesVariable = d.Type == CnVlsd;
        g.SignalData = links[CnData];
      }
    }
  }

  void ReadConversion(uint64_t at, TGroup &g) {
    std::vector<uint64_t> links;
    QByteArray data;
    if (at == 0 || !Block(at, "CC", links, data, sizeof(TConversionData)))
      return;
    TConversionData d;
    std::memcpy(&d, data.constData(), sizeof d);
    if (d.Type == 1 && d.ValueCount >= 2 && static_cast<size_t>(data.size()) >= sizeof d + 16) {
      std::memcpy(&g.TimeOffset, data.constData() + sizeof d, 8);
      std::memcpy(&g.TimeFactor, data.constData() + sizeof d + 8, 8);
    }
  }

  // The data blocks a DT, DZ, DL or HL block stands for, in order. The last
  // DT of a file its logger did not finish runs to the file's end when its
  // length was not written.
  bool Pieces(uint64_t at, std::vector<TPiece> &out, bool records, bool listed = false) {
    TBlockHeader h;
    if (out.size() >= MaxPieces || !ReadAt(at, &h, sizeof h))
      return Bad(at);
    const std::string_view kind(h.Id, 4);
    std::vector<uint64_t> links;
    QByteArray data;
    if (kind == "##DT" || kind == "##SD") {
      if (h.LinkCount != 0 || h.Length < sizeof h || h.Length > FSize - at)
        return Bad(at);
      out.push_back({at + sizeof h, h.Length - sizeof h});
      ExtendUnwritten(out, records);
      return true;
    }
    if (kind == "##DZ") {
      if (!Block(at, "DZ", links, data, sizeof(TZipData)))
        return Bad(at);
      TPiece p{at + sizeof h, 0, true};
      std::memcpy(&p.Zip, data.constData(), sizeof p.Zip);
      // Deflate shrinks by about a thousand at most: more is damage, and
      // memory stays near the file's size.
      if (p.Zip.Length > h.Length - sizeof h - sizeof p.Zip || p.Zip.Length > MaxInflated ||
          p.Zip.OriginalLength > MaxInflated || p.Zip.OriginalLength > p.Zip.Length * 1100 + 65536)
        return Bad(at);
      p.At += sizeof p.Zip;
      p.Length = p.Zip.Length;
      out.push_back(p);
      return true;
    }
    // A list holds data blocks, never lists: a list that comes round again
    // ends.
    if (listed)
      return Bad(at);
    if (kind == "##HL") {
      TBlockHeader list;
      if (!Block(at, "HL", links, data) || links.empty() || !ReadAt(links[0], &list, sizeof list) ||
          std::memcmp(list.Id, "##DL", 4) != 0)
        return Bad(at);
      return Pieces(links[0], out, records);
    }
    if (kind != "##DL")
      return Bad(at);
    std::vector<uint64_t> seen;
    for (uint64_t dl = at; dl != 0; dl = links[0]) {
      if (std::find(seen.begin(), seen.end(), dl) != seen.end() || seen.size() >= MaxGroups * 16)
        return Bad(dl);
      seen.push_back(dl);
      if (!Block(dl, "DL", links, data, sizeof(TListData)) || links.empty())
        return Bad(dl);
      for (size_t i = 1; i < links.size(); ++i)
        if (links[i] != 0 && !Pieces(links[i], out, false, true))
          return false;
    }
    ExtendUnwritten(out, records);
    return true;
  }

  // A logger that stopped short leaves its last data block's length
  // unwritten (the block's header alone): its records run to the file's
  // end, and each is checked as it is read.
  void ExtendUnwritten(std::vector<TPiece> &out, bool records) const {
    if (records && (FUnfinished & unfinished::LastDataLength) && !out.empty() && !out.back().Zipped &&
        out.back().Length == 0)
      out.back().Length = FSize - out.back().At;
  }

  bool Bad(uint64_t at) {
    TBlockHeader h;
    const bool cut = at >= FSize || (ReadAt(at, &h, sizeof h) && h.Length > FSize - at);
    Skip(TWhere::Byte, static_cast<int64_t>(at), cut ? CutBlock : BadBlock);
    return false;
  }

  // At least n bytes of the data group's stream in its buffer; false at its
  // end.
  bool Want(TCursor &c, size_t n) {
    while (c.Buffer.size() - c.Taken < static_cast<qsizetype>(n)) {
      if (c.Piece >= c.Pieces.size())
        return false;
      TPiece &p = c.Pieces[c.Piece];
      c.Buffer.remove(0, c.Taken);
      c.Taken = 0;
      if (p.Zipped) {
        QByteArray inflated;
        if (Inflate(p, inflated))
          c.Buffer += inflated;
        ++c.Piece;
        continue;
      }
      const uint64_t chunk = std::min<uint64_t>(p.Length - c.PieceDone, ReadChunk);
      const qsizetype had = c.Buffer.size();
      c.Buffer.resize(had + static_cast<qsizetype>(chunk));
      if (!FIn.seek(static_cast<qint64>(p.At + c.PieceDone)))
        return false;
      const qint64 got = FIn.read(c.Buffer.data() + had, static_cast<qint64>(chunk));
      c.Buffer.resize(had + std::max<qint64>(got, 0));
      c.PieceDone += static_cast<uint64_t>(std::max<qint64>(got, 0));
      FPosition = std::max<qint64>(FPosition, static_cast<qint64>(p.At + c.PieceDone));
      if (got <= 0 || c.PieceDone >= p.Length) {
        ++c.Piece;
        c.PieceDone = 0;
      }
    }
    return true;
  }

  bool Inflate(const TPiece &p, QByteArray &out) {
    QByteArray packed(static_cast<qsizetype>(p.Length), '\0');
    out = QByteArray(static_cast<qsizetype>(p.Zip.OriginalLength), '\0');
    size_t actual = 0;
    if (!ReadAt(p.At, packed.data(), p.Length) ||
        libdeflate_zlib_decompress(FInflater.get(), packed.constData(), p.Length, out.data(), p.Zip.OriginalLength,
                                   &actual) != LIBDEFLATE_SUCCESS ||
        actual != p.Zip.OriginalLength) {
      Skip(TWhere::Byte, static_cast<int64_t>(p.At), "a deflated block that does not inflate to its length");
      out.clear();
      return false;
    }
    FPosition = std::max<qint64>(FPosition, static_cast<qint64>(p.At + p.Length));
    if (p.Zip.ZipType == 1 && p.Zip.ZipParameter > 1) {
      // Transposed: the records' first bytes, then their second bytes, ...
      // (the bytes past the last whole row stay where they are).
      const size_t columns = p.Zip.ZipParameter, rows = actual / columns;
      QByteArray plain(out.size(), Qt::Uninitialized);
      const char *from = out.constData();
      char *to = plain.data();
      std::memcpy(to + rows * columns, from + rows * columns, actual - rows * columns);
      // A few rows at a time, so that the columns being read stay in cache.
      constexpr size_t Rows = 64;
      for (size_t r0 = 0; r0 < rows; r0 += Rows) {
        const size_t r1 = std::min(rows, r0 + Rows);
        for (size_t c = 0; c < columns; ++c) {
          const char *column = from + c * rows;
          for (size_t r = r0; r < r1; ++r)
            to[r * columns + c] = column[r];
        }
      }
      out = std::move(plain);
    }
    return true;
  }

  // Frames into the cursor until its first is whole; false when it has none.
  bool Fill(TCursor &c) {
    while (c.Frames.empty() || !c.Frames.front().Ready) {
      if (c.Ended || !Step(c)) {
        c.Ended = true;
        // Bytes that never came: the frame cannot be told whole.
        while (!c.Frames.empty() && !c.Frames.front().Ready) {
          Skip(TWhere::Byte, static_cast<int64_t>(c.Block), NoBytes);
          c.Frames.pop_front();
        }
        return !c.Frames.empty();
      }
    }
    return true;
  }

  // One record of the stream; false at its end.
  bool Step(TCursor &c) {
    uint64_t recordId = 0;
    if (c.IdSize > 0) {
      if (!Want(c, c.IdSize))
        return false;
      std::memcpy(&recordId, c.Buffer.constData() + c.Taken, c.IdSize);
      c.Taken += c.IdSize;
    }
    int index = -1;
    if (c.IdSize == 1) {
      // One-byte record identifiers (the usual): the group by a table.
      if (c.ByIdByte.empty()) {
        c.ByIdByte.assign(256, -1);
        for (size_t i = c.Groups.size(); i-- > 0;)
          if (c.Groups[i].RecordId < 256)
            c.ByIdByte[c.Groups[i].RecordId] = static_cast<int16_t>(i);
      }
      index = c.ByIdByte[recordId];
    } else {
      for (size_t i = 0; i < c.Groups.size(); ++i)
        if (c.IdSize == 0 || c.Groups[i].RecordId == recordId) {
          index = static_cast<int>(i);
          break;
        }
    }
    if (index < 0) {
      Skip(TWhere::Byte, static_cast<int64_t>(c.Block),
           "a record of no channel group of its data group: the rest of the group's data skipped");
      return false;
    }
    const TGroup &g = c.Groups[static_cast<size_t>(index)];
    if (g.Kind == TGroup::TKind::Vlsd) {
      uint32_t length;
      if (!Want(c, 4))
        return false;
      std::memcpy(&length, c.Buffer.constData() + c.Taken, 4);
      if (length > MaxVariable || !Want(c, 4 + length)) {
        Skip(TWhere::Byte, static_cast<int64_t>(c.Block),
             length > MaxVariable ? "a record of variable length longer than any frame's: the rest of the group's data skipped"
                                  : "a record cut short at the end of the data");
        return false;
      }
      if (g.Skipped)
        Skip(TWhere::Byte, static_cast<int64_t>(c.Block), g.Skipped);
      else
        TakeVlsd(c, index, c.Buffer.constData() + c.Taken + 4, length);
      c.Taken += 4 + length;
      return true;
    }
    if (c.IdSize == 0 && g.RecordBytes == 0)
      return false; // records of nothing, told apart by nothing
    if (!Want(c, g.RecordBytes)) {
      if (c.Buffer.size() > c.Taken)
        Skip(TWhere::Byte, static_cast<int64_t>(c.Block), "a record cut short at the end of the data");
      return false;
    }
    const auto *r = reinterpret_cast<const uint8_t *>(c.Buffer.constData() + c.Taken);
    c.Taken += g.RecordBytes;
    if (g.Kind == TGroup::TKind::Other) {
      if (g.Skipped)
        Skip(TWhere::Byte, static_cast<int64_t>(c.Block), g.Skipped);
      return true;
    }
    if (c.Frames.size() >= MaxPendingFrames) {
      Skip(TWhere::Byte, static_cast<int64_t>(c.Block), NoBytes);
      c.Frames.pop_front();
    }
    MakeFrame(c, g, r);
    return true;
  }

  void MakeFrame(TCursor &c, const TGroup &g, const uint8_t *r) {
    TCursor::TPending p{};
    TFrame &f = p.Record.Frame;
    const uint32_t length = g.RecordBytes;
    // The time in seconds, as its conversion makes it of the raw value.
    double raw = 0;
    const uint64_t bits = FieldValue(g.Time, r, length);
    if (g.Time.DataType == FloatLe || g.Time.DataType == FloatBe) {
      if (g.Time.Bits == 64)
        std::memcpy(&raw, &bits, 8);
      else {
        float f32;
        const auto b32 = static_cast<uint32_t>(bits);
        std::memcpy(&f32, &b32, 4);
        raw = f32;
      }
    } else if ((g.Time.DataType == SignedLe || g.Time.DataType == SignedBe) && g.Time.Bits > 0) {
      const bool negative = g.Time.Bits < 64 && ((bits >> (g.Time.Bits - 1)) & 1) != 0;
      raw = static_cast<double>(static_cast<int64_t>(negative ? bits | ~((uint64_t{1} << g.Time.Bits) - 1) : bits));
    } else {
      raw = static_cast<double>(bits);
    }
    const double seconds = g.TimeOffset + g.TimeFactor * raw;
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9e9) {
      Skip(TWhere::Byte, static_cast<int64_t>(c.Block), "a frame whose time is no number of seconds");
      return;
    }
    f.TimeUs = std::llround(seconds * 1e6);
    int64_t start = 0;
    Start(start);
    p.Record.WallUs = start + f.TimeUs;
    uint32_t id = static_cast<uint32_t>(FieldValue(g.Id, r, length));
    // Some loggers mark an extended identifier in its top bit.
    const bool extended = FieldValue(g.Ide, r, length) != 0 || (id & 0x80000000u) != 0;
    id &= extended ? ExtendedIdMask : StandardIdMask;
    f.ID = id;
    f.Flags = KindFlags(extended, g.Kind == TGroup::TKind::Remote);
    if (g.Kind == TGroup::TKind::Error)
      f.Flags = frameflag::Error | (extended ? frameflag::Extended : 0);
    const bool fd = g.Kind == TGroup::TKind::Data && FieldValue(g.Edl, r, length) != 0;
    if (fd)
      f.Flags |= frameflag::Fd | (FieldValue(g.Brs, r, length) ? frameflag::BitRateSwitch : 0) |
                 (FieldValue(g.Esi, r, length) ? frameflag::ErrorStateIndicator : 0);
    f.DLC = static_cast<uint8_t>(FieldValue(g.Dlc, r, length) & 0x0F);
    f.Direction = FieldValue(g.Dir, r, length) != 0 ? TDirection::Tx : TDirection::Rx;
    if (!TakeChannel(f, static_cast<int64_t>(FieldValue(g.Channel, r, length)))) {
      Skip(TWhere::Byte, static_cast<int64_t>(c.Block), ChannelTooHigh);
      return;
    }
    // The bytes: as many as the data length says (the length code's where
    // there is none), no more than the record or the frame holds.
    const int wanted = g.DataLength.Present ? static_cast<int>(std::min<uint64_t>(FieldValue(g.DataLength, r, length), 64))
                                            : FrameLength(f);
    if (fd && FdDlc(wanted) != f.DLC && !g.Dlc.Present)
      f.DLC = FdDlc(wanted);
    if (!fd && !g.Dlc.Present)
      f.DLC = static_cast<uint8_t>(std::min(wanted, 8));
    p.Ready = true;
    if (g.Kind == TGroup::TKind::Remote || !g.Bytes.Present || wanted == 0) {
      c.Frames.push_back(std::move(p));
      return;
    }
    if (!g.BytesVariable) {
      const uint32_t have = g.Bytes.Byte < length ? std::min<uint32_t>(length - g.Bytes.Byte, g.Bytes.Bits / 8) : 0;
      std::memcpy(f.Data, r + g.Bytes.Byte, std::min<uint32_t>(have, static_cast<uint32_t>(wanted)));
      c.Frames.push_back(std::move(p));
      return;
    }
    p.Offset = FieldValue(g.Bytes, r, length);
    p.Vlsd = g.VlsdGroup;
    if (p.Vlsd < 0) {
      // Signal data blocks: the bytes are looked up at once.
      QByteArray bytes;
      if (!SignalBytes(g.SignalData, p.Offset, bytes)) {
        Skip(TWhere::Byte, static_cast<int64_t>(c.Block), NoBytes);
        return;
      }
      std::memcpy(f.Data, bytes.constData(), std::min<size_t>(static_cast<size_t>(bytes.size()), static_cast<size_t>(wanted)));
      c.Frames.push_back(std::move(p));
      return;
    }
    p.Ready = false;
    // The record may have come first: by its offset, or the oldest of its
    // group where the offsets were not written; the newest first, in place.
    TCursor::TLastVlsd &last = c.LastVlsd;
    const bool byOrder = (FUnfinished & unfinished::VlsdOffsets) != 0;
    if (last.Full && last.Group == p.Vlsd && (byOrder ? !OlderVlsd(c, p.Vlsd) : last.Offset == p.Offset)) {
      std::memcpy(f.Data, last.Bytes, std::min<size_t>(last.Length, static_cast<size_t>(wanted)));
      p.Ready = true;
      last.Full = false;
      c.Frames.push_back(std::move(p));
      return;
    }
    auto waiting = c.VlsdWaiting.empty() ? c.VlsdWaiting.end() : c.VlsdWaiting.find({p.Vlsd, p.Offset});
    if (FUnfinished & unfinished::VlsdOffsets) {
      waiting = c.VlsdWaiting.lower_bound({p.Vlsd, 0});
      if (waiting != c.VlsdWaiting.end() && waiting->first.first != p.Vlsd)
        waiting = c.VlsdWaiting.end();
    }
    if (waiting != c.VlsdWaiting.end()) {
      std::memcpy(f.Data, waiting->second.constData(), std::min<size_t>(static_cast<size_t>(waiting->second.size()), static_cast<size_t>(wanted)));
      p.Ready = true;
      c.VlsdWaiting.erase(waiting);
    }
    c.Frames.push_back(std::move(p));
  }

  // A record of variable length: the bytes of the frame that points at it,
  // whether that frame came before it or comes after.
  void TakeVlsd(TCursor &c, int group, const char *bytes, uint32_t length) {
    uint64_t &at = c.VlsdAt[group];
    const uint64_t offset = at;
    at += 4 + uint64_t{length};
    const bool byOrder = (FUnfinished & unfinished::VlsdOffsets) != 0;
    // The frames still waiting, oldest first; a record for none of the first
    // few waits for a frame to come.
    size_t looked = 0;
    for (TCursor::TPending &p : c.Frames)
      if (!p.Ready && ++looked <= VlsdLookBack && p.Vlsd == group && (byOrder || p.Offset == offset)) {
        const int wanted = PayloadLength(p.Record.Frame);
        std::memcpy(p.Record.Frame.Data, bytes, std::min<size_t>(length, static_cast<size_t>(wanted)));
        p.Ready = true;
        return;
      }
    auto wait = [&c](int g, uint64_t o, const char *b, uint32_t n) {
      if (c.VlsdWaiting.size() >= MaxPendingFrames)
        c.VlsdWaiting.erase(c.VlsdWaiting.begin());
      c.VlsdWaiting.emplace(std::make_pair(g, o), QByteArray(b, n));
    };
    // The newest in place (a frame takes at most 64 bytes of it); the one
    // it replaces waits with the others.
    TCursor::TLastVlsd &last = c.LastVlsd;
    if (last.Full)
      wait(last.Group, last.Offset, reinterpret_cast<const char *>(last.Bytes), last.Length);
    last.Full = true;
    last.Group = group;
    last.Offset = offset;
    last.Length = std::min<uint32_t>(length, MaxFdDataLength);
    std::memcpy(last.Bytes, bytes, last.Length);
  }

  // Whether a record of the group older than the one kept in place waits.
  static bool OlderVlsd(const TCursor &c, int group) {
    if (c.VlsdWaiting.empty())
      return false;
    const auto it = c.VlsdWaiting.lower_bound({group, 0});
    return it != c.VlsdWaiting.end() && it->first.first == group;
  }

  // The bytes at offset in a channel's signal data (a length, then the
  // bytes); the blocks' list is taken once.
  bool SignalBytes(uint64_t block, uint64_t offset, QByteArray &out) {
    if (block != FSignalBlock) {
      FSignalBlock = block;
      FSignalPieces.clear();
      FSignalCache.clear();
      FSignalCached = SIZE_MAX;
      if (!Pieces(block, FSignalPieces, false))
        FSignalPieces.clear();
    }
    uint64_t base = 0;
    for (size_t i = 0; i < FSignalPieces.size(); ++i) {
      const TPiece &p = FSignalPieces[i];
      const uint64_t size = p.Zipped ? p.Zip.OriginalLength : p.Length;
      if (offset >= base + size) {
        base += size;
        continue;
      }
      const uint64_t within = offset - base;
      if (p.Zipped) {
        if (FSignalCached != i && Inflate(p, FSignalCache))
          FSignalCached = i;
        if (FSignalCached != i || within + 4 > static_cast<uint64_t>(FSignalCache.size()))
          return false;
        uint32_t n;
        std::memcpy(&n, FSignalCache.constData() + within, 4);
        if (n > FSignalCache.size() - within - 4)
          return false;
        out = FSignalCache.mid(static_cast<qsizetype>(within + 4), n);
        return true;
      }
      uint32_t n;
      if (within + 4 > size || !ReadAt(p.At + within, &n, 4) || n > size - within - 4 || n > 64)
        return false;
      out.resize(n);
      return ReadAt(p.At + within + 4, out.data(), n);
    }
    return false;
  }

  std::unique_ptr<libdeflate_decompressor, TInflater> FInflater;
  uint64_t FSize = 0;
  uint16_t FUnfinished = 0;
  qint64 FPosition = 0;
  std::vector<TCursor> FCursors;
  std::deque<std::string> FReasons;
  uint64_t FSignalBlock = 0;
  std::vector<TPiece> FSignalPieces;
  QByteArray FSignalCache;
  size_t FSignalCached = SIZE_MAX;
};

} // namespace

std::unique_ptr<TLogReader> MakeMf4Reader(QIODevice &in) { return std::make_unique<TMf4Reader>(in); }

bool LooksLikeMf4(std::string_view head) {
  return head.size() >= 16 && (head.substr(0, 8) == "MDF     " || head.substr(0, 8) == "UnFinMF ");
}

QString Mf4ContainerRefusal(const QString &fileName, std::string_view head) {
  if (LooksLikeMf4(head))
    return {};
  const QString suffix = fileName.section('.', -1).toLower();
  const char *what = suffix == "mfc"   ? "a logger's compressed container of an MF4 file"
                     : suffix == "mfe" ? "a logger's encrypted container of an MF4 file"
                     : suffix == "mfm" ? "a logger's compressed and encrypted container of an MF4 file"
                                       : nullptr;
  if (!what || !fileName.contains('.'))
    return {};
  return QString("\"%1\" is %2, whose layout is not published and which is not read: turn it into a plain .mf4 file "
                 "with the logger's own tools first")
      .arg(fileName, what);
}
