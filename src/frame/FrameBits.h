// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long a frame is on the bus: for the bus load figure and for anything
// that times frames as a bus would carry them.

#include "frame/Frame.h"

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
