// SPDX-License-Identifier: GPL-3.0-or-later
// Reading BLF: the file's objects, the containers' inflated bytes joined,
// and the objects within.
#include "Blf.h"
#include "BlfRecords.h"
#include "LocalTime.h"

#include "frame/Frame.h"

#include <QIODevice>

#include <libdeflate.h>

#include <algorithm>
#include <string_view>
#include <cstring>
#include <memory>

namespace {

// A container, compressed or inflated, and an object are at most this big:
// writers fill containers to 128 KiB. Memory stays a few containers' worth
// whatever a damaged file's sizes say.
constexpr uint32_t MaxContainer = 16u << 20;
// Gaps shorter than this between objects are padding, not damage.
constexpr qsizetype MaxPadding = 8;

bool IsObject(const char *p) { return std::memcmp(p, "LOBJ", 4) == 0; }

int64_t WallOfSystemTime(const blf::TSystemTime &t, bool &valid) {
  int64_t wall = 0;
  valid = t.Year >= 1970 && civil::WallFromLocal({t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second,
                                                  std::min<int>(t.Milliseconds, 999) * 1000},
                                                 wall);
  return wall;
}

struct TInflater {
  void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

class TBlfReader : public TLogReader {
public:
  explicit TBlfReader(QIODevice &in) : TLogReader(in), FInflater(libdeflate_alloc_decompressor()) { ReadHeader(); }

  bool Rewind() override {
    const bool ok = TLogReader::Rewind();
    FStream.clear();
    FPos = 0;
    FEnd = false;
    ReadHeader();
    return ok;
  }

  bool Next(TLogRecord &record) override {
    if (Following() || FWaiting)
      FEnd = false; // the file may have grown, or its cut-off end is to be read as it is
    FWaiting = false;
    for (;;) {
      switch (NextObject(record)) {
      case TFound::Frame:
        return true;
      case TFound::Other:
        continue;
      case TFound::NeedMore:
        if (!NextContainer()) {
          if (Following())
            return false; // an object split across containers waits for its next one
          if (FStream.size() - FPos >= MaxPadding)
            Skip(TWhere::Byte, FContainerAt, "an object cut off at the end of the file");
          FStream.clear();
          FPos = 0;
          return false;
        }
      }
    }
  }

private:
  enum class TFound { Frame, Other, NeedMore };

  void ReadHeader() {
    blf::TFileHeader h{};
    const QByteArray head = FIn.peek(sizeof h);
    if (head.size() < 16 || !head.startsWith("LOGG")) {
      Fail("not a BLF file: it does not begin with \"LOGG\"");
      FEnd = true;
      return;
    }
    std::memcpy(&h, head.constData(), static_cast<size_t>(head.size()));
    // Objects begin where the header says it ends (within reason).
    const qint64 size = h.HeaderSize >= 72 && h.HeaderSize <= 4096 ? h.HeaderSize : qint64{sizeof h};
    FOffset = 0;
    if (Take(size) != size) {
      Fail("the file ends within its header");
      FEnd = true;
      return;
    }
    bool valid = false;
    const int64_t start = WallOfSystemTime(h.Start, valid);
    if (valid)
      SetStart(start);
  }

  // The next inner object, from the joined containers' bytes.
  TFound NextObject(TLogRecord &record) {
    const qsizetype available = FStream.size() - FPos;
    if (available < static_cast<qsizetype>(sizeof(blf::TObjectBase)))
      return TFound::NeedMore;
    const char *p = FStream.constData() + FPos;
    if (!IsObject(p)) {
      // Padding, or damage: on to the next signature.
      const char *end = FStream.constData() + FStream.size();
      constexpr std::string_view Signature = "LOBJ";
      const char *found = std::search(p + 1, end, Signature.begin(), Signature.end());
      if (found - p >= MaxPadding)
        Skip(TWhere::Byte, FContainerAt, "bytes in a container that are no object");
      if (found == end) {
        FPos = FStream.size() - 3;
        return TFound::NeedMore;
      }
      FPos = found - FStream.constData();
      return TFound::Other;
    }
    blf::TObjectBase base;
    std::memcpy(&base, p, sizeof base);
    // An object bigger than a container is damage: trusting its size would
    // take every object after it.
    if (base.HeaderSize < sizeof base || base.ObjectSize < base.HeaderSize || base.ObjectSize > MaxContainer) {
      Skip(TWhere::Byte, FContainerAt, "an object whose sizes cannot be");
      FPos += 4;
      return TFound::Other;
    }
    if (base.ObjectSize > static_cast<uint64_t>(available))
      return TFound::NeedMore;
    FPos += base.ObjectSize;
    return Object(base, p, record) ? TFound::Frame : TFound::Other;
  }

