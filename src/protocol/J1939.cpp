// SPDX-License-Identifier: GPL-3.0-or-later
#include "J1939.h"

#include "frame/Frame.h"

#include <algorithm>
#include <cstdio>

namespace {

// In hex these are the PGNs 60416, 60160, 51200 and 50944 of the name table below.
constexpr uint32_t PgnTransportControl = 0xEC00; // TP.CM
constexpr uint32_t PgnTransportData = 0xEB00;    // TP.DT
constexpr uint32_t PgnExtendedControl = 0xC800; // ETP.CM
constexpr uint32_t PgnExtendedData = 0xC700;    // ETP.DT
constexpr uint32_t MaxTransportBytes = 1785;     // 255 packets of 7 bytes

// The first data byte of a TP.CM or ETP.CM frame.
enum TControl : uint8_t {
  RequestToSend = 0x10,
  ClearToSend = 0x11,
  EndOfMessage = 0x13,
  ExtendedRequestToSend = 0x14,
  ExtendedClearToSend = 0x15,
  DataPacketOffset = 0x16,
  ExtendedEndOfMessage = 0x17,
  Broadcast = 0x20,
  Abort = 0xFF
};

// A session by its bus, kind and the two addresses: buses keep theirs apart.
uint32_t SessionKey(uint8_t channel, bool extended, uint8_t source, uint8_t destination) {
  // Destination takes bits 0-7, source 8-15, the extended flag bit 16 and the channel from bit 17:
  // channel 1, not extended, source 0x00, destination 0xFF gives 0x200FF.
  return uint32_t{channel} << 17 | uint32_t{extended} << 16 | uint32_t{source} << 8 | destination;
}

// The 18-bit PGN in bytes 5-7, least significant first, keeping only two bits of byte 7: bytes CA
// FE 00 give 0xFECA, 65226 (DM1).
uint32_t GroupOf(const uint8_t *d) { return d[5] | d[6] << 8 | (d[7] & 0x03u) << 16; }

constexpr uint32_t PgnAcknowledgement = 59392, PgnRequest = 59904, PgnAddressClaimed = 60928,
                   PgnActiveCodes = 65226, PgnPreviousCodes = 65227, PgnCommandedAddress = 65240;
constexpr uint8_t J1939Null = 0xFE; // the source of a node that could not claim

// Reads n bytes little-endian from at, highest byte first into the shift: bytes 00 EE 00 give
// 0xEE00, 60928. The caller must ensure at + n is within p.
uint32_t Le(const std::vector<uint8_t> &p, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = n; i-- > 0;)
    v = v << 8 | p[at + i];
  return v;
}

// For 65226 this gives "PGN 0FECA DM1"; for a group not in the table, just "PGN 0FECA".
std::string GroupText(uint32_t pgn) {
  char text[16];
  std::snprintf(text, sizeof text, "PGN %05X", pgn);
  const std::string name = J1939GroupName(pgn);
  return name.empty() ? text : text + (' ' + name);
}

// Reads the 64-bit NAME little-endian from p[at..at+7] and splits it by bit position: identity
// 0-20, manufacturer 21-31, ECU instance 32-34, function instance 35-39, function 40-47, vehicle
// system 49-55, industry group 60-62, self-configurable 63.
std::string NameText(const std::vector<uint8_t> &p, size_t at) {
  uint64_t name = 0;
  for (size_t i = 8; i-- > 0;)
    name = name << 8 | p[at + i];
  char text[200];
  std::snprintf(text, sizeof text,
                "NAME %016llX (identity %u, manufacturer %u, function %u, ECU instance %u, function instance %u, "
                "vehicle system %u, industry group %u%s)",
                static_cast<unsigned long long>(name), static_cast<unsigned>(name & 0x1FFFFF),
                static_cast<unsigned>(name >> 21 & 0x7FF), static_cast<unsigned>(name >> 40 & 0xFF),
                static_cast<unsigned>(name >> 32 & 7), static_cast<unsigned>(name >> 35 & 0x1F),
                static_cast<unsigned>(name >> 49 & 0x7F), static_cast<unsigned>(name >> 60 & 7),
                name >> 63 ? ", self-configurable" : "");
  return text;
}

