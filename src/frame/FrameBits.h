// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long a frame is on the bus: for the bus load figure and for anything
// that times frames as a bus would carry them.

#include "frame/Frame.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

// Bits a frame occupies on the bus, interframe space included. Counted
// exactly rather than estimated: the bits from start of frame to the end of
// the CRC (the CRC-15 of the frame's own content) with the stuff bits that
// content requires (one after every five equal bits, the stuff bit itself
// counting towards the next run), plus 13 unstuffed bits: CRC delimiter,
// ACK slot and delimiter, 7 end-of-frame and 3 intermission bits. A
// standard data frame of n bytes takes 47 + 8n bits before stuffing, an
// extended one 67 + 8n; a remote request counts as n = 0.
// An FD frame counts every bit at the nominal rate, its data stuffed at the
// worst case (the bit-rate switch is the bus's, not the frame's); an error
// frame counts its flag, delimiter and intermission.
int FrameBits(const TFrame &msg);

// A frame's bits by the rate they go at, from its kind and length alone
// (without the stuff bits its content asks for: a trace's millions of
// frames are counted cheaply, a few percent under the bus's own figure): an
// FD frame with the bit-rate switch sends from its ESI bit to its CRC at the
// data rate; every other bit, and every bit of any other frame, at the
// nominal rate.
struct TPhaseBits {
  int Nominal = 0;
  int Data = 0;
};
template <CFrameRecord F> TPhaseBits FrameBitsByPhase(const F &f) {
  constexpr int Tail = 1 + 2 + 7 + 3; // CRC delimiter, ACK slot and delimiter, end of frame, intermission
  if (IsErrorFrame(f))
    return {6 + 6 + 8 + 3, 0}; // flags, delimiter, intermission
  const int bytes = PayloadLength(f);
  if (!IsFd(f))
    return {(IsExtended(f) ? 67 : 47) + 8 * bytes, 0};
  // SOF, identifier (with SRR and IDE), RRS, IDE/r1, FDF, res, BRS; then
  // ESI, DLC, the data, the stuff count, the CRC with its fixed stuff bits.
  const int arbitration = 1 + 11 + (IsExtended(f) ? 20 : 0) + 5;
  const int crc = bytes <= 16 ? 17 : 21;
  const int data = 1 + 4 + 8 * bytes + 4 + crc + (4 + crc) / 4 + 1;
  if (f.Flags & frameflag::BitRateSwitch)
    return {arbitration + Tail, data};
  return {arbitration + data + Tail, 0};
}

// A bus's bit rates as a recorder's timing of its frames tells them: a
// frame's time on the bus with the bits the recorder counted (or, where it
// counted none, the frame's own), an FD frame's data phase timed apart.
// Each frame's figure goes to the nearest usual rate (10 kbit/s to
// 10 Mbit/s) if it is within a tenth of it; the rate most frames give is
// the bus's. An FD frame that switched rates without its data phase timed
// gives its data rate once its bus's nominal rate is known.
class TBitRateEstimate {
public:
  // durationNs: start of frame to the end of frame (the intermission after
  // it not counted); bits: the recorder's count (0: none); dataNs: an FD
  // frame's data phase (0: not timed).
  void Add(const TFrame &f, int64_t durationNs, int bits = 0, int64_t dataNs = 0) {
    // A bus's first timed frames tell its rates as well as all of them
    // would, and a file of millions is read no slower for them.
    if (durationNs > 0 && FTaken[f.Channel] < TakenPerBus)
      Take(f, durationNs, bits, dataNs);
  }
  void Merge(const TBitRateEstimate &other);
  struct TRates {
    int Channel = 0;
    int Nominal = 0;
    int Data = 0; // 0: no frame switched rates
  };
  // Each bus whose nominal rate is told, in the order of their numbers.
  std::vector<TRates> Rates() const;
  bool Empty() const { return FBuses.empty(); }

  // The usual rate within a tenth of a figure; 0: none.
  static int Nearest(double bitsPerSecond);

private:
  static constexpr uint32_t TakenPerBus = 4096;
  void Take(const TFrame &f, int64_t durationNs, int bits, int64_t dataNs);
  struct TSwitched {
    int64_t DurationNs;
    int Nominal, Data;
  };
  struct TBus {
    std::map<int, uint64_t> Nominal, Data;
    std::vector<TSwitched> Switched; // a few, to be told once Nominal is
  };
  std::map<int, TBus> FBuses;
  std::array<uint32_t, MaxChannel + 1> FTaken{}; // frames taken, by bus
};
