// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BLF, the binary log of the most used commercial analysers: a header, then
// log containers (stored or zlib-compressed) whose bytes, joined, are the
// objects (frames, errors, statistics, markers). Frames are read from
// CAN_MESSAGE, CAN_MESSAGE2, CAN_FD_MESSAGE and CAN_FD_MESSAGE_64 (an FD
// object's flags say whether it carries an FD frame, with its bit-rate
// switch and error-state indicator, or a classic one), on the channel each
// names; error frames are skipped and counted; other objects are stepped
// over by their size. The header's counts are not trusted: a file cut short
// is read up to its last whole container. Written as CAN_MESSAGE objects,
// CAN_FD_MESSAGE_64 for FD frames, in compressed containers.

#include "LogFormat.h"

#include <memory>
#include <string_view>

std::unique_ptr<TLogReader> MakeBlfReader(QIODevice &in);
std::unique_ptr<TLogWriter> MakeBlfWriter();
bool LooksLikeBlf(std::string_view head);
