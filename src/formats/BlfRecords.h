// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The records of a BLF file, little-endian as the file holds them: the
// file's header, an object's header (version 1 or 2 after a base part), a
// log container's header, and the CAN frame objects.

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "BLF records are read in place");

namespace blf {

enum TObjectType : uint32_t {
  CanMessage = 1,
  CanError = 2,
  LogContainer = 10,
  CanErrorExt = 73,
  CanMessage2 = 86,
  CanFdMessage = 100,
  CanFdMessage64 = 101,
  CanFdError64 = 104,
};
enum TCompression : uint16_t { Stored = 0, Deflated = 2 };
// Object header flags: the unit of the time stamp.
constexpr uint32_t TimeTenMicroseconds = 0x1;
constexpr uint32_t TimeOneNanosecond = 0x2;
// A frame's flags and identifier bits.
constexpr uint8_t FlagTransmitted = 0x01;
constexpr uint8_t FlagRemote = 0x80;
// CAN_FD_MESSAGE's FD flags.
constexpr uint8_t FdFlagEdl = 0x1, FdFlagBrs = 0x2, FdFlagEsi = 0x4;
// CAN_FD_MESSAGE_64's flags.
constexpr uint32_t Fd64FlagRemote = 0x0010;
constexpr uint32_t Fd64FlagEdl = 0x1000, Fd64FlagBrs = 0x2000, Fd64FlagEsi = 0x4000;
constexpr uint32_t IdExtended = 0x80000000;

#pragma pack(push, 1)
struct TSystemTime {
  uint16_t Year, Month, DayOfWeek, Day, Hour, Minute, Second, Milliseconds;
};
static_assert(sizeof(TSystemTime) == 16);

struct TFileHeader {
  char Signature[4]; // "LOGG"
  uint32_t HeaderSize;
  uint8_t Application, ApplicationMajor, ApplicationMinor, ApplicationBuild;
  uint8_t BinLogMajor, BinLogMinor, BinLogBuild, BinLogPatch;
  uint64_t FileSize;
  uint64_t UncompressedSize;
  uint32_t ObjectCount;
  uint32_t ObjectsRead;
  TSystemTime Start, Stop;
  uint8_t Reserved[72];
};
static_assert(sizeof(TFileHeader) == 144);

struct TObjectBase {
  char Signature[4]; // "LOBJ"
  uint16_t HeaderSize;
  uint16_t HeaderVersion;
  uint32_t ObjectSize; // with its headers
  uint32_t ObjectType;
};
static_assert(sizeof(TObjectBase) == 16);

struct THeaderV1 {
  uint32_t Flags;
  uint16_t ClientIndex;
  uint16_t ObjectVersion;
  uint64_t Timestamp;
};
static_assert(sizeof(THeaderV1) == 16);

struct THeaderV2 {
  uint32_t Flags;
  uint8_t TimestampStatus, Reserved;
  uint16_t ObjectVersion;
  uint64_t Timestamp;
  uint64_t OriginalTimestamp;
};
static_assert(sizeof(THeaderV2) == 24);

struct TContainer {
  uint16_t Compression;
  uint8_t Reserved[6];
  uint32_t UncompressedSize;
  uint8_t Reserved2[4];
};
static_assert(sizeof(TContainer) == 16);

// CAN_MESSAGE; CAN_MESSAGE2 adds the frame's length in time and bits.
struct TCanMessage {
  uint16_t Channel;
  uint8_t Flags;
  uint8_t Dlc;
  uint32_t Id;
  uint8_t Data[8];
};
static_assert(sizeof(TCanMessage) == 16);
// What CAN_MESSAGE2 adds: the frame's time on the bus in nanoseconds (its
// intermission not counted) and its bits.
struct TCanMessage2Timing {
  uint32_t FrameLength;
  uint8_t BitCount;
  uint8_t Reserved1;
  uint16_t Reserved2;
};
static_assert(sizeof(TCanMessage2Timing) == 8);

// CAN_ERROR: the bus reported an error.
struct TCanError {
  uint16_t Channel;
  uint16_t Length;
};
static_assert(sizeof(TCanError) == 4);

// CAN_ERROR_EXT: the error with the frame it hit, as far as known.
struct TCanErrorExt {
  uint16_t Channel;
  uint16_t Length;
  uint32_t Flags;
  uint8_t Ecc;
  uint8_t Position;
  uint8_t Dlc;
  uint8_t Reserved1;
  uint32_t FrameLengthNs;
  uint32_t Id;
  uint16_t FlagsExt;
  uint16_t Reserved2;
  uint8_t Data[8];
};
static_assert(sizeof(TCanErrorExt) == 32);

struct TCanFdMessage {
  uint16_t Channel;
  uint8_t Flags;
  uint8_t Dlc;
  uint32_t Id;
  uint32_t FrameLength;
  uint8_t ArbitrationBitCount;
  uint8_t FdFlags;
  uint8_t ValidDataBytes;
  uint8_t Reserved[5];
  uint8_t Data[64];
};
static_assert(sizeof(TCanFdMessage) == 84);

struct TCanFdMessage64 {
  uint8_t Channel;
  uint8_t Dlc;
  uint8_t ValidDataBytes;
  uint8_t TxCount;
  uint32_t Id;
  uint32_t FrameLength;
  uint32_t Flags;
  uint32_t BitRateArbitration, BitRateData;
  uint32_t TimeOffsetBrs, TimeOffsetCrcDelimiter;
  uint16_t BitCount;
  uint8_t Direction;
  uint8_t ExtDataOffset;
  uint32_t Crc;
  // The data follow.
};
static_assert(sizeof(TCanFdMessage64) == 40);
#pragma pack(pop)

} // namespace blf