std::string TroubleCodes(const std::vector<uint8_t> &p) {
  static const char *const Lamps[] = {"protect lamp", "amber warning lamp", "red stop lamp", "malfunction lamp"};
  std::string text;
  // Byte 0 holds two bits per lamp, protect lamp lowest; only the value 1 counts as on. The loop
  // names the malfunction lamp first.
  for (int lamp = 3; lamp >= 0; --lamp)
    if ((p[0] >> (2 * lamp) & 3) == 1)
      text += std::string(text.empty() ? "" : ", ") + Lamps[lamp] + " on";
  if (text.empty())
    text = "lamps off";
  std::string codes;
  // Codes are four-byte groups from byte 2; byte 1 is not read, and a trailing partial group is
  // ignored.
  for (size_t at = 2; at + 4 <= p.size(); at += 4) {
    // The SPN's top three bits follow the FMI's byte (conversion method 0).
    const uint32_t spn = p[at] | p[at + 1] << 8u | (p[at + 2] >> 5u) << 16u;
    // Bit 7 of the count byte is dropped.
    const unsigned fmi = p[at + 2] & 0x1F, count = p[at + 3] & 0x7F;
    if (spn == 0 && fmi == 0)
      continue; // the place of no code
    codes += "; SPN " + std::to_string(spn) + " FMI " + std::to_string(fmi) + " seen " + std::to_string(count);
  }
  return text + (codes.empty() ? "; no trouble codes" : codes);
}

} // namespace

std::string J1939GroupName(uint32_t pgn) {
  static const std::map<uint32_t, const char *> Names = {
      {50944, "ETP.DT"}, {51200, "ETP.CM"}, {59392, "ACKM"},  {59904, "RQST"},  {60160, "TP.DT"}, {60416, "TP.CM"}, {60928, "AC"},
      {61442, "ETC1"},  {61443, "EEC2"},  {61444, "EEC1"},  {61445, "ETC2"},  {65132, "TCO1"},
      {65226, "DM1"},   {65227, "DM2"},   {65228, "DM3"},   {65242, "SOFT"},  {65248, "VD"},
      {65253, "HOURS"}, {65259, "CI"},    {65260, "VI"},    {65262, "ET1"},   {65263, "EFL/P1"},
      {65265, "CCVS1"}, {65266, "LFE1"},  {65269, "AMB"},   {65270, "IC1"},   {65271, "VEP1"},
      {65276, "DD"},
  };
  // An unlisted PGN gives an empty string.
  const auto it = Names.find(pgn);
  return it == Names.end() ? std::string() : it->second;
}

std::vector<TFrame> J1939BroadcastSegment(uint8_t priority, uint32_t pgn, uint8_t source,
                                               const std::vector<uint8_t> &payload) {
  std::vector<TFrame> frames;
  // Fewer than 9 bytes fit one frame; more than 1785 exceed the 255 packets of TP.
  if (payload.size() < 9 || payload.size() > MaxTransportBytes)
    return frames;
  const uint32_t head = uint32_t{priority & 7u} << 26 | uint32_t{J1939Global} << 8 | source;
  auto frame = [&](uint32_t group) {
    TFrame m{};
    m.Flags = frameflag::Extended;
    m.ID = head | group << 8;
    m.DLC = 8;
    // All bytes start as FF, so the reserved control byte and the unused end of the last packet
    // stay FF.
    std::fill(m.Data, m.Data + MaxDataLength, 0xFF);
    return m;
  };
  // Packets round up: 20 bytes need (20 + 6) / 7 = 3; 1785 bytes need 255, which still fits a
  // byte.
  const auto packets = static_cast<uint8_t>((payload.size() + 6) / 7);
  TFrame announce = frame(PgnTransportControl);
  // BAM layout: control 0x20, size little-endian in two bytes, packet count, FF, then the PGN in
  // three bytes with only two bits in the last.
  const uint8_t control[8] = {Broadcast,
                              static_cast<uint8_t>(payload.size()),
                              static_cast<uint8_t>(payload.size() >> 8),
                              packets,
                              0xFF,
                              static_cast<uint8_t>(pgn),
                              static_cast<uint8_t>(pgn >> 8),
                              static_cast<uint8_t>(pgn >> 16 & 0x03)};
  std::copy(std::begin(control), std::end(control), announce.Data);
  frames.push_back(announce);
  for (size_t p = 0; p < packets; ++p) {
    TFrame dt = frame(PgnTransportData);
    // Sequence numbers run from 1; for 20 bytes the packets carry 7, 7 and 6 bytes.
    dt.Data[0] = static_cast<uint8_t>(p + 1);
    const size_t at = p * 7, n = std::min<size_t>(7, payload.size() - at);
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(at), n, dt.Data + 1);
    frames.push_back(dt);
  }
  return frames;
}

