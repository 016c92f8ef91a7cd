// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A CAN frame as everything beyond the device side knows it: its identifier,
// what kind of frame it is, as flags, its length code and payload (up to
// CAN FD's 64 bytes), the bus it was on, which way it went and when. No
// adapter's record shapes it; the session turns the adapter's records into
// frames and back (session/WireFrame.h).
//
// Every reader of a frame (the log, the files, the bridge, the statistics,
// the editor) asks the functions here what it means, so that a frame reads
// the same everywhere. They take any frame-shaped record (TFrame, and the
// trace's compact TLogLine), which all name ID, Flags and DLC alike.

#include <algorithm>
#include <cstdint>

enum class TDirection : uint8_t { Rx, Tx };

// What kind of frame, as bits of Flags.
namespace frameflag {
enum : uint8_t {
  Extended = 0x01,            // 29-bit identifier
  Remote = 0x02,              // remote request: a length, no data
  Error = 0x04,               // error frame: what the bus reported, no identifier of its own
  Fd = 0x08,                  // CAN FD
  BitRateSwitch = 0x10,       // FD: data phase at the higher rate
  ErrorStateIndicator = 0x20, // FD: sent by an error-passive node
  // Error frame: the identifier holds SocketCAN's error classes and the
  // bytes their details (frame/ErrorFrame.h); without it, an error frame's
  // identifier and bytes are those of the frame the error hit, if known.
  ErrorClass = 0x40,
};
} // namespace frameflag

constexpr uint32_t StandardIdMask = 0x7FF;
constexpr uint32_t ExtendedIdMask = 0x1FFFFFFF;
constexpr int MaxDataLength = 8;    // a classic frame's payload
constexpr int MaxFdDataLength = 64; // an FD frame's payload
constexpr int MaxChannel = 255;

// The bytes an FD length code stands for (0-8 as themselves, then 12, 16,
// 20, 24, 32, 48, 64), and the smallest code that holds a length.
constexpr int FdLength(int dlc) {
  constexpr uint8_t lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  return lengths[std::clamp(dlc, 0, 15)];
}
constexpr int FdDlc(int length) {
  int dlc = 0;
  while (dlc < 15 && FdLength(dlc) < length)
    ++dlc;
  return dlc;
}

struct TFrame {
  uint32_t ID = 0;
  uint8_t Flags = 0;
  uint8_t DLC = 0;     // the length code as sent, 0 to 15
  uint8_t Channel = 1; // the bus, counted from 1 as the analysers' formats do
  TDirection Direction = TDirection::Rx;
  int64_t TimeUs = 0; // since the trace or connection began
  uint8_t Data[MaxFdDataLength] = {};
};

template <class F>
concept CFrameRecord = requires(const F &f) {
  f.ID;
  f.Flags;
  f.DLC;
};

template <CFrameRecord F> bool IsExtended(const F &f) { return (f.Flags & frameflag::Extended) != 0; }
template <CFrameRecord F> bool IsRemote(const F &f) { return (f.Flags & frameflag::Remote) != 0; }
template <CFrameRecord F> bool IsErrorFrame(const F &f) { return (f.Flags & frameflag::Error) != 0; }
template <CFrameRecord F> bool IsFd(const F &f) { return (f.Flags & frameflag::Fd) != 0; }
// A classic data frame or remote request: what a classic adapter can send.
template <CFrameRecord F> bool IsClassic(const F &f) { return !IsFd(f) && !IsErrorFrame(f); }
inline uint8_t KindFlags(bool extended, bool remote) {
  return static_cast<uint8_t>((extended ? frameflag::Extended : 0) | (remote ? frameflag::Remote : 0));
}
template <CFrameRecord F> void SetExtended(F &f, bool on) {
  f.Flags = static_cast<uint8_t>(on ? f.Flags | frameflag::Extended : f.Flags & ~frameflag::Extended);
}
template <CFrameRecord F> void SetRemote(F &f, bool on) {
  f.Flags = static_cast<uint8_t>(on ? f.Flags | frameflag::Remote : f.Flags & ~frameflag::Remote);
}

// An identifier within the width of its kind: what the editor stores and
// what is handed to the adapter.
inline uint32_t MaskId(uint32_t id, bool extended) { return id & (extended ? ExtendedIdMask : StandardIdMask); }
template <CFrameRecord F> uint32_t MaskedId(const F &f) { return MaskId(f.ID, IsExtended(f)); }
// The length the frame announces: a classic frame's code above 8 still
// means 8 bytes; an FD frame's codes above 8 mean 12 to 64.
template <CFrameRecord F> int FrameLength(const F &f) {
  return IsFd(f) ? FdLength(f.DLC) : std::min<int>(f.DLC, MaxDataLength);
}
// The data bytes the frame carries: none for a remote request.
template <CFrameRecord F> int PayloadLength(const F &f) { return IsRemote(f) ? 0 : FrameLength(f); }
