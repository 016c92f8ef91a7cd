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

#include <QString>

#include <memory>
#include <string_view>

std::unique_ptr<TLogReader> MakeMf4Reader(QIODevice &in);
std::unique_ptr<TLogWriter> MakeMf4Writer();
// Its records in deflated blocks.
std::unique_ptr<TLogWriter> MakeCompressedMf4Writer();
bool LooksLikeMf4(std::string_view head);
// Loggers wrap MF4 files in containers of their own, compressed (".MFC"),
// encrypted (".MFE") or both (".MFM"), whose layout is not published: what
// such a file is, and what to do with it, for a name of those kinds whose
// content is no MF4 (renamed plain files are read as they are); empty for
// any other file.
QString Mf4ContainerRefusal(const QString &fileName, std::string_view head);
