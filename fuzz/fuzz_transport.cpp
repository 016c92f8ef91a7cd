// SPDX-License-Identifier: GPL-3.0-or-later
// The ISO-TP and J1939 monitors and the diagnostic decoder on any frames:
// they never fail, a complete message holds exactly the bytes it announced,
// and every message can be described. Each input is a run of frames, eleven
// bytes each: a gap in milliseconds, an identifier selector (its top bit:
// transmitted), the DLC (low nibble) and eight data bytes.

#include "protocol/Diagnostics.h"
#include "protocol/IsoTp.h"
#include "protocol/J1939.h"

#include <cstdint>
#include <cstdlib>

namespace {
// Identifiers the monitors care for: diagnostic pairs, normal fixed
// addressing, J1939's transport protocols, the groups said in words and a
// plain group.
const uint32_t Ids[] = {0x7E0,      0x7E8,      0x7DF,      0x18DA10F1, 0x18DAF110, 0x1CECFF00, 0x1CEBFF00,
                        0x1CECF900, 0x1CEC00F9, 0x1CEBF900, 0x18C89080, 0x18C88090, 0x18C79080, 0x18EEFF80,
                        0x18EEFFFE, 0x18EA00F9, 0x18E8FF80, 0x18FECA00, 0x18FED800, 0x18FEF100, 0x123};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TIsoTpOptions plain, extended;
  extended.ExtendedAddressing = true;
  TIsoTpMonitor isotp(plain), isotpExtended(extended);
  TJ1939Monitor j1939;
  std::vector<TIsoTpMessage> messages;
  std::vector<TJ1939Message> groups;
  int64_t us = 0;
  for (size_t at = 0; at + 11 <= size; at += 11) {
    const uint8_t *f = data + at;
    us += f[0] * 1000;
    TFrame m{};
    const uint32_t id = Ids[(f[1] & 0x7F) % (sizeof Ids / sizeof Ids[0])];
    m.ID = id;
    SetExtended(m, id > 0x7FF);
    m.DLC = f[2] & 0x0F;
    for (int i = 0; i < 8; ++i)
      m.Data[i] = f[3 + i];
    const TDirection d = f[1] & 0x80 ? TDirection::Tx : TDirection::Rx;
    isotp.Take(m, d, us, messages);
    isotpExtended.Take(m, d, us, messages);
    j1939.Take(m, d, us, groups);
  }
  isotp.Finish(messages);
  isotpExtended.Finish(messages);
  j1939.Finish(groups);
  for (const TIsoTpMessage &m : messages) {
    if (m.State == TIsoTpMessage::TState::Complete &&
        (m.Payload.size() != m.Length || m.Length == 0 || m.Length > IsoTpMaxLength))
      abort();
    if (m.State == TIsoTpMessage::TState::Broken && m.Problem.empty())
      abort();
    (void)DescribeDiagnostic(m.Payload);
  }
  for (const TJ1939Message &g : groups) {
    if ((g.State == TJ1939Message::TState::Complete && g.Payload.size() != g.Length) ||
        (g.State == TJ1939Message::TState::Broken && g.Problem.empty()))
      abort();
    (void)DescribeJ1939(g);
  }
  // The decoder alone on the raw bytes.
  (void)DescribeDiagnostic(data, size);
  return 0;
}
