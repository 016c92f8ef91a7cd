// SPDX-License-Identifier: GPL-3.0-or-later
// The candump log line parser on any text: it never fails, a frame it reads
// is one a CAN frame can be, and that frame written again reads back the same.

#include "formats/Candump.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TCandumpRecord r = ParseCandumpLine(std::string_view(reinterpret_cast<const char *>(data), size));
  if (r.Kind == TCandumpKind::NotFrame || (r.Kind == TCandumpKind::Error && r.ScreenForm))
    return 0;
  const TFrame &m = r.Frame;
  constexpr uint8_t classic = frameflag::Extended | frameflag::Remote;
  constexpr uint8_t fd = frameflag::Extended | frameflag::Fd | frameflag::BitRateSwitch | frameflag::ErrorStateIndicator;
  const bool kindRight = r.Kind == TCandumpKind::Frame   ? (m.Flags & ~classic) == 0
                         : r.Kind == TCandumpKind::FdFrame ? IsFd(m) && (m.Flags & ~fd) == 0
                                                           : m.Flags == (frameflag::Error | frameflag::ErrorClass);
  if (m.DLC > 15 || !kindRight || m.ID > (IsExtended(m) || IsErrorFrame(m) ? 0x1FFFFFFFu : 0x7FFu) || r.WallUs < 0)
    abort();
  // The screen form's stamps are written as the log form's.
  if (r.Stamp == TCandumpStamp::None)
    return 0;
  const QByteArray again = CandumpLine(m, r.WallUs, r.Interface, r.Transmitted ? 'T' : 'R');
  const TCandumpRecord back = ParseCandumpLine(std::string_view(again.constData(), static_cast<size_t>(again.size())));
  // An error frame without a class is written as a bus error (and said so
  // by the writer).
  TFrame expected = m;
  if (IsErrorFrame(m) && m.ID == 0)
    expected.ID = 0x80;
  if (back.Kind != r.Kind || back.WallUs != r.WallUs || back.Interface != r.Interface || back.Transmitted != r.Transmitted ||
      std::memcmp(&back.Frame, &expected, sizeof m) != 0)
    abort();
  return 0;
}