std::string DescribeJ1939(const TJ1939Message &m) {
  return m.State == TJ1939Message::TState::Complete ? DescribeJ1939(m.Pgn, m.Source, m.Payload) : std::string();
}

std::string DescribeJ1939(uint32_t pgn, uint8_t source, const std::vector<uint8_t> &p) {
  // Each case checks the payload is long enough for every byte it reads, and returns empty if not.
  switch (pgn) {
  case PgnAddressClaimed:
    if (p.size() < 8)
      return std::string();
    return (source == J1939Null ? "cannot claim an address: " : "address claimed: ") + NameText(p, 0);
  case PgnRequest:
    return p.size() < 3 ? std::string() : "request for " + GroupText(Le(p, 0, 3) & 0x3FFFF);
  case PgnAcknowledgement: {
    static const char *const Kinds[] = {"positive acknowledgement", "negative acknowledgement", "access denied",
                                        "cannot respond"};
    if (p.size() < 8)
      return std::string();
    // Control bytes 0-3 are named; any other is given by number.
    const std::string kind = p[0] < 4 ? Kinds[p[0]] : "acknowledgement " + std::to_string(p[0]);
    return kind + " of " + GroupText(Le(p, 5, 3) & 0x3FFFF);
  }
  case PgnActiveCodes:
  case PgnPreviousCodes:
    return p.size() < 2 ? std::string() : TroubleCodes(p);
  case PgnCommandedAddress: {
    if (p.size() < 9)
      return std::string();
    char text[40];
    // The NAME takes bytes 0-7; the commanded address is byte 8.
    std::snprintf(text, sizeof text, "address %02X commanded to ", p[8]);
    return text + NameText(p, 0);
  }
  default:
    return std::string();
  }
}

// Moves the open session's message to out as Broken and forgets the session; without a session for
// key it does nothing.
void TJ1939Monitor::Break(TKey key, const std::string &problem, std::vector<TJ1939Message> &out) {
  const auto it = FOpen.find(key);
  if (it == FOpen.end())
    return;
  it->second.Message.State = TJ1939Message::TState::Broken;
  it->second.Message.Problem = problem;
  out.push_back(std::move(it->second.Message));
  FOpen.erase(it);
}

void TJ1939Monitor::Expire(int64_t nowUs, std::vector<TJ1939Message> &out) {
  // Keys are gathered first because Break erases from FOpen, which would break the iteration.
  std::vector<TKey> late;
  for (const auto &[key, s] : FOpen) {
    const bool broadcast = s.Message.Transport == TJ1939Message::TTransport::Broadcast;
    // Gaps count from the session's last frame: a broadcast whose last packet came at 0 is broken
    // by a frame at 800000 us, while a connection would still be open.
    if (nowUs - s.LastUs > (broadcast ? PacketTimeoutUs : ConnectionTimeoutUs))
      late.push_back(key);
  }
  for (TKey key : late) {
    const TJ1939Message &m = FOpen[key].Message;
    // The text is built before Break moves the message out, so m still holds its bytes.
    Break(key,
          "timed out after " + std::to_string(m.Payload.size()) + " of " + std::to_string(m.Length) + " bytes", out);
  }
}

