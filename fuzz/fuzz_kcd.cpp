// SPDX-License-Identifier: GPL-3.0-or-later
// The KCD reader on any bytes: it never crashes or hangs, and what it keeps
// holds together (CheckDatabase.h).

#include "CheckDatabase.h"
#include "database/KcdReader.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CheckDatabase(ReadKcd(std::string_view(reinterpret_cast<const char *>(data), size)));
  return 0;
}
