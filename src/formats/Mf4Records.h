// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The records of ASAM MDF 4 that bus-logging files are made of, as they lie
// in the file (little-endian). Every block starts with a header: its kind
// ("##DG"), its length and its number of links, the links (file offsets)
// following it, then its data.

#include <cstdint>

namespace mf4 {

#pragma pack(push, 1)
struct TBlockHeader {
  char Id[4];
  uint32_t Reserved;
  uint64_t Length; // the whole block's, header and links included
  uint64_t LinkCount;
};
static_assert(sizeof(TBlockHeader) == 24);

struct TIdentification {
  char File[8]; // "MDF     ", or "UnFinMF " while a logger has not finished it
  char Version[8];
  char Program[8];
  uint32_t Reserved1;
  uint16_t VersionNumber; // 410 for 4.10
  uint8_t Reserved2[30];
  uint16_t UnfinishedFlags;
  uint16_t CustomUnfinishedFlags;
};
static_assert(sizeof(TIdentification) == 64);

// What a logger that stopped short did not write (TIdentification).
namespace unfinished {
constexpr uint16_t GroupCycleCounts = 0x01;
constexpr uint16_t LastDataLength = 0x04;
constexpr uint16_t LastListCount = 0x10;
constexpr uint16_t VlsdOffsets = 0x40;
} // namespace unfinished

// HD: links first data group, file history, channel hierarchy, attachment,
// event, comment.
struct THeaderData {
  uint64_t StartNs; // since the epoch; UTC unless TimeFlags says local time
  int16_t ZoneMinutes;
  int16_t DstMinutes;
  uint8_t TimeFlags; // 1: local time, 2: the offsets are valid
  uint8_t TimeClass;
  uint8_t Flags;
  uint8_t Reserved;
  double StartAngle;
  double StartDistance;
};
static_assert(sizeof(THeaderData) == 32);
enum THeaderLink { HdFirstGroup, HdLinks = 6 };

// DG: links next group, first channel group, data, comment.
struct TDataGroupData {
  uint8_t RecordIdSize; // 0 (one channel group), 1, 2, 4 or 8 bytes
  uint8_t Reserved[7];
};
static_assert(sizeof(TDataGroupData) == 8);
enum TDataGroupLink { DgNext, DgFirstChannelGroup, DgData, DgLinks = 4 };

// CG: links next group, first channel, acquisition name, source, sample
// reduction, comment.
struct TChannelGroupData {
  uint64_t RecordId;
  uint64_t CycleCount;
  uint16_t Flags; // 1: variable-length signal data of a channel of another group
  uint16_t PathSeparator;
  uint32_t Reserved;
  uint32_t DataBytes;
  uint32_t InvalidationBytes;
};
static_assert(sizeof(TChannelGroupData) == 32);
enum TChannelGroupLink { CgNext, CgFirstChannel, CgAcquisitionName, CgLinks = 6 };
constexpr uint16_t CgVlsd = 0x01;

// CN: links next channel, composition (its members), name, source,
// conversion, signal data, unit, comment.
struct TChannelData {
  uint8_t Type; // 0 fixed length, 1 variable length (VLSD), 2 master, 3 virtual master
  uint8_t SyncType; // 1: time
  uint8_t DataType; // 0/1 unsigned LE/BE, 2/3 signed, 4/5 float, 10 bytes
  uint8_t BitOffset;
  uint32_t ByteOffset;
  uint32_t BitCount;
  uint32_t Flags;
  uint32_t InvalidBitPosition;
  uint8_t Precision;
  uint8_t Reserved;
  uint16_t AttachmentCount;
  double Limits[6];
};
static_assert(sizeof(TChannelData) == 72);
enum TChannelLink { CnNext, CnComposition, CnName, CnSource, CnConversion, CnData, CnLinks = 8 };
enum TChannelType : uint8_t { CnFixed = 0, CnVlsd = 1, CnMaster = 2, CnVirtualMaster = 3 };
enum TDataType : uint8_t {
  UnsignedLe = 0,
  UnsignedBe = 1,
  SignedLe = 2,
  SignedBe = 3,
  FloatLe = 4,
  FloatBe = 5,
  ByteArray = 10
};

// CC: the values after it, ValueCount doubles (a linear one's offset and
// factor).
struct TConversionData {
  uint8_t Type; // 0 identity, 1 linear
  uint8_t Precision;
  uint16_t Flags;
  uint16_t RefCount;
  uint16_t ValueCount;
  double PhysicalMin;
  double PhysicalMax;
};
static_assert(sizeof(TConversionData) == 24);

// DZ: a DT or SD block's data, compressed.
struct TZipData {
  char OriginalType[2]; // "DT", "SD"
  uint8_t ZipType;      // 0 deflate, 1 transposed and deflated
  uint8_t Reserved;
  uint32_t ZipParameter; // the columns of the transposition
  uint64_t OriginalLength;
  uint64_t Length;
};
static_assert(sizeof(TZipData) == 24);

// DL: links next list, then the data blocks; after the data, the length
// each has (flag 1) or their offsets.
struct TListData {
  uint8_t Flags;
  uint8_t Reserved[3];
  uint32_t Count;
};
static_assert(sizeof(TListData) == 8);

// HL: links the first DL.
struct THeaderListData {
  uint16_t Flags;
  uint8_t ZipType;
  uint8_t Reserved[5];
};
static_assert(sizeof(THeaderListData) == 8);
#pragma pack(pop)

} // namespace mf4