  // A whole object: a frame into record, or skipped or stepped over.
  bool Object(const blf::TObjectBase &base, const char *p, TLogRecord &record) {
    const uint32_t type = base.ObjectType;
    const bool error = type == blf::CanError || type == blf::CanErrorExt || type == blf::CanFdError64;
    const bool frame = error || type == blf::CanMessage || type == blf::CanMessage2 || type == blf::CanFdMessage ||
                       type == blf::CanFdMessage64;
    if (!frame)
      return false;
    uint32_t flags = 0;
    uint64_t stamp = 0;
    if (base.HeaderVersion == 1 && base.HeaderSize >= sizeof base + sizeof(blf::THeaderV1)) {
      blf::THeaderV1 h;
      std::memcpy(&h, p + sizeof base, sizeof h);
      flags = h.Flags;
      stamp = h.Timestamp;
    } else if (base.HeaderVersion == 2 && base.HeaderSize >= sizeof base + sizeof(blf::THeaderV2)) {
      blf::THeaderV2 h;
      std::memcpy(&h, p + sizeof base, sizeof h);
      flags = h.Flags;
      stamp = h.Timestamp;
    } else {
      Skip(TWhere::Byte, FContainerAt, "a frame with an object header of an unknown version");
      return false;
    }
    const char *body = p + base.HeaderSize;
    const uint32_t bodySize = base.ObjectSize - base.HeaderSize;
    TFrame &m = record.Frame;
    m = TFrame{};
    uint32_t id = 0;
    int channel = 1;
    bool transmitted = false;
    // The frame's time on the bus, its bits and its data phase, where the
    // object says them (for the bus's bit rates).
    int64_t durationNs = 0, dataNs = 0;
    int bits = 0;
    if (type == blf::CanErrorExt) {
      // The frame the error hit, as far as the adapter saw it.
      blf::TCanErrorExt c;
      if (bodySize < sizeof c)
        return Damaged();
      std::memcpy(&c, body, sizeof c);
      m.Flags = frameflag::Error;
      id = c.Id;
      channel = c.Channel;
      m.DLC = static_cast<uint8_t>(std::min<int>(c.Dlc, MaxDataLength));
      std::memcpy(m.Data, c.Data, static_cast<size_t>(m.DLC));
    } else if (error) {
      // CAN_ERROR and CAN_FD_ERROR_64: the bus and no more; the channel
      // leads both (a byte of it in the FD object).
      if (bodySize < 2)
        return Damaged();
      m.Flags = frameflag::Error;
      channel = type == blf::CanError ? static_cast<uint8_t>(body[0]) | static_cast<uint8_t>(body[1]) << 8
                                      : static_cast<uint8_t>(body[0]);
    } else if (type == blf::CanMessage || type == blf::CanMessage2) {
      blf::TCanMessage c;
      if (bodySize < sizeof c)
        return Damaged();
      std::memcpy(&c, body, sizeof c);
      id = c.Id;
      channel = c.Channel;
      transmitted = c.Flags & blf::FlagTransmitted;
      SetRemote(m, c.Flags & blf::FlagRemote);
      blf::TCanMessage2Timing t;
      if (type == blf::CanMessage2 && bodySize >= sizeof c + sizeof t) {
        std::memcpy(&t, body + sizeof c, sizeof t);
        durationNs = t.FrameLength;
        bits = t.BitCount;
      }
      // A length code above 8 is kept as sent: the frame carries 8 bytes.
      m.DLC = static_cast<uint8_t>(std::min<int>(c.Dlc, 15));
      std::memcpy(m.Data, c.Data, sizeof c.Data);
    } else if (type == blf::CanFdMessage) {
      blf::TCanFdMessage c;
      if (bodySize < sizeof c)
        return Damaged();
      std::memcpy(&c, body, sizeof c);
      id = c.Id;
      channel = c.Channel;
      transmitted = c.Flags & blf::FlagTransmitted;
      const uint8_t fd = c.FdFlags;
      durationNs = c.FrameLength; // its bit count is the arbitration phase's alone
      if (!TakeFd(m, fd & blf::FdFlagEdl, fd & blf::FdFlagBrs, fd & blf::FdFlagEsi, c.Flags & blf::FlagRemote, c.Dlc,
                  c.ValidDataBytes))
        return false;
      std::memcpy(m.Data, c.Data, static_cast<size_t>(PayloadLength(m)));
    } else {
      blf::TCanFdMessage64 c;
      if (bodySize < sizeof c)
        return Damaged();
      std::memcpy(&c, body, sizeof c);
      id = c.Id;
      channel = c.Channel;
      transmitted = c.Direction != 0;
      const uint32_t fd = c.Flags;
      durationNs = c.FrameLength;
      bits = c.BitCount;
      if (c.TimeOffsetBrs > 0 && c.TimeOffsetCrcDelimiter > c.TimeOffsetBrs)
        dataNs = c.TimeOffsetCrcDelimiter - c.TimeOffsetBrs;
      if (!TakeFd(m, fd & blf::Fd64FlagEdl, fd & blf::Fd64FlagBrs, fd & blf::Fd64FlagEsi, fd & blf::Fd64FlagRemote,
                  c.Dlc, c.ValidDataBytes))
        return false;
      if (bodySize < sizeof c + static_cast<uint32_t>(PayloadLength(m)))
        return Damaged();
      std::memcpy(m.Data, body + sizeof c, static_cast<size_t>(PayloadLength(m)));
    }
    if (IsRemote(m))
      std::memset(m.Data, 0, sizeof m.Data);
    const bool extended = id & blf::IdExtended;
    SetExtended(m, extended);
    m.ID = id & (extended ? ExtendedIdMask : StandardIdMask);
    if (!TakeChannel(m, channel)) {
      Skip(TWhere::Byte, FContainerAt, ChannelTooHigh);
      return false;
    }
    FTiming.Add(m, durationNs, bits, dataNs);
    record.Interface.clear();
    record.Frame.Direction = transmitted ? TDirection::Tx : TDirection::Rx;
    const uint64_t limit = uint64_t{1} << 60;
    stamp = std::min(stamp, limit);
    record.Frame.TimeUs = (flags & blf::TimeTenMicroseconds) ? static_cast<int64_t>(stamp * 10)
                                                        : static_cast<int64_t>((stamp + 500) / 1000);
    int64_t start = 0;
    record.WallUs = Start(start) ? start + record.Frame.TimeUs : record.Frame.TimeUs;
    return true;
  }

