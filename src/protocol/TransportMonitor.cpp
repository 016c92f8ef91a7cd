// SPDX-License-Identifier: GPL-3.0-or-later
// The protocols' monitors behind the one face, and the texts of a transfer.
#include "TransportMonitor.h"

#include "protocol/Diagnostics.h"
#include "protocol/J1939.h"

#include <cstdio>

namespace {

// Copies an ISO-TP monitor's message into the shared record, moving its payload and problem text
// out of m. Only the Broken state sets Broken; every other state counts as whole. The J1939 fields
// keep their zero defaults.
TTransfer FromIsoTp(TIsoTpMessage &&m) {
  TTransfer t;
  t.StartUs = m.StartUs;
  t.EndUs = m.EndUs;
  t.Id = m.Id;
  t.Length = m.Length;
  t.AddressExtension = static_cast<int16_t>(m.AddressExtension);
  t.Channel = m.Channel;
  t.Kind = TTransfer::TKind::IsoTp;
  t.Extended = m.Extended;
  t.Broken = m.State == TIsoTpMessage::TState::Broken;
  t.HasFlow = m.HasFlow;
  t.Direction = m.Direction;
  t.BlockSize = m.BlockSize;
  t.STmin = m.STmin;
  t.Payload = std::move(m.Payload);
  t.Problem = std::move(m.Problem);
  return t;
}

// The group number goes into Id, and Extended is always set. Broadcast, Connection and Extended
// transports map to their own kinds; any other transport value becomes J1939Frame.
// AddressExtension, HasFlow, BlockSize and STmin keep their defaults.
TTransfer FromJ1939(TJ1939Message &&m) {
  TTransfer t;
  t.StartUs = m.StartUs;
  t.EndUs = m.EndUs;
  t.Id = m.Pgn;
  t.Length = m.Length;
  t.Channel = m.Channel;
  t.Kind = m.Transport == TJ1939Message::TTransport::Broadcast    ? TTransfer::TKind::J1939Broadcast
           : m.Transport == TJ1939Message::TTransport::Connection ? TTransfer::TKind::J1939Connection
           : m.Transport == TJ1939Message::TTransport::Extended   ? TTransfer::TKind::J1939Extended
                                                                  : TTransfer::TKind::J1939Frame;
  t.Extended = true;
  t.Broken = m.State == TJ1939Message::TState::Broken;
  t.Direction = m.Direction;
  t.Priority = m.Priority;
  t.Source = m.Source;
  t.Destination = m.Destination;
  t.Payload = std::move(m.Payload);
  t.Problem = std::move(m.Problem);
  return t;
}

// A protocol's own monitor, its messages made transfers as they come.
template <typename TMonitor, typename TMessage, TTransfer (*Convert)(TMessage &&)>
class TMonitorOf : public TTransportMonitor {
public:
  // The wrapped monitor collects its messages into FFound. Each Take or Finish then converts them
  // and appends them to out, so out only ever receives transfers.
  explicit TMonitorOf(TMonitor monitor) : FMonitor(std::move(monitor)) {}
  void Take(const TFrame &frame, std::vector<TTransfer> &out) override {
    // Direction and time come from the frame itself, so callers set frame.TimeUs to whichever
    // clock the transfers should be timed by.
    FMonitor.Take(frame, frame.Direction, frame.TimeUs, FFound);
    Hand(out);
  }
  void Finish(std::vector<TTransfer> &out) override {
    FMonitor.Finish(FFound);
    Hand(out);
  }

private:
  // Converts in the order found, then empties FFound so each message is handed over once.
  void Hand(std::vector<TTransfer> &out) {
    for (TMessage &m : FFound)
      out.push_back(Convert(std::move(m)));
    FFound.clear();
  }
  TMonitor FMonitor;
  std::vector<TMessage> FFound;
};

// Only the low byte is printed, as two upper-case digits: 0x1F3 gives "F3".
std::string TwoHex(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

bool IsJ1939(const TTransfer &t) { return t.Kind != TTransfer::TKind::IsoTp; }

} // namespace

std::unique_ptr<TTransportMonitor> MakeIsoTpMonitor(TIsoTpOptions options) {
  return std::make_unique<TMonitorOf<TIsoTpMonitor, TIsoTpMessage, FromIsoTp>>(TIsoTpMonitor(std::move(options)));
}

std::unique_ptr<TTransportMonitor> MakeJ1939Monitor() {
  return std::make_unique<TMonitorOf<TJ1939Monitor, TJ1939Message, FromJ1939>>(TJ1939Monitor());
}

const char *TransferKindText(const TTransfer &t) {
  // Indexed by the enumerator's value, so this order must follow TKind's declaration order.
  static const char *const Kinds[] = {"ISO-TP", "J1939", "J1939 BAM", "J1939 CMDT", "J1939 ETP"};
  return Kinds[static_cast<int>(t.Kind)];
}

std::string TransferAddressText(const TTransfer &t) {
  if (IsJ1939(t))
    return TwoHex(t.Source) + " -> " + TwoHex(t.Destination);
  char id[16];
  // Standard identifiers take three digits and extended ones eight. For example, 0x7E8 gives
  // "7E8", and with address extension 1 the text becomes "7E8 AE 01".
  std::snprintf(id, sizeof id, t.Extended ? "%08X" : "%03X", t.Id);
  return t.AddressExtension >= 0 ? std::string(id) + " AE " + TwoHex(static_cast<unsigned>(t.AddressExtension)) : id;
}

std::string TransferMeaning(const TTransfer &t) {
  // A whole ISO-TP transfer is described by its payload alone. J1939 text starts with the group
  // number (Id 0xFECA gives "PGN 0FECA"), then its name when known.
  if (!IsJ1939(t))
    return t.Broken ? "broken: " + t.Problem : DescribeDiagnostic(t.Payload);
  char group[16];
  std::snprintf(group, sizeof group, "PGN %05X", t.Id);
  std::string meaning = group;
  const std::string name = J1939GroupName(t.Id);
  if (!name.empty())
    meaning += ' ' + name;
  if (t.Broken)
    return meaning + ", broken: " + t.Problem;
  const std::string said = TransferSays(t);
  return said.empty() ? meaning : meaning + ": " + said;
}

std::string TransferSays(const TTransfer &t) {
  if (!IsJ1939(t))
    return DescribeDiagnostic(t.Payload);
  // A broken J1939 transfer yields empty text, since its payload holds only what arrived.
  return t.Broken ? std::string() : DescribeJ1939(t.Id, t.Source, t.Payload);
}

// A whole transfer reports its announced length; a broken one reports how many payload bytes
// actually arrived.
uint32_t TransferBytes(const TTransfer &t) { return t.Broken ? static_cast<uint32_t>(t.Payload.size()) : t.Length; }

TTransferStart TransferStart(const TTransfer &t) {
  if (!IsJ1939(t))
    return {t.StartUs, t.Id, t.Extended};
  // PDU1 groups name their destination in the identifier, PDU2 groups are
  // the whole group; the transport protocols' announcements are PDU1.
  const bool single = t.Kind == TTransfer::TKind::J1939Frame;
  // Single frames use their own group. Transport kinds use the group of their announcement: 0xC800
  // for the extended transport, 0xEC00 otherwise.
  const uint32_t group = single ? t.Id : t.Kind == TTransfer::TKind::J1939Extended ? 0xC800u : 0xEC00u;
  // Bits 8 to 15 of the group are its PDU format byte. Below 240 the group addresses one node, so
  // the destination fills the identifier's destination byte; otherwise it is left zero.
  const bool toOne = (group >> 8 & 0xFF) < 240;
  const uint32_t destination = toOne ? t.Destination : 0;
  // Priority goes to bits 26 and up, the group to bits 8 to 25 with the destination ORed into its
  // low byte, and the source to bits 0 to 7. For example, priority 7, group 0xEC00, destination
  // 0x00 and source 0xF9 give 0x1CEC00F9.
  return {t.StartUs, uint32_t{t.Priority} << 26 | group << 8 | destination << 8 | t.Source, true};
}
