// SPDX-License-Identifier: GPL-3.0-or-later
// Reading pcap and pcapng captures of CAN interfaces, writing pcapng.
#include "Pcap.h"

#include "frame/ErrorFrame.h"
#include "frame/Frame.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Classic pcap magics for microsecond and nanosecond timestamps, each also accepted byte-swapped.
constexpr uint32_t PcapMicroseconds = 0xA1B2C3D4, PcapNanoseconds = 0xA1B23C4D;
constexpr uint32_t SectionHeader = 0x0A0D0D0A, InterfaceDescription = 1, ObsoletePacket = 2, SimplePacket = 3,
                   EnhancedPacket = 6, ByteOrder = 0x1A2B3C4D;
// SocketCAN packets hold the CAN frame itself; the two Linux cooked link types put a header before
// it whose protocol field must name CAN or CAN FD.
enum TLinkType : uint32_t { SocketCan = 227, LinuxCooked = 113, LinuxCooked2 = 276 };
constexpr uint16_t ProtocolCan = 0x000C, ProtocolCanFd = 0x000D;
// SocketCAN's identifier word.
constexpr uint32_t CanExtended = 0x80000000, CanRemote = 0x40000000, CanError = 0x20000000;
// SocketCAN's FD flags.
constexpr uint8_t FdBitRateSwitch = 0x01, FdErrorState = 0x02, FdFrame = 0x04, XlFrame = 0x80;
// A SocketCAN frame is an 8-byte header and its data, so 72 - 8 = 64 data bytes for FD and 16 - 8
// = 8 for classic.
constexpr size_t ClassicMtu = 16, FdMtu = 72;
// A block or packet longer than this is damage: memory stays small.
constexpr uint32_t MaxBlock = 1u << 24;
// OptionName and OptionFlags share the code 2: the first is read only in interface descriptions,
// the second only in packet blocks.
constexpr uint16_t OptionEnd = 0, OptionName = 2, OptionResolution = 9, OptionOffset = 14, OptionFlags = 2;
constexpr uint32_t OutgoingPacket = 4; // a Linux cooked capture's packet type

// The input is read in chunks into FBuffer: FTaken counts the bytes of FBuffer already consumed,
// and FOffset is the file offset of FBuffer's first byte.
class TPcapReader : public TLogReader {
public:
  explicit TPcapReader(QIODevice &in) : TLogReader(in) {}

  // Parsing starts over, so Next reads the capture header again.
  bool Rewind() override {
    const bool ok = TLogReader::Rewind();
    FBuffer.clear();
    FTaken = 0;
    FOffset = 0;
    FStarted = false;
    FInterfaces.clear();
    return ok;
  }

  qint64 Position() const override { return FOffset + FTaken; }

  bool Next(TLogRecord &record) override {
    if (!FStarted && !Begin())
      return false;
    for (;;) {
      // A packet without Data is a block taken in passing or skipped; it, and any packet Frame
      // refuses, moves on to the next one.
      const TPacket p = FNg ? NextBlock() : NextRecord();
      if (p.End)
        return false;
      if (!p.Data)
        continue;
      record = TLogRecord{};
      if (Frame(p, record))
        return true;
    }
  }

private:
  // One entry per interface of the current section, indexed by the interface number that packets
  // carry.
  struct TInterface {
    uint32_t Link = 0;
    uint8_t Channel = 1;
    std::string Name;
    bool Decimal = true; // the resolution: 10^-Exponent s, else 2^-Exponent s
    uint8_t Exponent = 6;
    int64_t OffsetS = 0;
  };
  struct TPacket {
    bool End = false;
    const uint8_t *Data = nullptr;
    uint32_t Length = 0;
    const TInterface *Interface = nullptr;
    uint64_t Time = 0; // in the interface's units
    bool Outgoing = false;
    // The byte offset of the packet's record or block, for messages.
    int64_t At = 0;
  };