  bool Damaged() {
    Skip(TWhere::Byte, FContainerAt, "a frame object shorter than a frame");
    return false;
  }
  // What an FD object says of its frame: an FD frame (EDL) with its length
  // code and as many bytes as it stands for, or a classic one (data or
  // remote request) with a code of 0 to 15 and up to 8 bytes.
  bool TakeFd(TFrame &m, bool edl, bool brs, bool esi, bool remote, uint8_t dlc, uint8_t valid) {
    if (dlc > 15 || valid > MaxFdDataLength) {
      Skip(TWhere::Byte, FContainerAt, "a CAN FD object whose length cannot be");
      return false;
    }
    m.DLC = dlc;
    if (edl) {
      m.Flags |= frameflag::Fd | (brs ? frameflag::BitRateSwitch : 0) | (esi ? frameflag::ErrorStateIndicator : 0);
      if (valid != FdLength(dlc)) {
        Skip(TWhere::Byte, FContainerAt, "a CAN FD object whose length code and data differ");
        return false;
      }
      return true;
    }
    SetRemote(m, remote);
    if (!remote && valid < FrameLength(m)) {
      Skip(TWhere::Byte, FContainerAt, "a CAN FD object whose length code and data differ");
      return false;
    }
    return true;
  }

  // The next container's bytes (or an object outside any container) joined
  // to what is left of the last; false at the end of the file.
  bool NextContainer() {
    // What is left of the last container goes to the front.
    if (FPos > 0) {
      FStream.remove(0, FPos);
      FPos = 0;
    }
    while (!FEnd) {
      FContainerAt = FOffset;
      blf::TObjectBase base;
      const QByteArray head = FIn.peek(sizeof base);
      if (head.isEmpty()) {
        FEnd = true;
        break;
      }
      if (head.size() < static_cast<qsizetype>(sizeof base)) {
        if (Following()) {
          FEnd = true;
          break;
        }
        if (head.count('\0') != head.size())
          Skip(TWhere::Byte, FContainerAt, "an object cut off at the end of the file");
        FEnd = true;
        break;
      }
      if (!IsObject(head.constData())) {
        Resync();
        continue;
      }
      std::memcpy(&base, head.constData(), sizeof base);
      if (base.HeaderSize < sizeof base || base.ObjectSize < base.HeaderSize || base.ObjectSize > MaxContainer) {
        Skip(TWhere::Byte, FContainerAt, "an object whose sizes cannot be");
        Take(4);
        continue;
      }
      if (base.ObjectType != blf::LogContainer) {
        // An object outside any container, read as one.
        QByteArray object(base.ObjectSize, Qt::Uninitialized);
        object.resize(static_cast<qsizetype>(std::max<qint64>(Read(object.data(), base.ObjectSize), 0)));
        if (object.size() < static_cast<qsizetype>(base.ObjectSize)) {
          if (WaitForTheRest())
            break;
          Skip(TWhere::Byte, FContainerAt, "an object cut off at the end of the file");
          FEnd = true;
          break;
        }
        FStream += object;
        return true;
      }
      if (base.ObjectSize < sizeof base + sizeof(blf::TContainer)) {
        Skip(TWhere::Byte, FContainerAt, "a container whose sizes cannot be");
        Take(base.ObjectSize);
        continue;
      }
      Take(sizeof base);
      blf::TContainer c;
      const qint64 packed = base.ObjectSize - sizeof base - sizeof c;
      FPacked.resize(static_cast<qsizetype>(packed));
      if (Read(reinterpret_cast<char *>(&c), sizeof c) != sizeof c || Read(FPacked.data(), packed) != packed) {
        if (WaitForTheRest())
          break;
        Skip(TWhere::Byte, FContainerAt, "a container cut off at the end of the file");
        FEnd = true;
        break;
      }
      if (Unpack(c))
        return true;
    }
    return false;
  }

