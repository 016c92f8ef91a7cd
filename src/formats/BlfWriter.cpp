// SPDX-License-Identifier: GPL-3.0-or-later
// Writing BLF: CAN_MESSAGE objects (CAN_FD_MESSAGE_64 for FD frames,
// CAN_ERROR_EXT for error frames) in compressed containers, the header's
// counts and times at the end.
#include "Blf.h"
#include "BlfRecords.h"
#include "LocalTime.h"

#include "frame/ErrorFrame.h"
#include "frame/Frame.h"
#include "frame/Parts.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

blf::TSystemTime SystemTimeOfWall(int64_t wallUs) {
  const civil::TLocalTime t = civil::LocalFromWall(wallUs);
  return {static_cast<uint16_t>(t.Year),   static_cast<uint16_t>(t.Month),  static_cast<uint16_t>(t.WeekDay),
          static_cast<uint16_t>(t.Day),    static_cast<uint16_t>(t.Hour),   static_cast<uint16_t>(t.Minute),
          static_cast<uint16_t>(t.Second), static_cast<uint16_t>(t.Microsecond / 1000)};
}

struct TDeflater {
  void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

constexpr int HeadersSize = sizeof(blf::TObjectBase) + sizeof(blf::THeaderV1);
constexpr int FrameObjectSize = HeadersSize + sizeof(blf::TCanMessage);
constexpr int MaxObjectSize = HeadersSize + sizeof(blf::TCanFdMessage64) + MaxFdDataLength;
constexpr qsizetype ContainerFill = 128 * 1024;
// Full containers packed together, on as many cores as there are, while
// the next ones fill.
constexpr size_t PackTogether = 16;

// Containers' objects and, once packed, their compressed bytes. The buffers
// stay for the next ones: fresh blocks of this size cost the system a page
// fault for every 4 KiB.
struct TBatch {
  QByteArray Objects[PackTogether];
  QByteArray Packed[PackTogether];
  size_t Filled = 0; // containers closed; the next one is being filled
};

class TBlfWriter : public TLogWriter {
public:
  QByteArray Begin(int64_t startWallUs) override {
    // The header's time holds milliseconds: the stamps count from it.
    FStartUs = startWallUs - ((startWallUs % 1000) + 1000) % 1000;
    FStopUs = FStartUs;
    FObjectCount = 0;
    FUncompressed = sizeof(blf::TFileHeader);
    FFileSize = sizeof(blf::TFileHeader);
    Wait();
    for (TBatch &batch : FBatches) {
      for (QByteArray &objects : batch.Objects)
        objects.resize(0);
      batch.Filled = 0;
    }
    return Header();
  }

  void PutFrame(const TLogRecord &r, QByteArray &out) override {
    // Objects start on 4-byte boundaries: padding follows one whose size
    // is not a multiple of 4, outside its size.
    char object[MaxObjectSize + 3] = {};
    const TFrame &m = r.Frame;
    const int64_t offsetUs = std::max<int64_t>(r.WallUs - FStartUs, 0);
    blf::THeaderV1 header{blf::TimeOneNanosecond, 0, 0, static_cast<uint64_t>(offsetUs) * 1000};
    const uint32_t id = MaskedId(m) | (IsExtended(m) ? blf::IdExtended : 0);
    const bool transmitted = m.Direction == TDirection::Tx;
    int size = 0;
    blf::TObjectBase base{{'L', 'O', 'B', 'J'}, HeadersSize, 1, 0, blf::CanMessage};
    if (IsErrorFrame(m)) {
      blf::TCanErrorExt c{};
      c.Channel = std::max<uint8_t>(m.Channel, 1);
      // The object holds the frame the error hit; SocketCAN's class is none.
      if (!(m.Flags & frameflag::ErrorClass)) {
        c.Dlc = static_cast<uint8_t>(std::min<int>(m.DLC, MaxDataLength));
        c.Id = id;
        std::memcpy(c.Data, m.Data, c.Dlc);
      }
      size = HeadersSize + static_cast<int>(sizeof c);
      base.ObjectType = blf::CanErrorExt;
      std::memcpy(object + HeadersSize, &c, sizeof c);
    } else if (IsFd(m)) {
      blf::TCanFdMessage64 c{};
      c.Channel = std::max<uint8_t>(m.Channel, 1);
      c.Dlc = m.DLC;
      c.ValidDataBytes = static_cast<uint8_t>(PayloadLength(m));
      c.Id = id;
      c.Flags = blf::Fd64FlagEdl | ((m.Flags & frameflag::BitRateSwitch) ? blf::Fd64FlagBrs : 0) |
                ((m.Flags & frameflag::ErrorStateIndicator) ? blf::Fd64FlagEsi : 0);
      c.Direction = transmitted ? 1 : 0;
      size = HeadersSize + static_cast<int>(sizeof c) + c.ValidDataBytes;
      base.ObjectType = blf::CanFdMessage64;
      std::memcpy(object + HeadersSize, &c, sizeof c);
      std::memcpy(object + HeadersSize + sizeof c, m.Data, c.ValidDataBytes);
    } else {
      blf::TCanMessage c{};
      c.Channel = std::max<uint8_t>(m.Channel, 1);
      c.Flags = static_cast<uint8_t>((transmitted ? blf::FlagTransmitted : 0) | (IsRemote(m) ? blf::FlagRemote : 0));
      c.Dlc = m.DLC;
      c.Id = id;
      std::memcpy(c.Data, m.Data, static_cast<size_t>(PayloadLength(m)));
      size = FrameObjectSize;
      std::memcpy(object + HeadersSize, &c, sizeof c);
    }
    base.ObjectSize = static_cast<uint32_t>(size);
    std::memcpy(object, &base, sizeof base);
    std::memcpy(object + sizeof base, &header, sizeof header);
    TBatch &batch = FBatches[FFilling];
    QByteArray &objects = batch.Objects[batch.Filled];
    objects.append(object, (size + 3) & ~3);
    ++FObjectCount;
    FStopUs = std::max(FStopUs, r.WallUs);
    if (objects.size() >= ContainerFill && ++batch.Filled == PackTogether) {
      // The batch before goes out; this one is packed while the other fills.
      Collect(out);
      FPacking = std::async(std::launch::async, [this, &batch] { Pack(batch); });
      FFilling ^= 1;
    }
  }