  // At least n bytes from the taken ones on; false at the end.
  bool Want(size_t n) {
    // Consumed bytes are dropped before reading more, so each pointer from At becomes invalid
    // after Want; at least 64 KiB is read at a time, so n = 24 with 10 bytes left reads 65536.
    while (static_cast<size_t>(FBuffer.size() - FTaken) < n) {
      if (FTaken > 0) {
        FBuffer.remove(0, FTaken);
        FOffset += FTaken;
        FTaken = 0;
      }
      const qsizetype had = FBuffer.size();
      const qsizetype chunk = std::max<qsizetype>(static_cast<qsizetype>(n) - had, 1 << 16);
      FBuffer.resize(had + chunk);
      const qint64 got = FIn.read(FBuffer.data() + had, chunk);
      // A short read keeps only what arrived, and the loop goes on until n bytes are there or the
      // input ends.
      FBuffer.resize(had + std::max<qint64>(got, 0));
      if (got <= 0)
        return false;
    }
    return true;
  }
  const uint8_t *At(size_t offset = 0) const {
    return reinterpret_cast<const uint8_t *>(FBuffer.constData() + FTaken + static_cast<qsizetype>(offset));
  }
  uint16_t U16(const uint8_t *p) const {
    // Both readers take the value in the input's byte order and swap it when FSwapped is set.
    const uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
    return FSwapped ? static_cast<uint16_t>(v >> 8 | v << 8) : v;
  }
  uint32_t U32(const uint8_t *p) const {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return FSwapped ? __builtin_bswap32(v) : v;
  }
  // SocketCAN's identifier word and the cooked headers' protocol and packet type are stored
  // big-endian whatever the file's order.
  static uint32_t Big32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
  static uint16_t Big16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

  bool Begin() {
    FStarted = true;
    if (!Want(4)) {
      Fail("no capture header");
      return false;
    }
    uint32_t magic;
    std::memcpy(&magic, At(), 4);
    // The section header's type reads the same byte-swapped, so it is recognised before the order
    // is known; NextBlock then reads that order.
    if (magic == SectionHeader) {
      FNg = true;
      return true;
    }
    FNg = false;
    // Whichever byte order turns the magic into a known one sets FSwapped for every later field.
    for (const bool swapped : {false, true}) {
      const uint32_t m = swapped ? __builtin_bswap32(magic) : magic;
      if (m == PcapMicroseconds || m == PcapNanoseconds) {
        FSwapped = swapped;
        if (!Want(24)) {
          Fail("a pcap header cut short");
          return false;
        }
        TInterface i;
        // The link type is the header's last word; only its low 28 bits are kept.
        i.Link = U32(At(20)) & 0x0FFFFFFF;
        i.Exponent = m == PcapNanoseconds ? 9 : 6;
        // A classic pcap has a single interface, which every record uses.
        FInterfaces.assign(1, i);
        FTaken += 24;
        return true;
      }
    }
    Fail("no pcap or pcapng header");
    return false;
  }

  // A classic pcap's next record.
  TPacket NextRecord() {
    TPacket p;
    p.At = Position();
    if (!Want(16)) {
      // Leftover bytes too few for a record header are reported; an input that ends exactly at a
      // record boundary is a clean end.
      if (FTaken < FBuffer.size())
        Skip(TWhere::Byte, p.At, "a packet cut short at the end of the capture");
      p.End = true;
      return p;
    }
    const uint32_t seconds = U32(At(0)), fraction = U32(At(4)), captured = U32(At(8));
    // An oversized length ends reading, since Want would otherwise try to buffer it and the next
    // record's start is no longer known.
    if (captured > MaxBlock) {
      Fail(QString("byte %1: a packet of %2 bytes, more than any capture of CAN frames holds").arg(p.At).arg(captured));
      p.End = true;
      return p;
    }
    if (!Want(16 + captured)) {
      Skip(TWhere::Byte, p.At, "a packet cut short at the end of the capture");
      p.End = true;
      return p;
    }
    const TInterface &i = FInterfaces.front();
    p.Interface = &i;
    // The fraction is in microseconds or nanoseconds; 3 s and 250 µs give 3 * 1000000 + 250 =
    // 3000250.
    p.Time = uint64_t{seconds} * (i.Exponent == 9 ? 1000000000u : 1000000u) + fraction;
    p.Data = At(16);
    p.Length = captured;
    // p.Data points into FBuffer and stays valid only until the next Want.
    FTaken += 16 + captured;
    return p;
  }

