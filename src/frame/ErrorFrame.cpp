// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorFrame.h"

#include <cstdio>
#include <vector>

namespace {
// One entry of a detail table: a bit of a detail byte and the words said when that bit is set.
struct TName {
  uint32_t Bit;
  const char *Text;
};

// Each list of bits said in the order a reader looks for them.
std::string Names(uint32_t bits, std::initializer_list<TName> names) {
  // Joins the set bits' words with ", " in the table's order, so bits 0x05 in the controller table
  // give "receive buffer overflow, receive warning level"; bits the table lacks are ignored, and
  // no match gives an empty string.
  std::string text;
  for (const TName &n : names)
    if (bits & n.Bit)
      text += (text.empty() ? "" : ", ") + std::string(n.Text);
  return text;
}

// Gives nullptr for any code not listed, including a 0 from a detail the report left out, and the
// caller then omits the position.
const char *Location(uint8_t code) {
  switch (code) {
  case 0x03:
    return "start of frame";
  case 0x02:
    return "identifier bits 28-21";
  case 0x06:
    return "identifier bits 20-18";
  case 0x04:
    return "substitute remote request bit";
  case 0x05:
    return "identifier extension bit";
  case 0x07:
    return "identifier bits 17-13";
  case 0x0F:
    return "identifier bits 12-5";
  case 0x0E:
    return "identifier bits 4-0";
  case 0x0C:
    return "remote request bit";
  case 0x0D:
    return "reserved bit 1";
  case 0x09:
    return "reserved bit 0";
  case 0x0B:
    return "length code";
  case 0x0A:
    return "data section";
  case 0x08:
    return "CRC sequence";
  case 0x18:
    return "CRC delimiter";
  case 0x19:
    return "acknowledge slot";
  case 0x1B:
    return "acknowledge delimiter";
  case 0x1A:
    return "end of frame";
  case 0x12:
    return "intermission";
  default:
    return nullptr;
  }
}

// Takes one nibble, kept in place: CAN-high codes sit in the low nibble and CAN-low codes in the
// high one, so the caller masks d[4] once with each.
const char *Wire(uint8_t code) {
  switch (code) {
  case 0x04:
    return "CAN-high not connected";
  case 0x05:
    return "CAN-high shorted to battery";
  case 0x06:
    return "CAN-high shorted to supply";
  case 0x07:
    return "CAN-high shorted to ground";
  case 0x40:
    return "CAN-low not connected";
  case 0x50:
    return "CAN-low shorted to battery";
  case 0x60:
    return "CAN-low shorted to supply";
  case 0x70:
    return "CAN-low shorted to ground";
  case 0x80:
    return "CAN-low shorted to CAN-high";
  default:
    return nullptr;
  }
}
} // namespace

// Without frameflag::ErrorClass, id is the 29-bit identifier of the frame the error hit, and 0
// means that frame is unknown.
std::string ErrorClassText(uint32_t id, uint8_t flags, const uint8_t *data, int length) {
  if (!(flags & frameflag::ErrorClass)) {
    char text[48];
    const uint32_t hit = id & ExtendedIdMask;
    if (hit == 0)
      return "error frame";
    // The buffer has room for the fixed words plus at most eight hex digits of a 29-bit
    // identifier.
    std::snprintf(text, sizeof text, "error in a frame of identifier %X", static_cast<unsigned>(hit));
    return text;
  }
  // Details the report leaves out read as 0, which each class says as
  // "unspecified".
  uint8_t d[MaxDataLength] = {};
  // Clamping keeps a negative or oversized length from reading past the caller's bytes or
  // overrunning d.
  std::copy(data, data + std::clamp(length, 0, MaxDataLength), d);
  std::vector<std::string> parts;
  auto add = [&](std::string text) { parts.push_back(std::move(text)); };
  // Each class bit adds its own phrase, in bit order, so 0x088 yields the protocol violation first
  // and then the bus error.
  if (id & 0x001)
    add("transmission timed out");
  if (id & 0x002)
    add(d[0] ? "arbitration lost at bit " + std::to_string(d[0]) : std::string("arbitration lost"));
  if (id & 0x004) {
    const std::string what = Names(d[1], {{0x01, "receive buffer overflow"},
                                          {0x02, "transmit buffer overflow"},
                                          {0x04, "receive warning level"},
                                          {0x08, "transmit warning level"},
                                          {0x10, "receive error passive"},
                                          {0x20, "transmit error passive"},
                                          {0x40, "back to error active"}});
    add("controller: " + (what.empty() ? std::string("unspecified") : what));
  }
  if (id & 0x008) {
    std::string what = Names(d[2], {{0x01, "bit"},
                                    {0x02, "frame format"},
                                    {0x04, "bit stuffing"},
                                    {0x08, "dominant bit not sent"},
                                    {0x10, "recessive bit not sent"},
                                    {0x20, "bus overload"},
                                    {0x40, "active error announcement"},
                                    {0x80, "while transmitting"}});
    std::string text = "protocol violation (" + (what.empty() ? std::string("unspecified") : what) + ")";
    if (const char *where = Location(d[3]))
      text += std::string(" in the ") + where;
    add(text);
  }
  if (id & 0x010) {
    // For example, d[4] = 0x47 gives "CAN-high shorted to ground, CAN-low not connected".
    const char *high = Wire(d[4] & 0x0F), *low = Wire(d[4] & 0xF0);
    std::string what = high ? high : "";
    if (low)
      what += (what.empty() ? "" : ", ") + std::string(low);
    add("transceiver: " + (what.empty() ? std::string("unspecified") : what));
  }
  if (id & 0x020)
    add("no acknowledge");
  if (id & 0x040)
    add("bus off");
  if (id & 0x080)
    add("bus error");
  if (id & 0x100)
    add("controller restarted");
  if (id & 0x200)
    add("error counters: transmit " + std::to_string(d[6]) + ", receive " + std::to_string(d[7]));
  // Reached when only bits above 0x200 are set, or when no class bit is set.
  if (parts.empty())
    return "error frame of no class";
  // Classes are joined with "; ", while the details within a class use ", ".
  std::string text = parts[0];
  for (size_t i = 1; i < parts.size(); ++i)
    text += "; " + parts[i];
  return text;
}
