// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One face for every transport protocol over a bus's frames: a monitor takes
// the frames in time order and gives what they carried as transfers, whole
// or broken, in one record whatever the protocol. The transport view, the
// decoder and scripts take their monitors from here and read transfers the
// same way; the texts every view of a transfer shares are here too.

#include "frame/Frame.h"
#include "protocol/IsoTp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TTransfer {
  enum class TKind : uint8_t {
    IsoTp,           // an ISO-TP message, single or segmented
    J1939Frame,      // a J1939 group in one frame
    J1939Broadcast,  // a group sent by TP.BAM
    J1939Connection, // by TP.CMDT
    J1939Extended,   // by the extended transport protocol
  };
  int64_t StartUs = 0, EndUs = 0;
  uint32_t Id = 0;     // ISO-TP: the sender's identifier; J1939: the group (PGN)
  uint32_t Length = 0; // as announced
  int16_t AddressExtension = -1; // ISO-TP: -1 without extended addressing
  uint8_t Channel = 1;           // the bus
  TKind Kind = TKind::IsoTp;
  bool Extended = false; // the identifier's kind (J1939: always extended)
  bool Broken = false;
  bool HasFlow = false; // ISO-TP: the receiver's flow control of a segmented message
  TDirection Direction = TDirection::Rx;
  uint8_t Priority = 0, Source = 0, Destination = 0; // J1939
  uint8_t BlockSize = 0, STmin = 0;                  // ISO-TP: what the flow control asked for
  std::vector<uint8_t> Payload; // all of it when whole, what came when broken
  std::string Problem;          // why broken
};

class TTransportMonitor {
public:
  virtual ~TTransportMonitor() = default;
  // A frame of the bus, in time order; the transfers it completes or breaks
  // (and those found timed out) are appended to out.
  virtual void Take(const TFrame &frame, std::vector<TTransfer> &out) = 0;
  // The end of the frames: the transfers still open, broken.
  virtual void Finish(std::vector<TTransfer> &out) = 0;
};

std::unique_ptr<TTransportMonitor> MakeIsoTpMonitor(TIsoTpOptions options = {});
std::unique_ptr<TTransportMonitor> MakeJ1939Monitor();

// "ISO-TP", "J1939", "J1939 BAM", "J1939 CMDT", "J1939 ETP".
const char *TransferKindText(const TTransfer &t);
// ISO-TP: the identifier ("7E8", "18DAF110", with " AE 01" for its address
// extension); J1939: "00 -> FF", source to destination.
std::string TransferAddressText(const TTransfer &t);
// What the transfer says: UDS or OBD-II for ISO-TP, the group by number and
// name for J1939 with what it says; a broken transfer's reason.
std::string TransferMeaning(const TTransfer &t);
// What the payload says in words, without the group's number and name:
// empty where nothing is known of it.
std::string TransferSays(const TTransfer &t);
// The bytes a transfer carried or, broken, got before it broke.
uint32_t TransferBytes(const TTransfer &t);

// The frame that began a transfer: the frame itself, or the announcement of
// its transport.
struct TTransferStart {
  int64_t TimeUs;
  uint32_t Id;
  bool Extended;
};
TTransferStart TransferStart(const TTransfer &t);