void TJ1939Monitor::Announce(const TJ1939Id &id, const TFrame &msg, TDirection direction, int64_t timeUs,
                             std::vector<TJ1939Message> &out) {
  const uint8_t *d = msg.Data;
  const bool extended = d[0] == ExtendedRequestToSend;
  const bool broadcast = d[0] == Broadcast;
  // A broadcast is keyed under the global destination, so the data packets sent to it find the
  // session. An announcement on a key already open breaks the session before it.
  const TKey key = SessionKey(FChannel, extended, id.Source, broadcast ? J1939Global : id.Destination);
  Break(key, "cut short by a new announcement", out);
  TSession s;
  TJ1939Message &m = s.Message;
  m.Transport = broadcast  ? TJ1939Message::TTransport::Broadcast
                : extended ? TJ1939Message::TTransport::Extended
                           : TJ1939Message::TTransport::Connection;
  m.Priority = id.Priority;
  m.Pgn = GroupOf(d);
  m.Source = id.Source;
  m.Channel = FChannel;
  m.Destination = broadcast ? J1939Global : id.Destination;
  m.Direction = direction;
  m.StartUs = m.EndUs = timeUs;
  s.LastUs = timeUs;
  bool sound;
  if (extended) {
    // ETP gives a four-byte size and no packet count, so the count is derived.
    m.Length = d[1] | d[2] << 8u | d[3] << 16u | uint32_t{d[4]} << 24u;
    s.Packets = (m.Length + 6) / 7;
    sound = m.Length >= 9 && m.Length <= MaxExtendedBytes;
  } else {
    m.Length = d[1] | d[2] << 8u;
    s.Packets = d[3];
    // TP also requires the declared packet count to match the size: 20 bytes in 3 packets opens a
    // session; in 4 it is broken.
    sound = m.Length >= 9 && m.Length <= MaxTransportBytes && s.Packets == (m.Length + 6) / 7;
  }
  // An unsound announcement is reported at once and opens no session, so its data packets are
  // ignored.
  if (!sound) {
    m.State = TJ1939Message::TState::Broken;
    m.Problem = "announces " + std::to_string(m.Length) + " bytes";
    if (!extended)
      m.Problem += " in " + std::to_string(s.Packets) + " packets";
    out.push_back(std::move(m));
    return;
  }
  FOpen.emplace(key, std::move(s));
}

void TJ1939Monitor::Control(const TJ1939Id &id, const TFrame &msg, TDirection direction, int64_t timeUs,
                            std::vector<TJ1939Message> &out) {
  if (PayloadLength(msg) < 8)
    return;
  const uint8_t *d = msg.Data;
  const bool extended = id.Pgn == PgnExtendedControl;
  // Each control byte is taken only on its own protocol's PGN: TP codes on TP.CM, ETP codes on
  // ETP.CM.
  switch (d[0]) {
  case RequestToSend:
  case Broadcast:
    if (!extended)
      Announce(id, msg, direction, timeUs, out);
    return;
  case ExtendedRequestToSend:
    if (extended)
      Announce(id, msg, direction, timeUs, out);
    return;
  case ClearToSend:
  case ExtendedClearToSend: {
    if (extended != (d[0] == ExtendedClearToSend))
      return;
    // From the receiver: the session is the other way round.
    const auto it = FOpen.find(SessionKey(FChannel, extended, id.Destination, id.Source));
    if (it == FOpen.end())
      return;
    it->second.LastUs = timeUs;
    // A CTS may ask for packets again from an earlier one; the extended
    // protocol says where its packets count from in the sender's offset.
    if (!extended && d[1] > 0 && d[2] >= 1)
      it->second.NextSequence = d[2];
    return;
  }
  case DataPacketOffset: {
    // A data packet offset comes from the sender, so source and destination are not swapped. Its
    // bytes 2-4 give the packets before the window, and the sequence restarts at 1: offset 255
    // with sequence 1 is packet 256, starting at byte 1785.
    const auto it = FOpen.find(SessionKey(FChannel, true, id.Source, id.Destination));
    if (!extended || it == FOpen.end())
      return;
    it->second.LastUs = timeUs;
    it->second.Offset = d[2] | d[3] << 8u | d[4] << 16u;
    it->second.NextSequence = 1;
    return;
  }
  case Abort: {
    const std::string why = "aborted (reason " + std::to_string(d[1]) + ")";
    // Either end may abort, so a session in either direction is broken.
    Break(SessionKey(FChannel, extended, id.Source, id.Destination), why, out);
    Break(SessionKey(FChannel, extended, id.Destination, id.Source), why, out);
    return;
  }
  default:
    return; // the end of message acknowledgements, and reserved controls
  }
}

