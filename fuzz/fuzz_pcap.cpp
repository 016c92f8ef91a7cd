// SPDX-License-Identifier: GPL-3.0-or-later
// The pcap and pcapng reader on any bytes: it never crashes or hangs, and
// what it reads holds together (CheckLog.h).

#include "CheckLog.h"
#include "formats/Pcap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CheckLog(MakePcapReader, data, size);
  return 0;
}