  // A pcapng's next block: a packet, or the interfaces and sections taken
  // in passing.
  TPacket NextBlock() {
    TPacket p;
    p.At = Position();
    if (!Want(12)) {
      if (FTaken < FBuffer.size())
        Skip(TWhere::Byte, p.At, "a block cut short at the end of the capture");
      p.End = true;
      return p;
    }
    uint32_t type;
    std::memcpy(&type, At(), 4);
    if (type == SectionHeader) {
      // Its byte order says how everything in the section is read.
      uint32_t order;
      std::memcpy(&order, At(8), 4);
      // The order field reads as ByteOrder either as stored or byte-swapped; any other value means
      // the section cannot be read.
      if (order != ByteOrder && __builtin_bswap32(order) != ByteOrder) {
        Fail(QString("byte %1: a section header of no byte order").arg(p.At));
        p.End = true;
        return p;
      }
      FSwapped = order != ByteOrder;
      // Interface numbers start over in each section.
      FInterfaces.clear();
    }
    type = U32(At());
    const uint32_t length = U32(At(4));
    // A block holds at least its type and its two lengths (12 bytes) and is padded to 4 bytes.
    if (length < 12 || length % 4 != 0 || length > MaxBlock) {
      Fail(QString("byte %1: a block of %2 bytes, which no block of a capture is").arg(p.At).arg(length));
      p.End = true;
      return p;
    }
    if (!Want(length)) {
      Skip(TWhere::Byte, p.At, "a block cut short at the end of the capture");
      p.End = true;
      return p;
    }
    if (U32(At(length - 4)) != length) {
      Fail(QString("byte %1: a block whose two lengths differ").arg(p.At));
      p.End = true;
      return p;
    }
    const uint8_t *body = At(8);
    // The body without the type, the leading length and the trailing length.
    const uint32_t size = length - 12;
    switch (type) {
    case SectionHeader:
      break;
    case InterfaceDescription:
      if (size < 8)
        Skip(TWhere::Byte, p.At, "an interface description cut short");
      else
        AddInterface(body, size);
      break;
    case EnhancedPacket:
    case ObsoletePacket: {
      const bool obsolete = type == ObsoletePacket;
      // Obsolete packet blocks carry a 16-bit interface number, enhanced ones a 32-bit one; the
      // timestamp and captured length sit at the same offsets in both.
      const uint32_t iface = obsolete ? U16(body) : U32(body);
      const uint32_t captured = U32(body + 12);
      // size is checked against 20 first, so size - 20 cannot wrap.
      if (size < 20 || captured > size - 20) {
        Skip(TWhere::Byte, p.At, "a packet block whose packet runs past it");
        break;
      }
      if (iface >= FInterfaces.size()) {
        Skip(TWhere::Byte, p.At, "a packet of an interface not described before it");
        break;
      }
      p.Interface = &FInterfaces[iface];
      // The timestamp is stored as its high word then its low word.
      p.Time = uint64_t{U32(body + 4)} << 32 | U32(body + 8);
      p.Data = body + 20;
      p.Length = captured;
      // The direction, in the packet's flags (inbound 1, outbound 2).
      const uint32_t optionsAt = 20 + (captured + 3) / 4 * 4;
      for (uint32_t o = optionsAt; o + 4 <= size;) {
        const uint16_t code = U16(body + o), n = U16(body + o + 2);
        if (code == OptionEnd || o + 4 + n > size)
          break;
        if (code == OptionFlags && n == 4)
          p.Outgoing = (U32(body + o + 4) & 3) == 2;
        o += 4 + (n + 3u) / 4 * 4;
      }
      break;
    }
    case SimplePacket:
      Skip(TWhere::Byte, p.At, "a simple packet block, which has no time");
      break;
    default:
      Skip(TWhere::Byte, p.At, "a block of another kind than packets and their interfaces");
      break;
    }
    // Every block is consumed whole, whether it gave a packet, was taken in passing or was
    // skipped.
    FTaken += length;
    return p;
  }

