// SPDX-License-Identifier: GPL-3.0-or-later
#include "ecu_model.h"

#include "frame/Frame.h"
#include "protocol/J1939.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>

namespace {

constexpr uint32_t FunctionalId = 0x7DF;
constexpr int64_t ReactionUs = 5000;       // well within P2's 50 ms
constexpr int64_t RoutineUs = 2000000;     // a routine that takes long: pending first
constexpr int64_t BroadcastEveryUs = 1000000;
constexpr int64_t PacketGapUs = 50000;     // between a BAM's packets
constexpr uint8_t J1939Node = 0x00;        // the engine's address
constexpr uint32_t PgnRequest = 0xEA00, PgnAddressClaimed = 0xEE00;

std::vector<uint8_t> Negative(uint8_t sid, uint8_t code) { return {0x7F, sid, code}; }

TIsoTpLinkConfig EngineLink() {
  TIsoTpLinkConfig c;
  c.TxId = 0x7E8;
  c.RxId = 0x7E0;
  c.Padding = 0xAA;
  return c;
}

// A value that moves slowly with time, between lo and hi.
double Wave(int64_t nowUs, double lo, double hi, double periodS) {
  return lo + (hi - lo) * (0.5 + 0.5 * std::sin(static_cast<double>(nowUs) / 1e6 * 2 * std::numbers::pi / periodS));
}

} // namespace

SimEcu::SimEcu() : FLink(EngineLink()) {
  // P0123-00 failed and confirmed, U0456-11 confirmed, P0300-00 pending.
  FDtcs = {{{0x01, 0x23, 0x00}, 0x09}, {{0xC4, 0x56, 0x11}, 0x08}, {{0x03, 0x00, 0x00}, 0x04}};
}

void SimEcu::Enqueue(int64_t dueUs, std::vector<uint8_t> answer) {
  const auto at = std::upper_bound(FAnswers.begin(), FAnswers.end(), dueUs,
                                   [](int64_t due, const auto &queued) { return due < queued.first; });
  FAnswers.emplace(at, dueUs, std::move(answer));
}

void SimEcu::Hear(const TFrame &frame, int64_t nowUs) {
  if (IsExtended(frame)) {
    const TJ1939Id id = SplitJ1939Id(MaskedId(frame));
    const bool forUs = id.Destination == J1939Node || id.Destination == J1939Global;
    if (id.Pgn == PgnRequest && forUs && PayloadLength(frame) >= 3 &&
        (frame.Data[0] | frame.Data[1] << 8 | frame.Data[2] << 16) == PgnAddressClaimed)
      ClaimAddress(nowUs + ReactionUs);
  }
  if (!IsExtended(frame) && MaskedId(frame) == FunctionalId) {
    // Functional requests come as single frames.
    const TIsoTpFrame f = ParseIsoTpFrame(frame.Data, PayloadLength(frame), false);
    if (f.Kind == TIsoTpKind::Single) {
      const std::vector<uint8_t> request(frame.Data + f.DataOffset, frame.Data + f.DataOffset + f.DataLength);
      std::vector<uint8_t> answer = Answer(request, true, nowUs);
      if (!answer.empty())
        Enqueue(nowUs + ReactionUs, std::move(answer));
    }
    return;
  }
  FLink.Take(frame, nowUs);
}

