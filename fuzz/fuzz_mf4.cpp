// SPDX-License-Identifier: GPL-3.0-or-later
// The MF4 reader on any bytes: it never crashes or hangs, and what it reads
// holds together (CheckLog.h).

#include "CheckLog.h"
#include "formats/Mf4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CheckLog(MakeMf4Reader, data, size);
  return 0;
}
