// SPDX-License-Identifier: GPL-3.0-or-later
#include "IsoTp.h"

#include "frame/Frame.h"
#include "frame/Numbers.h"

#include <algorithm>
#include <cstdio>

// The frame's bytes are read only up to length. With extended addressing, byte 0 is the address
// extension and everything after it moves one byte on; a frame holding no byte past that offset is
// reported through Problem with Kind left None.
TIsoTpFrame ParseIsoTpFrame(const uint8_t *data, int length, bool extendedAddressing) {
  TIsoTpFrame f;
  const int at = extendedAddressing ? 1 : 0;
  if (length <= at) {
    f.Problem = "no protocol control information";
    return f;
  }
  if (extendedAddressing)
    f.AddressExtension = data[0];
  const uint8_t pci = data[at];
  // A frame of more than 8 bytes is CAN FD's: its single frames may give
  // their length in the next byte, its first frames their message's in four.
  const bool fd = length > MaxDataLength;
  switch (pci >> 4) {
  case 0:
    f.Length = pci & 0x0F;
    f.DataOffset = at + 1;
    // A zero nibble is taken as the CAN FD escape only when the frame is longer than 8 bytes and
    // has a second byte, so a classic frame with nibble 0 falls through to the error below.
    if (f.Length == 0 && fd && length - at >= 2) {
      f.Length = data[at + 1];
      f.DataOffset = at + 2;
    }
    // Classic CAN: the length is the low nibble (0 is CAN FD's escape).
    if (f.Length == 0 || static_cast<int>(f.Length) > length - f.DataOffset) {
      f.Problem = "single frame of " + std::to_string(f.Length) + " bytes in a frame of " + std::to_string(length);
      return f;
    }
    f.Kind = TIsoTpKind::Single;
    f.DataLength = static_cast<int>(f.Length);
    return f;
  case 1:
    if (length - at < 2) {
      f.Problem = "first frame without its length";
      return f;
    }
    // The 12-bit length is the PCI's low nibble above the next byte: 10 14 gives 20 bytes.
    f.Length = (pci & 0x0Fu) << 8 | data[at + 1];
    f.DataOffset = at + 2;
    if (f.Length == 0) {
      // The escape: the message's length in the next four bytes, beyond
      // 4095.
      if (length - at < 6) {
        f.Problem = "first frame without the length beyond 4095 bytes";
        return f;
      }
      f.Length = uint32_t{data[at + 2]} << 24 | uint32_t{data[at + 3]} << 16 | uint32_t{data[at + 4]} << 8 | data[at + 5];
      f.DataOffset = at + 6;
      if (f.Length <= 4095) {
        f.Problem = "first frame of " + std::to_string(f.Length) + " bytes given beyond 4095";
        return f;
      }
    }
    // A message that fits a single frame is not sent as several.
    if (static_cast<int>(f.Length) <= (fd ? length - 2 : MaxDataLength - 1) - at) {
      f.Problem = "first frame of " + std::to_string(f.Length) + " bytes (a single frame's length)";
      return f;
    }
    // A first frame must fill its frame: at least 8 bytes, and a length that FdLength(FdDlc())
    // maps back to itself.
    if (length < MaxDataLength || FdLength(FdDlc(length)) != length) {
      f.Problem = "first frame of " + std::to_string(length) + " bytes (8, or a CAN FD length, are due)";
      return f;
    }
    f.Kind = TIsoTpKind::First;
    f.DataLength = length - f.DataOffset;
    return f;
  case 2:
    // Consecutive frames carry no length of their own, so everything after the PCI counts as data,
    // padding included; the monitor trims the padding against the announced length.
    f.Kind = TIsoTpKind::Consecutive;
    f.Sequence = pci & 0x0F;
    f.DataOffset = at + 1;
    f.DataLength = length - f.DataOffset;
    return f;
  case 3:
    if (length - at < 3) {
      f.Problem = "flow control without block size and STmin";
      return f;
    }
    f.Kind = TIsoTpKind::FlowControl;
    // Flow status nibbles 0 to 2 map in order onto Continue, Wait and Overflow, and every value
    // from 3 to 15 becomes Reserved.
    f.Flow = (pci & 0x0F) <= 2 ? static_cast<TFlowStatus>(pci & 0x0F) : TFlowStatus::Reserved;
    f.BlockSize = data[at + 1];
    f.STmin = data[at + 2];
    return f;
  default:
    f.Problem = "protocol control information " + std::to_string(pci >> 4) + " is reserved";
    return f;
  }
}