std::vector<uint8_t> SimEcu::Obd(const std::vector<uint8_t> &request, int64_t nowUs) {
  const uint8_t mode = request[0];
  std::vector<uint8_t> answer{static_cast<uint8_t>(mode + 0x40)};
  switch (mode) {
  case 0x01:
    for (size_t i = 1; i < request.size(); ++i) {
      const uint8_t pid = request[i];
      answer.push_back(pid);
      switch (pid) {
      case 0x00: // 05 0C 0D 0F 11, and the next bitmap, supported
        answer.insert(answer.end(), {0x08, 0x1A, 0x80, 0x01});
        break;
      case 0x20: // 2F 33 supported, and no bitmap after
        answer.insert(answer.end(), {0x00, 0x02, 0x20, 0x00});
        break;
      case 0x2F:
        answer.push_back(static_cast<uint8_t>(Wave(nowUs, 20, 90, 600) * 255 / 100));
        break;
      case 0x33:
        answer.push_back(101);
        break;
      case 0x05:
        answer.push_back(static_cast<uint8_t>(Wave(nowUs, 85, 95, 60) + 40));
        break;
      case 0x0C: {
        const auto raw = static_cast<unsigned>(Wave(nowUs, 800, 3000, 10) * 4);
        answer.insert(answer.end(), {static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw)});
        break;
      }
      case 0x0D:
        answer.push_back(static_cast<uint8_t>(Wave(nowUs, 0, 120, 20)));
        break;
      case 0x0F:
        answer.push_back(25 + 40);
        break;
      case 0x11:
        answer.push_back(static_cast<uint8_t>(Wave(nowUs, 10, 80, 7) * 255 / 100));
        break;
      default:
        answer.pop_back(); // a PID not supported is left out of the answer
        break;
      }
    }
    return answer.size() > 1 ? answer : std::vector<uint8_t>{};
  case 0x03:
  case 0x07: {
    // Confirmed codes, or pending ones.
    const uint8_t wanted = mode == 0x03 ? 0x08 : 0x04;
    answer.push_back(0);
    for (const TDtc &d : FDtcs)
      if (d.Status & wanted) {
        answer.insert(answer.end(), {d.Bytes[0], d.Bytes[1]});
        ++answer[1];
      }
    return answer;
  }
  case 0x04:
    FDtcs.clear();
    return answer;
  case 0x09:
    if (request.size() < 2)
      return {};
    if (request[1] == 0x00)
      return {0x49, 0x00, 0x40, 0x00, 0x00, 0x00}; // 02 supported
    if (request[1] == 0x02) {
      answer.insert(answer.end(), {0x02, 0x01});
      answer.insert(answer.end(), Vin, Vin + std::strlen(Vin));
      return answer;
    }
    return {};
  default:
    return {};
  }
}

