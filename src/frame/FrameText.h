// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame line, the text form of a CAN frame in the log, the transmit
// list and set-up files, with its parser; log files' forms are the formats
// layer's.

#include "frame/Frame.h"

#include <QString>

#include <cstdint>

// Any text to a 32-bit value: hexadecimal digits of either case count, every
// other character counts as the digit 0; digits beyond 32 bits are lost.
uint32_t HexToInt(const QString &text);

// "Rx"/"Tx" (or no) prefix, "Std"/"Ext", the identifier, then the data bytes
// or the remote request text, separated by single TABs.
QString MessageToLine(const QString &prefix, const TFrame &msg);

// Fills the frame from a stored frame line; never fails, and never gives a
// data length above 8.
void LineToMessage(const QString &text, TFrame &msg);

// The text of a remote request field before its data length.
extern const char *const RemoteRequestPrefix;
