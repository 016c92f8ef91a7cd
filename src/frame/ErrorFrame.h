// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an error frame says, in words. Files hold error frames in two ways:
// SocketCAN's error report (candump's logs, captures), its classes as bits of
// the identifier and their details in the bytes, marked by
// frameflag::ErrorClass; or the frame the error hit, its identifier and bytes
// as far as the recorder saw them (BLF, MF4), or nothing (ASC).
//
//   20000088#0000040A00000000  -> "protocol violation (bit stuffing) in the
//                                  data section; bus error"
//   20000204#0004000000005A00  -> "controller: receive warning level;
//                                  error counters: transmit 90, receive 0"

#include "Frame.h"

#include <string>

std::string ErrorClassText(uint32_t id, uint8_t flags, const uint8_t *data, int length);

// An error frame that says its SocketCAN classes.
template <CFrameRecord F> bool HasErrorClass(const F &f) {
  return IsErrorFrame(f) && (f.Flags & frameflag::ErrorClass) && (f.ID & ExtendedIdMask) != 0;
}
// The class a format of SocketCAN's error reports is given: the frame's own,
// else a bus error, the class every reader takes for an error frame.
constexpr uint32_t BusErrorClass = 0x80;
template <CFrameRecord F> uint32_t SocketCanErrorClass(const F &f) {
  return HasErrorClass(f) ? f.ID & ExtendedIdMask : BusErrorClass;
}

template <CFrameRecord F> std::string ErrorText(const F &f) {
  return ErrorClassText(f.ID, f.Flags, f.Data, std::min<int>(f.DLC, MaxDataLength));
}