std::vector<uint8_t> SimEcu::Answer(const std::vector<uint8_t> &request, bool functional, int64_t nowUs) {
  if (request.empty())
    return {};
  FLastRequestUs = nowUs;
  const uint8_t sid = request[0];
  if (sid >= 0x01 && sid <= 0x0A)
    return Obd(request, nowUs);
  const bool suppress = request.size() >= 2 && (request[1] & 0x80) != 0;
  const uint8_t sub = request.size() >= 2 ? request[1] & 0x7F : 0;
  switch (sid) {
  case 0x10:
    if (request.size() != 2)
      return Negative(sid, 0x13);
    if (sub < 1 || sub > 3)
      return Negative(sid, 0x12);
    FSession = sub;
    if (suppress)
      return {};
    return {0x50, sub, 0x00, 0x32, 0x01, 0xF4};
  case 0x11:
    if (sub != 1 && sub != 3)
      return Negative(sid, 0x12);
    FSession = 1;
    return suppress ? std::vector<uint8_t>{} : std::vector<uint8_t>{0x51, sub};
  case 0x3E:
    return suppress ? std::vector<uint8_t>{} : std::vector<uint8_t>{0x7E, 0x00};
  case 0x22: {
    if (request.size() < 3 || request.size() % 2 == 0)
      return Negative(sid, 0x13);
    std::vector<uint8_t> answer{0x62};
    for (size_t i = 1; i + 1 < request.size(); i += 2) {
      const unsigned did = request[i] << 8 | request[i + 1];
      std::string value;
      if (did == 0xF190)
        value = Vin;
      else if (did == 0xF187)
        value = "MV-4711-00";
      else if (did == 0xF18C)
        value = "SIM000417";
      else if (did == 0xF186)
        value = std::string(1, static_cast<char>(FSession));
      else
        return Negative(sid, 0x31);
      answer.insert(answer.end(), {request[i], request[i + 1]});
      answer.insert(answer.end(), value.begin(), value.end());
    }
    return answer;
  }
  case 0x19: {
    if (request.size() < 3 || (sub != 0x01 && sub != 0x02))
      return request.size() < 2 ? Negative(sid, 0x13) : Negative(sid, 0x12);
    const uint8_t mask = request[2];
    std::vector<uint8_t> answer{0x59, sub, 0xFF};
    unsigned count = 0;
    for (const TDtc &d : FDtcs)
      if (d.Status & mask) {
        ++count;
        if (sub == 0x02)
          answer.insert(answer.end(), {d.Bytes[0], d.Bytes[1], d.Bytes[2], d.Status});
      }
    if (sub == 0x01)
      answer.insert(answer.end(), {0x01, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
    return answer;
  }
  case 0x14:
    if (request.size() != 4)
      return Negative(sid, 0x13);
    FDtcs.clear();
    return {0x54};
  case 0x2E:
    return FSession == 3 ? Negative(sid, 0x31) : Negative(sid, 0x7F);
  case 0x31:
    if (request.size() < 4)
      return Negative(sid, 0x13);
    if (request[2] != 0xFF || request[3] != 0x00)
      return Negative(sid, 0x31);
    // Takes a while: "response pending" now, the answer later.
    Enqueue(nowUs + RoutineUs, {0x71, request[1], 0xFF, 0x00, 0x00});
    return Negative(sid, 0x78);
  default:
    return functional ? std::vector<uint8_t>{} : Negative(sid, 0x11);
  }
}

void SimEcu::Schedule(int64_t dueUs, TFrame frame) {
  const auto at = std::upper_bound(FJ1939.begin(), FJ1939.end(), dueUs,
                                   [](int64_t due, const auto &queued) { return due < queued.first; });
  FJ1939.emplace(at, dueUs, frame);
}

void SimEcu::ClaimAddress(int64_t nowUs) {
  // Identity 42, an engine (function 0), not self-configurable.
  TFrame claim;
  claim.Flags = frameflag::Extended;
  claim.ID = 6u << 26 | PgnAddressClaimed << 8 | uint32_t{J1939Global} << 8 | J1939Node;
  claim.DLC = 8;
  const uint8_t name[8] = {0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::memcpy(claim.Data, name, sizeof name);
  Schedule(nowUs, claim);
}

void SimEcu::Broadcast(int64_t nowUs) {
  // DM1: lamps, then SPN 110 FMI 0 and SPN 190 FMI 2, each seen once.
  const std::vector<uint8_t> dm1{0x04, 0xFF, 0x6E, 0x00, 0x00, 0x01, 0xBE, 0x00, 0x02, 0x01};
  int64_t at = nowUs;
  for (const TFrame &m : J1939BroadcastSegment(7, 65226, J1939Node, dm1)) {
    Schedule(at, m);
    at += PacketGapUs;
  }
}

void SimEcu::Tick(int64_t nowUs, const std::function<void(const TFrame &)> &put) {
  if (FSession != 1 && nowUs - FLastRequestUs > SessionTimeoutUs)
    FSession = 1;
  if (!FClaimed) {
    FClaimed = true;
    ClaimAddress(nowUs);
  }
  if (FNextBroadcastUs == 0 || nowUs - FNextBroadcastUs > 10 * BroadcastEveryUs)
    FNextBroadcastUs = nowUs; // from the first tick, and after a long pause
  while (FNextBroadcastUs <= nowUs) {
    Broadcast(FNextBroadcastUs);
    FNextBroadcastUs += BroadcastEveryUs;
  }
  while (!FJ1939.empty() && FJ1939.front().first <= nowUs) {
    put(FJ1939.front().second);
    FJ1939.pop_front();
  }
  std::vector<TFrame> frames;
  std::vector<TIsoTpLink::TEvent> events;
  FLink.Poll(nowUs, frames, events);
  for (const TIsoTpLink::TEvent &e : events)
    if (e.Kind == TIsoTpLink::TEventKind::Received) {
      std::vector<uint8_t> answer = Answer(e.Payload, false, nowUs);
      if (!answer.empty())
        Enqueue(nowUs + ReactionUs, std::move(answer));
    }
  // One answer at a time, in the order asked; the next once it has gone.
  if (!FAnswers.empty() && FAnswers.front().first <= nowUs && !FLink.Sending()) {
    FLink.Send(FAnswers.front().second, nowUs);
    FAnswers.pop_front();
    FLink.Poll(nowUs, frames, events);
  }
  for (const TFrame &m : frames)
    put(m);
}