  void AddInterface(const uint8_t *body, uint32_t size) {
    TInterface i;
    // The body starts with a 16-bit link type, a reserved field and a 32-bit snapshot length;
    // options begin at byte 8.
    i.Link = U16(body);
    for (uint32_t o = 8; o + 4 <= size;) {
      const uint16_t code = U16(body + o), n = U16(body + o + 2);
      if (code == OptionEnd || o + 4 + n > size)
        break;
      const uint8_t *v = body + o + 4;
      if (code == OptionName)
        i.Name.assign(reinterpret_cast<const char *>(v), strnlen(reinterpret_cast<const char *>(v), n));
      else if (code == OptionResolution && n >= 1) {
        // The high bit chooses powers of two over powers of ten; the low seven bits are the
        // exponent.
        i.Decimal = (v[0] & 0x80) == 0;
        i.Exponent = v[0] & 0x7F;
      } else if (code == OptionOffset && n == 8) {
        // In a swapped section each half is swapped and the halves trade places, which together
        // swap all eight bytes.
        uint64_t s = uint64_t{U32(v)} | uint64_t{U32(v + 4)} << 32;
        if (FSwapped)
          s = uint64_t{U32(v)} << 32 | U32(v + 4);
        i.OffsetS = static_cast<int64_t>(s);
      }
      o += 4 + (n + 3u) / 4 * 4;
    }
    // The bus its name numbers ("can1": 2), or its place where that bus is
    // taken already.
    int channel = i.Name.empty() ? static_cast<int>(FInterfaces.size()) + 1 : ChannelOfInterface(i.Name);
    auto taken = [this](int c) {
      return std::any_of(FInterfaces.begin(), FInterfaces.end(), [c](const TInterface &o) { return o.Channel == c; });
    };
    // A channel already in use, or one beyond MaxChannel, gives way to the lowest free channel;
    // when none is free the loop ends at MaxChannel + 1 and the clamp shares MaxChannel.
    if (taken(channel) || channel > MaxChannel)
      for (channel = 1; channel <= MaxChannel && taken(channel); ++channel) {
      }
    i.Channel = static_cast<uint8_t>(std::min(channel, MaxChannel));
    FInterfaces.push_back(i);
  }

  // Microseconds since the epoch of a time in the interface's units.
  static bool Microseconds(const TInterface &i, uint64_t time, int64_t &us) {
    // 128 bits hold the time times 1000000 for binary resolutions before the shift, and the added
    // offset, without overflow.
    __int128 t = time;
    if (i.Decimal) {
      if (i.Exponent > 18)
        return false;
      // Decimal units are brought to microseconds: exponent 9 divides by 1000, exponent 3
      // multiplies by 1000.
      for (int e = i.Exponent; e > 6; --e)
        t /= 10;
      for (int e = i.Exponent; e < 6; ++e)
        t *= 10;
    } else {
      if (i.Exponent > 63)
        return false;
      // Binary units: with exponent 20, a time of 1048576 is one second and gives 1000000 µs.
      t = t * 1000000 >> i.Exponent;
    }
    t += static_cast<__int128>(i.OffsetS) * 1000000;
    // Keeping the result within half of int64's range means the difference of two such times, as
    // in us - FFirstUs, cannot overflow.
    if (t > INT64_MAX / 2 || t < INT64_MIN / 2)
      return false;
    us = static_cast<int64_t>(t);
    return true;
  }