  void Flush(QByteArray &out) override {
    Collect(out);
    TBatch &batch = FBatches[FFilling];
    if (!batch.Objects[batch.Filled].isEmpty())
      ++batch.Filled;
    Pack(batch);
    Emit(batch, out);
  }

  ~TBlfWriter() override { Wait(); }
  const char *CannotHold(const TLogRecord &) const override { return nullptr; }
  const char *Loses(const TLogRecord &r) const override {
    return HasErrorClass(r.Frame) ? "an error frame's SocketCAN class, which BLF's error object does not hold" : nullptr;
  }

  QByteArray End() override {
    QByteArray out;
    Flush(out);
    return out;
  }

  QByteArray FinalHeader() const override { return Header(); }

private:
  // A batch's closed containers compressed side by side.
  void Pack(TBatch &batch) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::max<size_t>(std::min(cores, batch.Filled), 1);
    while (FDeflaters.size() < workers)
      FDeflaters.emplace_back(libdeflate_alloc_compressor(1));
    auto work = [this, workers, &batch](size_t worker) {
      libdeflate_compressor *c = FDeflaters[worker].get();
      for (size_t i = worker; i < batch.Filled; i += workers) {
        const QByteArray &objects = batch.Objects[i];
        QByteArray &packed = batch.Packed[i];
        const size_t bound = libdeflate_zlib_compress_bound(c, static_cast<size_t>(objects.size()));
        packed.resize(static_cast<qsizetype>(bound));
        packed.resize(static_cast<qsizetype>(
            libdeflate_zlib_compress(c, objects.constData(), static_cast<size_t>(objects.size()), packed.data(), bound)));
      }
    };
    RunParts(workers, work);
  }

  // A packed batch's containers onto out, in order; the batch empty again.
  void Emit(TBatch &batch, QByteArray &out) {
    for (size_t i = 0; i < batch.Filled; ++i) {
      AppendContainer(out, batch.Objects[i], batch.Packed[i]);
      batch.Objects[i].resize(0);
    }
    batch.Filled = 0;
  }

  // The batch being packed, once it is, onto out.
  void Collect(QByteArray &out) {
    if (!FPacking.valid())
      return;
    FPacking.get();
    Emit(FBatches[FFilling ^ 1], out);
  }
  void Wait() {
    if (FPacking.valid())
      FPacking.get();
  }

  void AppendContainer(QByteArray &out, const QByteArray &objects, const QByteArray &packed) {
    const uint32_t objectSize = static_cast<uint32_t>(sizeof(blf::TObjectBase) + sizeof(blf::TContainer) + packed.size());
    blf::TObjectBase base{{'L', 'O', 'B', 'J'}, sizeof(blf::TObjectBase), 1, objectSize, blf::LogContainer};
    blf::TContainer c{};
    c.Compression = blf::Deflated;
    c.UncompressedSize = static_cast<uint32_t>(objects.size());
    const qsizetype before = out.size();
    out.append(reinterpret_cast<const char *>(&base), sizeof base);
    out.append(reinterpret_cast<const char *>(&c), sizeof c);
    out.append(packed);
    out.append(QByteArray(objectSize % 4, '\0'));
    FFileSize += static_cast<uint64_t>(out.size() - before);
    FUncompressed += sizeof base + sizeof c + static_cast<uint64_t>(objects.size());
  }

  QByteArray Header() const {
    blf::TFileHeader h{};
    std::memcpy(h.Signature, "LOGG", 4);
    h.HeaderSize = sizeof h;
    h.BinLogMajor = 2;
    h.BinLogMinor = 6;
    h.BinLogBuild = 8;
    h.BinLogPatch = 1;
    h.FileSize = FFileSize;
    h.UncompressedSize = FUncompressed;
    h.ObjectCount = static_cast<uint32_t>(std::min<uint64_t>(FObjectCount, 0xFFFFFFFF));
    h.Start = SystemTimeOfWall(FStartUs);
    h.Stop = SystemTimeOfWall(FStopUs);
    return QByteArray(reinterpret_cast<const char *>(&h), sizeof h);
  }

  int64_t FStartUs = 0, FStopUs = 0;
  uint64_t FObjectCount = 0, FUncompressed = 0, FFileSize = 0;
  // The batch being filled, and the other, being packed (FPacking) or empty.
  TBatch FBatches[2];
  int FFilling = 0;
  std::vector<std::unique_ptr<libdeflate_compressor, TDeflater>> FDeflaters;
  std::future<void> FPacking;
};

} // namespace

std::unique_ptr<TLogWriter> MakeBlfWriter() { return std::make_unique<TBlfWriter>(); }