// Worked values: 0x14 gives 20000 us, 0xF3 gives 300 us, and 0x80 or 0xFA give 127000 us.
uint32_t STminUs(uint8_t stmin) {
  if (stmin <= 0x7F)
    return stmin * 1000u;
  if (stmin >= 0xF1 && stmin <= 0xF9)
    return (stmin - 0xF0) * 100u;
  return 127000;
}

// Values below a millisecond round up to 100 us steps, between 0xF1 and 0xF9: 250 us gives 0xF3
// (300 us). Larger values round up to whole milliseconds, capped at 0x7F: 1500 us gives 0x02.
uint8_t STminByte(uint32_t us) {
  if (us == 0)
    return 0;
  if (us < 1000)
    return static_cast<uint8_t>(0xF0 + std::clamp<uint32_t>((us + 99) / 100, 1, 9));
  return static_cast<uint8_t>(std::min<uint32_t>((us + 999) / 1000, 0x7F));
}

std::string STminText(uint8_t stmin) {
  const uint32_t us = STminUs(stmin);
  // Whole milliseconds print in ms and the sub-millisecond codes in us, so 0xF3 reads "300 us".
  return us % 1000 == 0 ? std::to_string(us / 1000) + " ms" : std::to_string(us) + " us";
}

std::vector<TFrame> IsoTpSegment(const std::vector<uint8_t> &payload, uint32_t id, bool extended,
                                 int addressExtension, std::optional<uint8_t> padding, TIsoTpFraming framing) {
  std::vector<TFrame> frames;
  // For CAN FD, the framing's length is clamped to the range 8 to 64 and passed through FdDlc and
  // FdLength, so each frame has a length CAN FD allows.
  const int length = framing.Fd ? FdLength(FdDlc(std::clamp(framing.Length, MaxDataLength, MaxFdDataLength)))
                                : MaxDataLength;
  // An empty payload, or one larger than the framing can announce, yields no frames at all.
  if (payload.empty() || payload.size() > framing.MaxPayload())
    return frames;
  const int at = addressExtension >= 0 ? 1 : 0;
  auto frame = [&](std::initializer_list<uint8_t> pci, size_t from, size_t count) {
    TFrame m{};
    m.Flags = KindFlags(extended, false);
    if (framing.Fd)
      m.Flags |= frameflag::Fd | (framing.BitRateSwitch ? frameflag::BitRateSwitch : 0);
    m.ID = MaskId(id, extended);
    int n = 0;
    if (at)
      m.Data[n++] = static_cast<uint8_t>(addressExtension);
    for (uint8_t b : pci)
      m.Data[n++] = b;
    for (size_t i = 0; i < count; ++i)
      m.Data[n++] = payload[from + i];
    // Up to 8 bytes as asked; beyond, CAN FD's lengths leave no choice.
    const int to = n > MaxDataLength ? FdLength(FdDlc(n)) : padding ? MaxDataLength : n;
    while (n < to)
      m.Data[n++] = padding.value_or(0xCC);
    m.DLC = static_cast<uint8_t>(framing.Fd ? FdDlc(n) : n);
    frames.push_back(m);
  };
  const size_t size = payload.size();
  // Worked example, classic CAN without an address extension: room is 7. A 20-byte payload becomes
  // 10 14 followed by 6 bytes, then 21 with 7 bytes, then 22 with 7 bytes.
  const size_t room = static_cast<size_t>(length - 1 - at); // a consecutive frame's bytes
  if (size <= static_cast<size_t>(MaxDataLength - 1 - at)) {
    frame({static_cast<uint8_t>(size)}, 0, size);
    return frames;
  }
  // A single frame with the 00 escape and the length in its second byte is used only for frames
  // longer than 8 bytes. It holds two bytes fewer than the frame, minus any address extension.
  if (length > MaxDataLength && size <= room - 1) {
    frame({0x00, static_cast<uint8_t>(size)}, 0, size);
    return frames;
  }
  size_t from = 0;
  if (size <= IsoTpMaxLength) {
    from = room - 1;
    frame({static_cast<uint8_t>(0x10 | size >> 8), static_cast<uint8_t>(size)}, 0, from);
  } else {
    // The escaped first frame spends 10 00 and four length bytes, leaving room - 5 payload bytes.
    from = room - 5;
    frame({0x10, 0x00, static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
           static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)},
          0, from);
  }
  // Sequence numbers start at 1 and wrap from 15 to 0. The last consecutive frame takes only what
  // remains.
  for (uint8_t sequence = 1; from < size; from += room, sequence = (sequence + 1) & 0x0F)
    frame({static_cast<uint8_t>(0x20 | sequence)}, from, std::min(room, size - from));
  return frames;
}

