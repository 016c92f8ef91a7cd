// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MF4 (ASAM MDF 4), as CAN loggers write it: data groups of records, each
// record of a channel group, a bus-logging group's channels
// (CAN_DataFrame.ID, .IDE, .DLC, .DataLength, .DataBytes, .BusChannel, .Dir,
// .EDL, .BRS, .ESI; CAN_RemoteFrame; CAN_ErrorFrame) found by their names
// and places, not by a fixed layout. Sorted and unsorted data, data and
// header lists, deflated and transposed blocks, data bytes of variable
// length (signal data blocks, or a channel group of their own), files a
// logger never finished (their counts and last lengths not trusted). Frames
// of several data groups come merged in time order. Other groups (LIN,
// analogue channels) are passed over. Read by seeking: a file, not a pipe.

#include "LogFormat.h"

#include <memory>
#include <string_view>

std::unique_ptr<TLogReader> MakeMf4Reader(QIODevice &in);
std::unique_ptr<TLogWriter> MakeMf4Writer();
bool LooksLikeMf4(std::string_view head);
