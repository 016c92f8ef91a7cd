// SPDX-License-Identifier: GPL-3.0-or-later
// Molvar's own segmentation of a payload as a candump log, for the rig to
// play to the kernel's receivers (payload byte i: i * 7 + 1):
//   rig_transport_frames INTERFACE ID LENGTH             ISO-TP, 10 ms apart
//   rig_transport_frames --bam INTERFACE SA PGN LENGTH   J1939 TP.BAM, 50 ms
#include "protocol/IsoTp.h"
#include "protocol/J1939.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::vector<uint8_t> Payload(const char *length) {
  std::vector<uint8_t> payload(std::strtoul(length, nullptr, 10));
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<uint8_t>(i * 7 + 1);
  return payload;
}

uint32_t Hex(const char *text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 16)); }

} // namespace

int main(int argc, char **argv) {
  const bool bam = argc == 6 && !std::strcmp(argv[1], "--bam");
  if (argc != 4 && !bam)
    return 2;
  const char *interface = argv[bam ? 2 : 1];
  std::vector<TFrame> frames;
  if (bam) {
    frames = J1939BroadcastSegment(6, Hex(argv[4]), static_cast<uint8_t>(Hex(argv[3])), Payload(argv[5]));
  } else {
    const uint32_t id = Hex(argv[2]);
    frames = IsoTpSegment(Payload(argv[3]), id, id > 0x7FF);
  }
  const size_t gapUs = bam ? 50000 : 10000;
  for (size_t i = 0; i < frames.size(); ++i) {
    const size_t us = 1000000 + i * gapUs;
    std::printf("(%zu.%06zu) %s %0*X#", us / 1000000, us % 1000000, interface, IsExtended(frames[i]) ? 8 : 3,
                frames[i].ID);
    for (int b = 0; b < frames[i].DLC; ++b)
      std::printf("%02X", frames[i].Data[b]);
    std::printf("\n");
  }
  return frames.empty() ? 1 : 0;
}
