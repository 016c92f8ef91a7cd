// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV reader (every dialect) on any bytes: it never crashes or hangs,
// and what it reads holds together (CheckLog.h).

#include "CheckLog.h"
#include "formats/Csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CheckLog(MakeCsvReader, data, size);
  return 0;
}