  bool Frame(const TPacket &p, TLogRecord &record) {
    const TInterface &i = *p.Interface;
    const uint8_t *data = p.Data;
    uint32_t length = p.Length;
    bool bigEndian = true, outgoing = p.Outgoing, fdProtocol = false;
    if (i.Link == LinuxCooked || i.Link == LinuxCooked2) {
      // The older cooked header is 16 bytes with its protocol at byte 14 and its packet type at
      // byte 0; the newer one is 20 bytes with its protocol at byte 0 and its packet type at byte
      // 10.
      const uint32_t header = i.Link == LinuxCooked ? 16 : 20;
      if (length < header) {
        Skip(TWhere::Byte, p.At, "a Linux cooked capture's packet shorter than its header");
        return false;
      }
      const uint16_t protocol = Big16(data + (i.Link == LinuxCooked ? 14 : 0));
      if (protocol != ProtocolCan && protocol != ProtocolCanFd) {
        Skip(TWhere::Byte, p.At, "a packet of another protocol than CAN and CAN FD");
        return false;
      }
      fdProtocol = protocol == ProtocolCanFd;
      outgoing = outgoing || (i.Link == LinuxCooked ? Big16(data) : data[10]) == OutgoingPacket;
      bigEndian = false; // the capturing machine's order, little-endian as nearly all are
      data += header;
      length -= header;
    } else if (i.Link != SocketCan) {
      Skip(TWhere::Byte, p.At, "a packet of another link type than CAN");
      return false;
    }
    if (length < 8) {
      Skip(TWhere::Byte, p.At, "a CAN frame shorter than its header");
      return false;
    }
    uint32_t word;
    if (bigEndian)
      word = Big32(data);
    else
      std::memcpy(&word, data, 4);
    // SocketCAN's header: the identifier word, the data length, the FD flags, and at byte 7 a
    // classic length code above 8.
    const uint8_t size = data[4], flags = data[5], longCode = data[7];
    if (flags & XlFrame) {
      Skip(TWhere::Byte, p.At, "a CAN XL frame");
      return false;
    }
    TFrame &f = record.Frame;
    const bool extended = (word & CanExtended) != 0;
    // A frame counts as FD by its cooked protocol, its FD flag or a captured length of exactly
    // FdMtu.
    const bool fd = fdProtocol || (flags & FdFrame) != 0 || length == FdMtu;
    if (word & CanError) {
      // An error frame keeps the error bits of the identifier word as its ID and marks them as
      // SocketCAN's class.
      f.Flags = frameflag::Error | frameflag::ErrorClass;
      f.ID = word & ExtendedIdMask;
      f.DLC = static_cast<uint8_t>(std::min<int>(size, MaxDataLength));
    } else if (fd) {
      // A length that does not come back unchanged through FdDlc and FdLength is no FD length and
      // is refused.
      if (FdLength(FdDlc(size)) != size) {
        Skip(TWhere::Byte, p.At, "a CAN FD frame of a length CAN FD has not");
        return false;
      }
      f.Flags = static_cast<uint8_t>(KindFlags(extended, false) | frameflag::Fd |
                                     ((flags & FdBitRateSwitch) ? frameflag::BitRateSwitch : 0) |
                                     ((flags & FdErrorState) ? frameflag::ErrorStateIndicator : 0));
      f.DLC = FdDlc(size);
    } else {
      if (size > MaxDataLength) {
        Skip(TWhere::Byte, p.At, "a classic frame longer than 8 bytes");
        return false;
      }
      f.Flags = KindFlags(extended, (word & CanRemote) != 0);
      // A length code of 9 to 15 in byte 7 is kept only when the length itself is 8.
      f.DLC = size == MaxDataLength && longCode > MaxDataLength && longCode <= 15 ? longCode : size;
    }
    if (!IsErrorFrame(f))
      f.ID = word & (extended ? ExtendedIdMask : StandardIdMask);
    const int bytes = PayloadLength(f);
    // The payload must lie within the captured bytes after the 8-byte header.
    if (length - 8 < static_cast<uint32_t>(bytes)) {
      Skip(TWhere::Byte, p.At, "a frame cut short by the capture's snapshot length");
      return false;
    }
    std::memcpy(f.Data, data + 8, static_cast<size_t>(bytes));
    f.Channel = i.Channel;
    f.Direction = outgoing ? TDirection::Tx : TDirection::Rx;
    int64_t us = 0;
    if (!Microseconds(i, p.Time, us)) {
      Skip(TWhere::Byte, p.At, "a packet whose time is out of range");
      return false;
    }
    // The first accepted packet sets the log's start; each frame's TimeUs is counted from it.
    if (!FHaveFirst) {
      FHaveFirst = true;
      FFirstUs = us;
      SetStart(us);
    }
    record.WallUs = us;
    f.TimeUs = us - FFirstUs;
    record.Interface = i.Name;
    return true;
  }