bool IsDiagnosticId(uint32_t id, bool extended) {
  if (!extended)
    return id == 0x7DF || (id >= 0x7E0 && id <= 0x7EF);
  const uint32_t pf = (id >> 16) & 0xFF;
  // A 29-bit identifier passes when the two bits above its PF byte are clear and the PF byte is DA
  // or DB; 18DA10F1 passes this test.
  return (id & 0x03000000) == 0 && (pf == 0xDA || pf == 0xDB);
}

namespace {

// The identifier the other side of a transfer answers on: 7E0 to 7E7 and
// 7E8 to 7EF are pairs; normal fixed addressing swaps target and source.
std::optional<uint32_t> PartnerId(uint32_t id, bool extended) {
  if (!extended)
    return id >= 0x7E0 && id <= 0x7EF ? std::optional<uint32_t>(id ^ 0x8) : std::nullopt;
  if (((id >> 16) & 0xFF) != 0xDA)
    return std::nullopt;
  // Priority and PF are kept while the two low bytes trade places: 18DA10F1 becomes 18DAF110.
  return (id & 0x1FFF0000) | (id & 0xFF) << 8 | (id >> 8 & 0xFF);
}

} // namespace

uint64_t TIsoTpMonitor::Key(uint32_t id, bool extended, int addressExtension, uint8_t channel) {
  // Bits 0 to 8 hold the address extension plus one, so -1 becomes 0 and 255 becomes 256. Bits 9
  // to 37 hold the identifier, bit 38 the extended flag, and bits from KeyChannelShift up the
  // channel. Comparing key >> 9 therefore matches the identifier, the flag and the bus, whatever
  // the extension.
  return static_cast<uint64_t>(addressExtension + 1) | uint64_t{id} << 9 | uint64_t{extended} << 38 |
         uint64_t{channel} << KeyChannelShift;
}

void TIsoTpMonitor::Touch(TOpen::iterator it, int64_t timeUs) {
  it->second.LastUs = timeUs;
  // Every touch appends a fresh entry without removing the older ones; Expire passes over entries
  // whose time no longer equals the transfer's LastUs.
  FActivity.emplace_back(timeUs, it->first);
}

void TIsoTpMonitor::SetAwaiting(TOpen::iterator it, bool awaiting) {
  it->second.AwaitingFlow = awaiting;
  if (awaiting)
    FAwaiting.insert(it->first);
  else
    FAwaiting.erase(it->first);
}

void TIsoTpMonitor::Close(TOpen::iterator it) {
  FAwaiting.erase(it->first);
  FOpen.erase(it);
}

void TIsoTpMonitor::Break(TTransfer &t, std::string problem, std::vector<TIsoTpMessage> &out) {
  // The message is moved into out, so t must be closed afterwards and not used again.
  t.Message.State = TIsoTpMessage::TState::Broken;
  t.Message.Problem = std::move(problem);
  out.push_back(std::move(t.Message));
}