void TJ1939Monitor::Data(const TJ1939Id &id, const TFrame &msg, int64_t timeUs, std::vector<TJ1939Message> &out) {
  // Keyed as the data frame's sender to its destination, the same way Announce keyed the session.
  const TKey key = SessionKey(FChannel, id.Pgn == PgnExtendedData, id.Source, id.Destination);
  const auto it = FOpen.find(key);
  // A packet needs its sequence byte and at least one data byte.
  if (it == FOpen.end() || PayloadLength(msg) < 2)
    return;
  TSession &s = it->second;
  TJ1939Message &m = s.Message;
  const uint8_t sequence = msg.Data[0];
  // Packets are numbered from 1 over the whole message.
  const uint64_t packet = uint64_t{s.Offset} + sequence;
  const uint64_t start = (packet - 1) * 7;
  // A wrong or zero sequence, or a packet starting past the bytes held, breaks the session. With
  // offset 0, packet 5 where 4 is due gives "packet 5 where 4 was due".
  if (sequence != s.NextSequence || sequence == 0 || start > m.Payload.size()) {
    const uint64_t due = sequence != s.NextSequence ? uint64_t{s.Offset} + s.NextSequence : m.Payload.size() / 7 + 1;
    Break(key, "packet " + std::to_string(packet) + " where " + std::to_string(due) + " was due", out);
    return;
  }
  // Packets asked for again replace what came before.
  m.Payload.resize(static_cast<size_t>(start));
  // Clips to the announced length so the FF padding is not kept: with 14 of 20 bytes held, a full
  // packet adds 6.
  const size_t take = std::min<size_t>(m.Length - m.Payload.size(), static_cast<size_t>(PayloadLength(msg) - 1));
  m.Payload.insert(m.Payload.end(), msg.Data + 1, msg.Data + 1 + take);
  ++s.NextSequence;
  s.LastUs = m.EndUs = timeUs;
  // A finished message leaves with its default state, Complete.
  if (m.Payload.size() >= m.Length) {
    out.push_back(std::move(m));
    FOpen.erase(it);
  }
}

void TJ1939Monitor::Take(const TFrame &msg, TDirection direction, int64_t timeUs,
                         std::vector<TJ1939Message> &out) {
  // Sessions are expired against this frame's time before the frame can extend them.
  Expire(timeUs, out);
  if (!IsExtended(msg) || IsRemote(msg) || IsErrorFrame(msg))
    return;
  // FChannel must be set before any session key is built from it.
  FChannel = msg.Channel;
  const TJ1939Id id = SplitJ1939Id(MaskedId(msg));
  if (id.Pgn == PgnTransportControl || id.Pgn == PgnExtendedControl)
    return Control(id, msg, direction, timeUs, out);
  if (id.Pgn == PgnTransportData || id.Pgn == PgnExtendedData)
    return Data(id, msg, timeUs, out);
  // Any other PGN is reported at once as a message of one frame.
  TJ1939Message m;
  m.Priority = id.Priority;
  m.Pgn = id.Pgn;
  m.Source = id.Source;
  m.Channel = FChannel;
  m.Destination = id.Destination;
  m.Direction = direction;
  m.StartUs = m.EndUs = timeUs;
  m.Length = static_cast<uint32_t>(PayloadLength(msg));
  m.Payload.assign(msg.Data, msg.Data + PayloadLength(msg));
  out.push_back(std::move(m));
}

void TJ1939Monitor::Finish(std::vector<TJ1939Message> &out) {
  // Always breaks the first session, since Break erases it, until none is left open.
  while (!FOpen.empty()) {
    const TJ1939Message &m = FOpen.begin()->second.Message;
    Break(FOpen.begin()->first,
          "the frames end after " + std::to_string(m.Payload.size()) + " of " + std::to_string(m.Length) + " bytes",
          out);
  }
}