  // The container's bytes onto the stream; false, counted, when they cannot be.
  bool Unpack(const blf::TContainer &c) {
    if (c.Compression == blf::Stored) {
      FStream += FPacked;
      return true;
    }
    if (c.Compression != blf::Deflated) {
      Skip(TWhere::Byte, FContainerAt, "a container compressed in an unknown way");
      return false;
    }
    if (c.UncompressedSize > MaxContainer || !FInflater) {
      Skip(TWhere::Byte, FContainerAt, "a container whose sizes cannot be");
      return false;
    }
    const qsizetype at = FStream.size();
    FStream.resize(at + static_cast<qsizetype>(c.UncompressedSize));
    size_t inflated = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress(FInflater.get(), FPacked.constData(), static_cast<size_t>(FPacked.size()),
                                   FStream.data() + at, c.UncompressedSize, &inflated);
    if (result != LIBDEFLATE_SUCCESS) {
      FStream.resize(at);
      Skip(TWhere::Byte, FContainerAt,
           result == LIBDEFLATE_INSUFFICIENT_SPACE ? "a container that inflates past its size"
                                                   : "a container that does not inflate");
      return false;
    }
    FStream.resize(at + static_cast<qsizetype>(inflated));
    return true;
  }

  // Following a file still being written, an object cut off at its end is
  // read again from its start once the file has grown.
  bool WaitForTheRest() {
    if (!Following() || FIn.isSequential() || !FIn.seek(FContainerAt))
      return false;
    FOffset = FContainerAt;
    FEnd = FWaiting = true;
    return true;
  }

  // On to the next object's signature in the file, counting what is passed.
  void Resync() {
    const qint64 from = FOffset;
    for (;;) {
      const QByteArray block = FIn.peek(1 << 16);
      if (block.size() < 4) {
        Take(block.size());
        break;
      }
      const qsizetype found = block.indexOf("LOBJ", 1);
      if (found >= 0) {
        Take(found);
        break;
      }
      Take(block.size() - 3);
    }
    if (FOffset - from >= MaxPadding)
      Skip(TWhere::Byte, from, "bytes that are no object");
  }

  // Bytes of the file passed over or read, counted here: a pipe has no
  // position.
  qint64 Take(qint64 n) {
    const qint64 done = FIn.skip(n);
    FOffset += std::max<qint64>(done, 0);
    return done;
  }
  qint64 Read(char *to, qint64 n) {
    const qint64 done = FIn.read(to, n);
    FOffset += std::max<qint64>(done, 0);
    return done;
  }

  std::unique_ptr<libdeflate_decompressor, TInflater> FInflater;
  qint64 FOffset = 0;
  QByteArray FStream;  // the joined containers' bytes not yet read
  qsizetype FPos = 0;  // of the next object in FStream
  QByteArray FPacked;  // a container's bytes as stored
  qint64 FContainerAt = 0; // where the container of the objects being read begins
  bool FEnd = false;
  bool FWaiting = false; // an object cut off at the end is to be read again
};

} // namespace

std::unique_ptr<TLogReader> MakeBlfReader(QIODevice &in) { return std::make_unique<TBlfReader>(in); }
bool LooksLikeBlf(std::string_view head) { return head.substr(0, 4) == "LOGG"; }