// The transfers silent for longer than the time-out, oldest first: only the
// activities that have become that old are looked at.
void TIsoTpMonitor::Expire(int64_t nowUs, std::vector<TIsoTpMessage> &out) {
  // The deque is in time order because Take is fed frames in time order, so the loop stops at the
  // first entry still within the time-out. A silence of exactly TimeoutUs does not yet expire a
  // transfer.
  while (!FActivity.empty() && nowUs - FActivity.front().first > FOptions.TimeoutUs) {
    const auto [lastUs, key] = FActivity.front();
    FActivity.pop_front();
    const auto it = FOpen.find(key);
    if (it == FOpen.end() || it->second.LastUs != lastUs)
      continue; // closed since, or active again since
    const std::string why = "timed out: nothing came for " + FormatFixed(FOptions.TimeoutUs / 1e6, 3) + " s after " +
                            std::to_string(it->second.Message.Payload.size()) + " of " +
                            std::to_string(it->second.Message.Length) + " bytes";
    Break(it->second, why, out);
    Close(it);
  }
}

void TIsoTpMonitor::TakeFlow(uint32_t id, bool extended, uint8_t channel, const TIsoTpFrame &f, int64_t timeUs,
                             std::vector<TIsoTpMessage> &out) {
  // The transfer it answers: on the partner identifier, or else the only
  // one waiting for a flow control.
  auto target = FOpen.end();
  if (const std::optional<uint32_t> partner = PartnerId(id, extended)) {
    // The partner's transfers lie side by side, whatever their address
    // extension.
    const uint64_t partnerKey = Key(*partner, extended, -1, channel);
    // An address extension of -1 gives the smallest key for that identifier, so lower_bound lands
    // on the partner's first open transfer if it has any.
    const auto first = FOpen.lower_bound(partnerKey);
    if (first != FOpen.end() && first->first >> 9 == partnerKey >> 9)
      target = first;
  }
  // Without a partner transfer, the flow control is given to a waiting transfer only when exactly
  // one is waiting and it is on the same bus; with two or more waiting, the flow control is
  // dropped.
  if (target == FOpen.end() && FAwaiting.size() == 1 && *FAwaiting.begin() >> KeyChannelShift == channel)
    target = FOpen.find(*FAwaiting.begin());
  if (target == FOpen.end())
    return;
  Touch(target, timeUs);
  TIsoTpMessage &m = target->second.Message;
  switch (f.Flow) {
  case TFlowStatus::Continue:
    m.HasFlow = true;
    m.BlockSize = f.BlockSize;
    m.STmin = f.STmin;
    SetAwaiting(target, false);
    target->second.InBlock = 0;
    break;
  case TFlowStatus::Wait:
    // A Wait keeps the transfer awaiting a flow control; only its time of activity is renewed.
    ++m.Waits;
    break;
  default: {
    Break(target->second,
          f.Flow == TFlowStatus::Overflow ? "the receiver said overflow" : "a flow control of reserved status", out);
    Close(target);
    break;
  }
  }
}