  QByteArray FBuffer;
  qsizetype FTaken = 0;
  qint64 FOffset = 0;
  bool FStarted = false;
  bool FNg = false;
  bool FSwapped = false;
  std::vector<TInterface> FInterfaces;
  bool FHaveFirst = false;
  int64_t FFirstUs = 0;
};

// ---- writing -------------------------------------------------------------

void Put32(QByteArray &out, uint32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); }
void Put16(QByteArray &out, uint16_t v) { out.append(reinterpret_cast<const char *>(&v), 2); }
// The length field holds the value's own size; the padding to 4 bytes after it is not counted.
void PutOption(QByteArray &out, uint16_t code, const QByteArray &value) {
  Put16(out, code);
  Put16(out, static_cast<uint16_t>(value.size()));
  out += value;
  while (out.size() % 4)
    out.append('\0');
}
// A block: its type, length, body and length again.
void PutBlock(QByteArray &out, uint32_t type, const QByteArray &body) {
  // The length counts the 12 bytes of type and both lengths; bodies built with PutOption stay
  // multiples of 4.
  const auto length = static_cast<uint32_t>(12 + body.size());
  Put32(out, type);
  Put32(out, length);
  out += body;
  Put32(out, length);
}

class TPcapngWriter : public TLogWriter {
public:
  QByteArray Begin(int64_t) override {
    // FInterfaceOf maps each bus channel to its interface number, -1 until that channel's first
    // frame.
    FInterfaceOf.fill(-1);
    FInterfaces = 0;
    QByteArray body;
    Put32(body, ByteOrder);
    // Version 1.0 of the format.
    Put16(body, 1);
    Put16(body, 0);
    Put32(body, 0xFFFFFFFF); // the section's length: not given
    Put32(body, 0xFFFFFFFF);
    PutOption(body, 4, "Molvar"); // the application that wrote it
    PutOption(body, OptionEnd, {});
    QByteArray out;
    PutBlock(out, SectionHeader, body);
    return out;
  }

protected:
  const char *CannotHold(const TLogRecord &) const override { return nullptr; }

