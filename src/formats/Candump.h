// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// candump's text, as candump -l writes it and canplayer and most CAN tools
// read it ("(1700000000.123456) can0 123#1122 R"), and as candump prints it
// on the screen ("  can0  123   [2]  11 22", with or without a time in any of
// its forms). The line's print and parse pair, and the format's reader and
// writer.

#include "LogFormat.h"

#include <QByteArray>

#include <memory>
#include <string_view>

// Wall-clock seconds, the interface name, three hexadecimal digits for a
// standard identifier and eight for an extended one, the data bytes; a
// remote request as "#R" followed by its length when it is not zero; a
// classic frame's length code above 8 as "_9" to "_F"; an FD frame as "##",
// its flags nibble (1 bit-rate switch, 2 error-state indicator) and up to 64
// bytes; an error frame as its class with the error flag ("20000080#...":
// one a file gave no class for, as ASC's, as a bus error, 80, the class
// SocketCAN reports errors on the bus with, counted as written in part);
// the direction ('R' or 'T') when one is given.
//   (1700000000.000100) can0 123#1122
//   (1700000000.000200) can1 18DAF110##1000102030405060708090A0B
//   (1700000000.000300) can0 20000004#0004000000000000
QByteArray CandumpLine(const TFrame &msg, int64_t wallUs, std::string_view interfaceName = "can0",
                       char direction = 0);

// What a line of candump's text holds.
enum class TCandumpKind {
  Frame,   // a classic CAN frame, in Frame
  FdFrame, // a CAN FD frame, in Frame
  Error,   // an error frame (the error flag in the identifier), in Frame but in the screen form
  NotFrame // anything else: a blank line, a comment, a damaged line
};
// The time a line gives.
enum class TCandumpStamp {
  None,     // the screen form without a time
  Seconds,  // "(seconds.fraction)": since the epoch (-l, -ta), the start (-tz)
            // or the frame before (-td)
  LocalDate // "(2024-01-31 12:00:00.000000)" (-tA), the local time
};
struct TCandumpRecord {
  TCandumpKind Kind = TCandumpKind::NotFrame;
  TCandumpStamp Stamp = TCandumpStamp::None;
  bool ScreenForm = false;
  int64_t WallUs = 0;         // the stamp in microseconds (for a date, since the epoch)
  std::string_view Interface; // as the line names it (a part of the line)
  TFrame Frame;               // what kind, DLC, ID and data
  bool Transmitted = false;   // a direction field "T" (-L) or "TX" (-x)
};
// Reads one line of either form. Never fails: what it cannot read is
// NotFrame. Lenient where other tools are: 1 to 9 decimals of a second,
// identifiers of 1 to 3 digits standard and 4 to 8 extended, a "."
// between data bytes, a remote request's length of 9 to F as the 8 bytes a
// frame carries, a raw length suffix ("_9") kept as an eight-byte frame's
// code. An FD frame's bytes make one of FD's lengths.
TCandumpRecord ParseCandumpLine(std::string_view line);

std::unique_ptr<TLogReader> MakeCandumpReader(QIODevice &in);
std::unique_ptr<TLogWriter> MakeCandumpWriter();
// Whether a text's first lines are candump's.
bool LooksLikeCandump(std::string_view head);