void TIsoTpMonitor::Take(const TFrame &msg, TDirection direction, int64_t timeUs,
                         std::vector<TIsoTpMessage> &out) {
  // Expiry runs before this frame is looked at, so a transfer silent past the time-out is closed
  // rather than continued by a late frame.
  Expire(timeUs, out);
  if (IsErrorFrame(msg))
    return;
  const uint32_t id = MaskedId(msg);
  const bool extended = IsExtended(msg);
  if (IsRemote(msg) || (FOptions.Ids ? !FOptions.Ids->Passes(id, msg.Channel) : !IsDiagnosticId(id, extended)))
    return;
  const TIsoTpFrame f = ParseIsoTpFrame(msg.Data, PayloadLength(msg), FOptions.ExtendedAddressing);
  const int ae = FOptions.ExtendedAddressing ? f.AddressExtension : -1;
  const uint64_t key = Key(id, extended, ae, msg.Channel);
  auto open = FOpen.find(key);
  auto fresh = [&](uint32_t length) {
    TIsoTpMessage m;
    m.Id = id;
    m.Extended = extended;
    m.AddressExtension = ae;
    m.Channel = msg.Channel;
    m.Direction = direction;
    m.StartUs = m.EndUs = timeUs;
    m.Length = length;
    m.Payload.assign(msg.Data + f.DataOffset, msg.Data + f.DataOffset + f.DataLength);
    return m;
  };
  // Flow controls are routed to the transfer they answer, before the check below, so one arriving
  // on a key that has an open transfer does not cut that transfer short.
  if (f.Kind == TIsoTpKind::FlowControl)
    return TakeFlow(id, extended, msg.Channel, f, timeUs, out);
  // A new message, or a frame that belongs to none, ends the one open.
  if (open != FOpen.end() && f.Kind != TIsoTpKind::Consecutive) {
    Break(open->second,
          f.Kind == TIsoTpKind::First    ? "cut short by a new first frame"
          : f.Kind == TIsoTpKind::Single ? "cut short by a single frame"
                                         : "cut short by a frame that is no ISO-TP frame",
          out);
    Close(open);
    open = FOpen.end();
  }
  switch (f.Kind) {
  case TIsoTpKind::Single:
    out.push_back(fresh(f.Length));
    return;
  case TIsoTpKind::First: {
    TTransfer t;
    t.Message = fresh(f.Length);
    t.FrameLength = PayloadLength(msg);
    const auto it = FOpen.emplace(key, std::move(t)).first;
    Touch(it, timeUs);
    SetAwaiting(it, true);
    return;
  }
  case TIsoTpKind::Consecutive: {
    if (open == FOpen.end()) {
      TIsoTpMessage m = fresh(0);
      m.State = TIsoTpMessage::TState::Broken;
      m.Problem = "consecutive frame " + std::to_string(f.Sequence) + " without a first frame";
      out.push_back(std::move(m));
      return;
    }
    TTransfer &t = open->second;
    if (f.Sequence != t.NextSequence) {
      Break(t, "consecutive frame " + std::to_string(f.Sequence) + " where " + std::to_string(t.NextSequence) +
                   " was due",
            out);
      Close(open);
      return;
    }
    t.NextSequence = (t.NextSequence + 1) & 0x0F;
    Touch(open, timeUs);
    TIsoTpMessage &m = t.Message;
    m.EndUs = timeUs;
    // Bytes past the announced length are padding and are dropped: with 20 announced and 13
    // already held, only 7 of the frame's bytes are kept.
    const size_t wanted = std::min<size_t>(m.Length - m.Payload.size(), static_cast<size_t>(f.DataLength));
    m.Payload.insert(m.Payload.end(), msg.Data + f.DataOffset, msg.Data + f.DataOffset + wanted);
    if (m.Payload.size() >= m.Length) {
      out.push_back(std::move(m));
      Close(open);
      return;
    }
    // A consecutive frame that leaves the message still short must be as long as the first frame
    // was; a shorter one can only be the last.
    if (f.DataOffset + f.DataLength < t.FrameLength) {
      Break(t, "consecutive frame of " + std::to_string(PayloadLength(msg)) + " bytes before the last", out);
      Close(open);
      return;
    }
    // Once BlockSize consecutive frames have arrived since the last Continue, the transfer waits
    // for a flow control again. A block size of 0 means it never does.
    if (m.HasFlow && m.BlockSize > 0 && ++t.InBlock >= m.BlockSize)
      SetAwaiting(open, true);
    return;
  }
  default: {
    TIsoTpMessage m = fresh(0);
    // A frame the parser rejected is reported as broken with all of its bytes and the parser's
    // Problem text.
    m.Payload.assign(msg.Data, msg.Data + PayloadLength(msg));
    m.State = TIsoTpMessage::TState::Broken;
    m.Problem = f.Problem;
    out.push_back(std::move(m));
    return;
  }
  }
}

void TIsoTpMonitor::Finish(std::vector<TIsoTpMessage> &out) {
  // Open transfers are reported in key order: by bus, then identifier, then address extension.
  for (auto &[key, t] : FOpen) {
    (void)key;
    Break(t, "the frames end after " + std::to_string(t.Message.Payload.size()) + " of " +
                 std::to_string(t.Message.Length) + " bytes",
          out);
  }
  FOpen.clear();
  // The awaiting set and the activity queue only refer to open transfers, so they are cleared
  // along with them, leaving the monitor ready for a new run.
  FAwaiting.clear();
  FActivity.clear();
}