  void PutFrame(const TLogRecord &r, QByteArray &out) override {
    const TFrame &f = r.Frame;
    int &iface = FInterfaceOf[f.Channel];
    if (iface < 0) {
      // An interface for each bus, described where its first frame comes.
      iface = FInterfaces++;
      QByteArray body;
      // SocketCAN's link type, a reserved field, then a snapshot length of 0.
      Put16(body, SocketCan);
      Put16(body, 0);
      Put32(body, 0); // no snapshot length
      PutOption(body, OptionName, QByteArray::fromStdString(InterfaceOfChannel(f.Channel)));
      // A resolution of 10^-9 s, matching the nanosecond times of the packet blocks.
      PutOption(body, OptionResolution, QByteArray(1, 9));
      PutOption(body, OptionEnd, {});
      PutBlock(out, InterfaceDescription, body);
    }
    const bool fd = IsFd(f), error = IsErrorFrame(f);
    uint8_t frame[FdMtu] = {};
    // An error frame's word carries its SocketCAN class; other frames carry the identifier with
    // the extended and remote bits.
    uint32_t word = error ? CanError | SocketCanErrorClass(f)
                          : MaskedId(f) | (IsExtended(f) ? CanExtended : 0) | (IsRemote(f) ? CanRemote : 0);
    // The word goes in big-endian, as the reader's Big32 takes it back.
    frame[0] = static_cast<uint8_t>(word >> 24);
    frame[1] = static_cast<uint8_t>(word >> 16);
    frame[2] = static_cast<uint8_t>(word >> 8);
    frame[3] = static_cast<uint8_t>(word);
    // An error frame's length is its DLC capped at 8; other frames use their frame length.
    frame[4] = static_cast<uint8_t>(error ? std::min<int>(f.DLC, MaxDataLength) : FrameLength(f));
    if (fd)
      frame[5] = static_cast<uint8_t>(FdFrame | ((f.Flags & frameflag::BitRateSwitch) ? FdBitRateSwitch : 0) |
                                      ((f.Flags & frameflag::ErrorStateIndicator) ? FdErrorState : 0));
    else if (!error && f.DLC > MaxDataLength)
      frame[7] = f.DLC; // a classic length code above 8
    // Another format's error frame holds the bytes of the frame it hit,
    // which are no error's details.
    if (error && !(f.Flags & frameflag::ErrorClass))
      frame[4] = MaxDataLength;
    else
      std::memcpy(frame + 8, f.Data, static_cast<size_t>(std::min<int>(error ? frame[4] : PayloadLength(f), MaxFdDataLength)));
    // The packet block in one piece: a capture has millions of them.
    const uint32_t captured = fd ? FdMtu : ClassicMtu;
    // Times before the epoch are written as 0, as Loses reports.
    const uint64_t ns = static_cast<uint64_t>(std::max<int64_t>(r.WallUs, 0)) * 1000;
    // Seven fixed words (28 bytes), the frame, the 8-byte flags option, the 4-byte end option and
    // the trailing length: 116 bytes for FD, 60 for classic.
    const uint32_t length = 28 + captured + 8 + 4 + 4;
    // Sized for the FD case; both captured lengths are multiples of 4, so advancing w by captured
    // / 4 lands exactly after the frame.
    uint32_t block[(28 + FdMtu + 16) / 4];
    uint32_t *w = block;
    *w++ = EnhancedPacket;
    *w++ = length;
    *w++ = static_cast<uint32_t>(iface);
    *w++ = static_cast<uint32_t>(ns >> 32);
    *w++ = static_cast<uint32_t>(ns);
    *w++ = captured;
    *w++ = captured;
    std::memcpy(w, frame, captured);
    w += captured / 4;
    // The option's code and length as two 16-bit halves of one word.
    const uint16_t option[2] = {OptionFlags, 4}; // the direction: inbound 1, outbound 2
    std::memcpy(w++, option, 4);
    *w++ = f.Direction == TDirection::Tx ? 2 : 1;
    *w++ = OptionEnd;
    *w++ = length;
    out.append(reinterpret_cast<const char *>(block), length);
  }

  const char *Loses(const TLogRecord &r) const override {
    // An error frame's missing class is reported ahead of a time before the epoch.
    if (IsErrorFrame(r.Frame) && !HasErrorClass(r.Frame))
      return "an error frame without SocketCAN's class, which a capture gives as a bus error (80)";
    return r.WallUs < 0 ? "a time before 1970, which pcapng's writer gives as 1970" : nullptr;
  }

private:
  // Indexed by channel number, 0 to MaxChannel.
  std::array<int, MaxChannel + 1> FInterfaceOf{};
  int FInterfaces = 0;
};

} // namespace

std::unique_ptr<TLogReader> MakePcapReader(QIODevice &in) { return std::make_unique<TPcapReader>(in); }
std::unique_ptr<TLogWriter> MakePcapngWriter() { return std::make_unique<TPcapngWriter>(); }

bool LooksLikePcap(std::string_view head) {
  if (head.size() < 4)
    return false;
  uint32_t magic;
  std::memcpy(&magic, head.data(), 4);
  for (const uint32_t m : {magic, __builtin_bswap32(magic)})
    if (m == PcapMicroseconds || m == PcapNanoseconds)
      return true;
  // A pcapng section header is accepted only when at least 12 bytes of it are present.
  return magic == SectionHeader && head.size() >= 12;
}
