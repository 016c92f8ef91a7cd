// SPDX-License-Identifier: GPL-3.0-or-later
// Writing MF4 as a bus logger does: one unsorted data group with a channel
// group each for data, remote and error frames and one of variable-length
// records for the data bytes, every frame a record in time order. The file
// begins as an unfinished one ("UnFinMF ", the data block's length not
// written), so that what has been written can be read whatever happens;
// the final header makes it a finished file with its counts.
//
// Compressed, the records go in deflated blocks, each behind a data list of
// one that links the list to come after the block: the first list is where
// the data group points from the start, so that a file cut after any block
// is read up to it; the last list links none.
#include "Mf4.h"
#include "Mf4Records.h"

#include "frame/ErrorFrame.h"
#include "frame/Frame.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mf4;

// A record's fields after its identifier byte; data and remote frames and
// error frames alike, the data bytes where each group keeps them.
constexpr uint32_t AtTime = 0, AtChannel = 8, AtId = 9, AtIde = 13, AtDlc = 14, AtLength = 15, AtDir = 16,
                   AtEdl = 17, AtBrs = 18, AtEsi = 19, AtBytes = 20;
constexpr uint32_t FrameRecord = 28; // data frames: the bytes' offset (8) at AtBytes
constexpr uint32_t RemoteRecord = 20;
constexpr uint32_t ErrorRecord = 28; // error frames: eight bytes in place
enum TRecordId : uint8_t { DataId = 1, BytesId = 2, RemoteId = 3, ErrorId = 4 };

// Blocks laid out one after the other, 8-byte aligned, their links set once
// the blocks they point to are placed.
class TLayout {
public:
  QByteArray Bytes;
  uint64_t Add(const char *kind, size_t links, const void *data, size_t length) {
    const uint64_t at = static_cast<uint64_t>(Bytes.size());
    TBlockHeader h{};
    std::memcpy(h.Id, "##", 2);
    std::memcpy(h.Id + 2, kind, 2);
    h.LinkCount = links;
    h.Length = sizeof h + 8 * links + length;
    Bytes.append(reinterpret_cast<const char *>(&h), sizeof h);
    Bytes.append(static_cast<qsizetype>(8 * links), '\0');
    Bytes.append(static_cast<const char *>(data), static_cast<qsizetype>(length));
    while (Bytes.size() % 8)
      Bytes.append('\0');
    return at;
  }
  void Link(uint64_t block, size_t index, uint64_t target) {
    std::memcpy(Bytes.data() + block + sizeof(TBlockHeader) + 8 * index, &target, 8);
  }
  uint64_t Text(const std::string &text) { return Add("TX", 0, text.c_str(), text.size() + 1); }
};

struct TChannelSpec {
  const char *Field; // after "CAN_DataFrame."
  uint32_t Byte;
  uint8_t Bit;
  uint32_t Bits;
  uint8_t DataType;
  uint8_t Type = CnFixed;
};

struct TDeflater {
  void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

// Records gathered for one deflated block; a logger's blocks are of this
// order, and a reader inflates one at a time.
constexpr qsizetype ZipBlockBytes = 4 << 20;

class TMf4Writer : public TLogWriter {
public:
  explicit TMf4Writer(bool compressed) : FCompressed(compressed) {}

  QByteArray Begin(int64_t startWallUs) override {
    FStartUs = startWallUs;
    FDataBytes = 0;
    FCounts = {};
    FVlsdAt = 0;
    FRecords.clear();
    QByteArray begin = Lay(false);
    FFileAt = static_cast<uint64_t>(begin.size());
    return begin;
  }

  void Flush(QByteArray &out) override {
    if (FCompressed && !FRecords.isEmpty())
      ZipBlock(out, false);
  }

  QByteArray End() override {
    QByteArray out;
    if (FCompressed)
      ZipBlock(out, true);
    return out;
  }

  QByteArray FinalHeader() const override { return Lay(true); }

protected:
  const char *CannotHold(const TLogRecord &) const override { return nullptr; }
  const char *Loses(const TLogRecord &r) const override {
    return HasErrorClass(r.Frame) ? "an error frame's SocketCAN class, which MF4's error frame does not hold" : nullptr;
  }

