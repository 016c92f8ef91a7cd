// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ISO-TP (ISO 15765-2) on classic CAN: what a frame's protocol control
// information says, and a monitor that reassembles the messages of the
// frames it is shown (both directions of a bus, as a log holds them), with
// broken transfers said as such: a consecutive frame missing or out of
// order, a time-out, a transfer cut by a new one.

#include "frame/IdFilter.h"
#include "frame/LogLine.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

enum class TIsoTpKind : uint8_t { Single, First, Consecutive, FlowControl, None };
enum class TFlowStatus : uint8_t { Continue, Wait, Overflow, Reserved };

// The largest message classic ISO-TP carries (a first frame's 12 bits).
constexpr uint32_t IsoTpMaxLength = 4095;

struct TIsoTpFrame {
  TIsoTpKind Kind = TIsoTpKind::None;
  uint8_t AddressExtension = 0; // extended addressing: the first byte
  uint32_t Length = 0;          // single frame: its payload; first frame: the message's
  uint8_t Sequence = 0;         // consecutive frame: 0 to 15
  TFlowStatus Flow = TFlowStatus::Continue;
  uint8_t BlockSize = 0;
  uint8_t STmin = 0;
  int DataOffset = 0; // where the payload bytes of the frame begin
  int DataLength = 0; // and how many of them the frame holds
  std::string Problem; // why a frame is no ISO-TP frame
};

// The protocol control information of a frame's data.
TIsoTpFrame ParseIsoTpFrame(const uint8_t *data, int length, bool extendedAddressing);

// STmin's byte as microseconds (reserved values as 127 ms, as the standard
// asks of a sender), and the byte for a wanted separation.
uint32_t STminUs(uint8_t stmin);
uint8_t STminByte(uint32_t us);
// "5 ms", "300 us".
std::string STminText(uint8_t stmin);

// How a sender's frames are made: classic CAN's 8 bytes, or CAN FD frames
// of up to Length bytes (the transfer's frame length: 8, 12, ..., 64), with
// the bit-rate switch or without.
struct TIsoTpFraming {
  bool Fd = false;
  bool BitRateSwitch = false;
  int Length = MaxDataLength;
  // The largest payload: classic CAN's first frame holds 12 bits of length,
  // CAN FD's 32.
  uint64_t MaxPayload() const { return Fd ? 0xFFFFFFFFu : IsoTpMaxLength; }
};

// A payload (1 byte up to the framing's largest) as the frames that carry
// it: a single frame, or a first frame and its consecutive frames, every
// frame padded to eight bytes with padding (none: as short as the data).
// CAN FD frames beyond 8 bytes: a single frame's length in its second byte,
// a first frame's beyond 4095 bytes in four bytes after a zero, every frame
// but the last consecutive one of the framing's length, each padded to a
// length CAN FD has. Flow control and the separation between frames are the
// sender's to keep.
std::vector<TFrame> IsoTpSegment(const std::vector<uint8_t> &payload, uint32_t id, bool extended,
                                 int addressExtension = -1, std::optional<uint8_t> padding = 0xCC,
                                 TIsoTpFraming framing = {});

// The usual diagnostic identifiers: 7DF and 7E0 to 7EF; 29-bit normal fixed
// addressing 18DA tt ss and 18DB tt ss.
bool IsDiagnosticId(uint32_t id, bool extended);

struct TIsoTpMessage {
  enum class TState : uint8_t { Complete, Broken };
  TState State = TState::Complete;
  uint32_t Id = 0;
  bool Extended = false;
  int AddressExtension = -1; // -1 without extended addressing
  uint8_t Channel = 1;       // the bus
  TDirection Direction = TDirection::Rx;
  int64_t StartUs = 0, EndUs = 0;
  uint32_t Length = 0;          // announced
  std::vector<uint8_t> Payload; // all of it when complete, what came when broken
  std::string Problem;          // why broken
  // The flow control the receiver sent for a multi-frame message.
  bool HasFlow = false;
  uint8_t BlockSize = 0, STmin = 0;
  int Waits = 0; // flow controls that said wait
};

struct TIsoTpOptions {
  bool ExtendedAddressing = false;
  // The identifiers that carry ISO-TP; none: the usual diagnostic ones.
  std::optional<TIdFilter> Ids;
  // N_Bs and N_Cr: the longest wait for a flow control or a consecutive
  // frame.
  int64_t TimeoutUs = 1000000;
};

class TIsoTpMonitor {
public:
  explicit TIsoTpMonitor(TIsoTpOptions options = {}) : FOptions(std::move(options)) {}
  // A frame of the bus, in time order; the messages it completes or breaks
  // (and those it finds timed out) are appended to out.
  void Take(const TFrame &msg, TDirection direction, int64_t timeUs, std::vector<TIsoTpMessage> &out);
  // The transfers still open at the end of the frames: broken.
  void Finish(std::vector<TIsoTpMessage> &out);

private:
  struct TTransfer {
    TIsoTpMessage Message;
    uint8_t NextSequence = 1;
    int64_t LastUs = 0;
    bool AwaitingFlow = true; // after the first frame, and after each block
    int InBlock = 0;          // consecutive frames since the last flow control
    int FrameLength = MaxDataLength; // the first frame's bytes: each consecutive one's but the last
  };
  using TOpen = std::map<uint64_t, TTransfer>;
  // By bus, then identifier, then address extension: an identifier's
  // transfers on a bus lie side by side.
  static constexpr int KeyChannelShift = 39;
  static uint64_t Key(uint32_t id, bool extended, int addressExtension, uint8_t channel);
  void Break(TTransfer &t, std::string problem, std::vector<TIsoTpMessage> &out);
  void Expire(int64_t nowUs, std::vector<TIsoTpMessage> &out);
  void TakeFlow(uint32_t id, bool extended, uint8_t channel, const TIsoTpFrame &f, int64_t timeUs,
                std::vector<TIsoTpMessage> &out);
  // A transfer's activity and its waiting for a flow control, kept where
  // each frame finds them without looking at every transfer.
  void Touch(TOpen::iterator it, int64_t timeUs);
  void SetAwaiting(TOpen::iterator it, bool awaiting);
  void Close(TOpen::iterator it);

  TIsoTpOptions FOptions;
  TOpen FOpen;
  // When each transfer was last active, in time order; entries a later
  // activity made stale are passed over.
  std::deque<std::pair<int64_t, uint64_t>> FActivity;
  std::set<uint64_t> FAwaiting; // the transfers waiting for a flow control
};