  void PutFrame(const TLogRecord &r, QByteArray &file) override {
    QByteArray &out = FCompressed ? FRecords : file;
    const size_t before = static_cast<size_t>(file.size());
    const TFrame &f = r.Frame;
    const bool error = IsErrorFrame(f), remote = !error && IsRemote(f);
    const int length = PayloadLength(f);
    uint8_t record[1 + FrameRecord] = {};
    if (!error && !remote && length > 0) {
      // The bytes first, in a record of their own that the frame's points at.
      const auto n = static_cast<uint32_t>(length);
      out.append(static_cast<char>(BytesId));
      out.append(reinterpret_cast<const char *>(&n), 4);
      out.append(reinterpret_cast<const char *>(f.Data), length);
      FDataBytes += 5 + n;
      ++FCounts[BytesId];
      std::memcpy(record + 1 + AtBytes, &FVlsdAt, 8);
      FVlsdAt += 4 + n;
    }
    record[0] = error ? ErrorId : remote ? RemoteId : DataId;
    const double seconds = static_cast<double>(r.WallUs - FStartUs) / 1e6;
    std::memcpy(record + 1 + AtTime, &seconds, 8);
    record[1 + AtChannel] = f.Channel;
    // An error record holds the frame the error hit; SocketCAN's class is none.
    const bool socketCan = error && (f.Flags & frameflag::ErrorClass);
    const uint32_t id = socketCan ? 0 : MaskedId(f);
    std::memcpy(record + 1 + AtId, &id, 4);
    record[1 + AtIde] = IsExtended(f) ? 1 : 0;
    record[1 + AtDlc] = f.DLC;
    record[1 + AtLength] = static_cast<uint8_t>(remote ? FrameLength(f) : length);
    record[1 + AtDir] = f.Direction == TDirection::Tx ? 1 : 0;
    record[1 + AtEdl] = IsFd(f) ? 1 : 0;
    record[1 + AtBrs] = (f.Flags & frameflag::BitRateSwitch) ? 1 : 0;
    record[1 + AtEsi] = (f.Flags & frameflag::ErrorStateIndicator) ? 1 : 0;
    if (error && !socketCan)
      std::memcpy(record + 1 + AtBytes, f.Data, 8);
    const uint32_t size = error ? ErrorRecord : remote ? RemoteRecord : FrameRecord;
    out.append(reinterpret_cast<const char *>(record), 1 + size);
    FDataBytes += 1 + size;
    ++FCounts[record[0]];
    FFileAt += static_cast<size_t>(file.size()) - before;
    if (FCompressed && FRecords.size() >= ZipBlockBytes)
      ZipBlock(file, false);
  }

private:
  // The blocks before the data: as a file begins (unfinished, the data
  // block's length unwritten) or as it ends.
  QByteArray Lay(bool finished) const {
    TLayout layout;
    TIdentification id{};
    std::memcpy(id.File, finished ? "MDF     " : "UnFinMF ", 8);
    std::memcpy(id.Version, "4.11    ", 8);
    std::memcpy(id.Program, "molvar  ", 8);
    id.VersionNumber = 411;
    id.UnfinishedFlags =
        finished ? 0 : unfinished::GroupCycleCounts | (FCompressed ? 0 : unfinished::LastDataLength);
    layout.Bytes.append(reinterpret_cast<const char *>(&id), sizeof id);
    THeaderData hd{};
    hd.StartNs = static_cast<uint64_t>(std::max<int64_t>(FStartUs, 0)) * 1000;
    const uint64_t header = layout.Add("HD", HdLinks, &hd, sizeof hd);
    TDataGroupData dg{};
    dg.RecordIdSize = 1;
    const uint64_t group = layout.Add("DG", DgLinks, &dg, sizeof dg);
    layout.Link(header, HdFirstGroup, group);
    // The fields every kind of frame has, then each kind's own.
    const std::vector<TChannelSpec> common{{"BusChannel", AtChannel, 0, 8, UnsignedLe},
                                           {"ID", AtId, 0, 29, UnsignedLe},
                                           {"IDE", AtIde, 0, 1, UnsignedLe},
                                           {"DLC", AtDlc, 0, 4, UnsignedLe},
                                           {"DataLength", AtLength, 0, 7, UnsignedLe},
                                           {"Dir", AtDir, 0, 1, UnsignedLe}};
    auto with = [&common](std::vector<TChannelSpec> own) {
      own.insert(own.begin(), common.begin(), common.end());
      return own;
    };
    const uint64_t bytes = Group(layout, BytesId, "", 0, finished, {});
    const uint64_t data = Group(layout, DataId, "CAN_DataFrame", FrameRecord, finished,
                                with({{"EDL", AtEdl, 0, 1, UnsignedLe},
                                      {"BRS", AtBrs, 0, 1, UnsignedLe},
                                      {"ESI", AtEsi, 0, 1, UnsignedLe},
                                      {"DataBytes", AtBytes, 0, 64, ByteArray, CnVlsd}}),
                                bytes);
    const uint64_t remote = Group(layout, RemoteId, "CAN_RemoteFrame", RemoteRecord, finished, common);
    const uint64_t errors = Group(layout, ErrorId, "CAN_ErrorFrame", ErrorRecord, finished,
                                  with({{"DataBytes", AtBytes, 0, 64, ByteArray}}));
    layout.Link(group, DgFirstChannelGroup, data);
    layout.Link(data, CgNext, bytes);
    layout.Link(bytes, CgNext, remote);
    layout.Link(remote, CgNext, errors);
    // The data block last: its records follow it to the file's end (or the
    // first list of deflated blocks does).
    const uint64_t at = static_cast<uint64_t>(layout.Bytes.size());
    layout.Link(group, DgData, at);
    if (FCompressed)
      return layout.Bytes;
    TBlockHeader dt{};
    std::memcpy(dt.Id, "##DT", 4);
    dt.Length = sizeof dt + (finished ? FDataBytes : 0);
    layout.Bytes.append(reinterpret_cast<const char *>(&dt), sizeof dt);
    return layout.Bytes;
  }

  // The gathered records as a list of one and its deflated block (an empty
  // data block when none are left for the last list).
  void ZipBlock(QByteArray &out, bool last) {
    TLayout piece;
    TListData list{};
    list.Count = 1;
    const uint64_t offset = FDataBytes - static_cast<uint64_t>(FRecords.size());
    QByteArray listData(reinterpret_cast<const char *>(&list), sizeof list);
    listData.append(reinterpret_cast<const char *>(&offset), 8);
    const uint64_t dl = piece.Add("DL", 2, listData.constData(), static_cast<size_t>(listData.size()));
    uint64_t block;
    if (FRecords.isEmpty()) {
      block = piece.Add("DT", 0, nullptr, 0);
    } else {
      if (!FDeflater)
        FDeflater.reset(libdeflate_alloc_compressor(1));
      const auto length = static_cast<size_t>(FRecords.size());
      QByteArray zipped(static_cast<qsizetype>(sizeof(TZipData) + libdeflate_zlib_compress_bound(FDeflater.get(), length)),
                        '\0');
      const size_t packed = libdeflate_zlib_compress(FDeflater.get(), FRecords.constData(), length,
                                                     zipped.data() + sizeof(TZipData), zipped.size() - sizeof(TZipData));
      TZipData zip{};
      std::memcpy(zip.OriginalType, "DT", 2);
      zip.OriginalLength = length;
      zip.Length = packed;
      std::memcpy(zipped.data(), &zip, sizeof zip);
      block = piece.Add("DZ", 0, zipped.constData(), sizeof zip + packed);
    }
    piece.Link(dl, 1, FFileAt + block);
    if (!last)
      piece.Link(dl, 0, FFileAt + static_cast<uint64_t>(piece.Bytes.size()));
    out += piece.Bytes;
    FFileAt += static_cast<uint64_t>(piece.Bytes.size());
    FRecords.clear();
  }

  // A channel group and its channels: the time, then the frame as a whole
  // with its fields as its members.
  uint64_t Group(TLayout &layout, uint8_t recordId, const char *kind, uint32_t recordBytes, bool finished,
                 const std::vector<TChannelSpec> &fields, uint64_t bytesGroup = 0) const {
    TChannelGroupData cg{};
    cg.RecordId = recordId;
    cg.CycleCount = finished ? FCounts[recordId] : 0;
    cg.DataBytes = recordBytes;
    if (recordBytes == 0) {
      cg.Flags = CgVlsd;
      return layout.Add("CG", CgLinks, &cg, sizeof cg);
    }
    cg.Flags = 0x02; // bus events
    cg.PathSeparator = '.';
    const uint64_t block = layout.Add("CG", CgLinks, &cg, sizeof cg);
    layout.Link(block, CgAcquisitionName, layout.Text(kind));
    auto channel = [&layout](const std::string &name, const TChannelSpec &s) {
      TChannelData cn{};
      cn.Type = s.Type;
      cn.DataType = s.DataType;
      cn.ByteOffset = s.Byte;
      cn.BitOffset = s.Bit;
      cn.BitCount = s.Bits;
      cn.Flags = 0x400; // a bus event's
      const uint64_t at = layout.Add("CN", CnLinks, &cn, sizeof cn);
      layout.Link(at, CnName, layout.Text(name));
      return at;
    };
    TChannelData time{};
    time.Type = CnMaster;
    time.SyncType = 1;
    time.DataType = FloatLe;
    time.BitCount = 64;
    const uint64_t master = layout.Add("CN", CnLinks, &time, sizeof time);
    layout.Link(master, CnName, layout.Text("Timestamp"));
    layout.Link(block, CgFirstChannel, master);
    const uint64_t frame = channel(kind, {"", AtChannel, 0, (recordBytes - AtChannel) * 8, ByteArray});
    layout.Link(master, CnNext, frame);
    uint64_t before = 0;
    for (const TChannelSpec &s : fields) {
      const uint64_t at = channel(std::string(kind) + '.' + s.Field, s);
      if (s.Type == CnVlsd)
        layout.Link(at, CnData, bytesGroup);
      if (before)
        layout.Link(before, CnNext, at);
      else
        layout.Link(frame, CnComposition, at);
      before = at;
    }
    return block;
  }

  const bool FCompressed;
  QByteArray FRecords; // gathered for the next deflated block
  uint64_t FFileAt = 0; // the file's length so far
  std::unique_ptr<libdeflate_compressor, TDeflater> FDeflater;
  int64_t FStartUs = 0;
  uint64_t FDataBytes = 0;
  uint64_t FVlsdAt = 0;
  std::array<uint64_t, 5> FCounts{};
};

} // namespace

std::unique_ptr<TLogWriter> MakeMf4Writer() { return std::make_unique<TMf4Writer>(false); }
std::unique_ptr<TLogWriter> MakeCompressedMf4Writer() { return std::make_unique<TMf4Writer>(true); }
