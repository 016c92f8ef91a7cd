// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticClient.h"

#include "protocol/Diagnostics.h"
#include "frame/Frame.h"

#include <algorithm>
#include <climits>

namespace {
// True for 7DF, or for a 29-bit identifier (above 7FF) whose bits 16 to 23 are DB. For example,
// 0x18DB33F1 >> 16 & 0xFF is 0xDB, so it counts, while 0x18DA10F1 gives 0xDA and does not.
bool IsFunctional(uint32_t id) { return id == 0x7DF || (id > 0x7FF && (id >> 16 & 0xFF) == 0xDB); }
// How long after its request an answer of another ECU to a functional
// request still counts as asked for.
constexpr int64_t AskedForUs = 10000000;
} // namespace

// Only keeps the three callbacks. No link exists until the first request configures one, so Take
// drops every frame before that.
TDiagnosticClient::TDiagnosticClient(TSend send, TRowSink rows, TStateSink state)
    : FSend(std::move(send)), FRows(std::move(rows)), FState(std::move(state)) {}

TDiagnosticClient::~TDiagnosticClient() = default;

// Only stores the identifiers. Configure rebuilds the link from them when the next request goes
// out.
void TDiagnosticClient::SetTarget(uint32_t requestId, uint32_t responseId, bool extended) {
  FRequestId = requestId;
  FResponseId = responseId;
  FExtended = extended;
}

// The link for the target: a functional request goes on its own identifier
// as a single frame, the flow control for a long answer on the answering
// ECU's physical identifier.
bool TDiagnosticClient::Configure(bool functional) {
  // Starts from the physical pairing: send on the request identifier and receive on the response
  // identifier.
  TIsoTpLinkConfig c;
  c.Extended = FExtended;
  c.RxId = FResponseId;
  c.TxId = FRequestId;
  // The flow control of a long answer goes to the answering ECU's physical request identifier. For
  // 11-bit ids, response 7E9 minus 8 gives 7E1. For 29-bit ids the top bits are kept and the two
  // low bytes swapped: 0x18DAF110 becomes 0x18DA0000 | 0x10 << 8 | 0xF1 = 0x18DA10F1.
  if (functional || IsFunctional(FRequestId)) {
    if (!FExtended && FResponseId >= 0x7E8 && FResponseId <= 0x7EF)
      c.TxId = FResponseId - 8;
    else if (FExtended)
      c.TxId = (FResponseId & 0x1FFF0000) | (FResponseId & 0xFF) << 8 | (FResponseId >> 8 & 0xFF);
  }
  // This overrides what was derived above, so for such a request the link listens on 7E8 and
  // answers on 7E0.
  if (functional && !FExtended && !IsFunctional(FRequestId)) {
    // The one-click OBD-II request of 11-bit ECUs.
    c.RxId = 0x7E8;
    c.TxId = 0x7E0;
  }
  // The link is replaced only when an identifier or the addressing changes, because replacing it
  // destroys any transfer it holds.
  if (!FLink || FLink->Config().TxId != c.TxId || FLink->Config().RxId != c.RxId ||
      FLink->Config().Extended != c.Extended)
    FLink = std::make_unique<TIsoTpLink>(c);
  return true;
}

// The request waits behind the queue. It goes out at once only if no answer is awaited; otherwise
// Answered or Poll's time-out moves the queue on through Next.
void TDiagnosticClient::Ask(std::vector<uint8_t> payload, int64_t nowUs, bool functional) {
  FQueue.push_back({std::move(payload), functional, false});
  if (!FWaiting)
    Next(nowUs);
}

// Both tables are indexed by PID number and are reset for a fresh read. PID 00 is marked asked so
// that FollowObd never queues it again. Its request is functional and follows the bitmap chain.
void TDiagnosticClient::ReadObdData(int64_t nowUs) {
  FObdSupported.assign(256, false);
  FObdAsked.assign(256, false);
  FObdAsked[0x00] = true;
  FQueue.push_back({{0x01, 0x00}, true, true});
  if (!FWaiting)
    Next(nowUs);
}

// The due time is set only when keep-alive is on and a non-default session is open; otherwise it
// is INT64_MAX, which Poll's check never reaches.
void TDiagnosticClient::SetKeepAlive(bool on, int64_t nowUs) {
  FKeepAlive = on;
  FKeepAliveDueUs = on && FKeepingAlive ? nowUs + KeepAliveUs : INT64_MAX;
}

// Sends queued requests until one expects an answer. A silent request is sent and the loop goes
// straight on to the next one.
void TDiagnosticClient::Next(int64_t nowUs) {
  while (!FQueue.empty() && !FWaiting) {
    const TRequest r = FQueue.front();
    FQueue.pop_front();
    // A request is functional by its own flag or because the target identifier itself is
    // functional.
    const bool functional = r.Functional || IsFunctional(FRequestId);
    Configure(r.Functional);
    std::vector<TFrame> frames;
    if (functional) {
      // Functional requests skip the link's flow-controlled sending and are segmented directly, so
      // they must fit one frame. A longer one is dropped with a message, and the rest of the queue
      // goes at the next Poll.
      if (r.Payload.size() > 7)
        return Say("A functional request fits a single frame: 7 bytes at most", true);
      // With the flag set on a physical target, the request goes on 7DF. A functional target sends
      // on its own identifier.
      const uint32_t id = r.Functional && !IsFunctional(FRequestId) ? 0x7DF : FRequestId;
      frames = IsoTpSegment(r.Payload, id, FLink->Config().Extended, -1, FLink->Config().Padding,
                            FLink->Config().Framing);
    } else {
      // Physical requests go through the link, which yields the first or only frame here. Any
      // remaining frames come out of later Poll calls.
      FLink->Send(r.Payload, nowUs);
      std::vector<TIsoTpLink::TEvent> events;
      FLink->Poll(nowUs, frames, events);
    }
    // A failed send means there is no bus. The whole queue is dropped so that nothing goes out
    // later from a stale queue.
    if (!FSend(frames)) {
      FQueue.clear();
      return Say("Not connected: the diagnostics need the bus of a connected adapter", true);
    }
    Row(nowUs, TRowKind::Request, r.Payload, DescribeDiagnostic(r.Payload), false, true);
    // Removes the entry of the same service and any entry older than AskedForUs, then records this
    // one. FAsked thus holds at most one time per service, the latest: asking 22 twice keeps only
    // the second time.
    FAsked.erase(std::remove_if(FAsked.begin(), FAsked.end(),
                                [&](const auto &a) { return a.first == r.Payload[0] || nowUs - a.second > AskedForUs; }),
                 FAsked.end());
    FAsked.emplace_back(r.Payload[0], nowUs);
    // Set for each request, so a plain request after the OBD chain keeps FollowObd from following
    // its answer.
    FFollowing = r.Following;
    // A request that asks for no answer: the top bit of a sub-function.
    static const std::vector<uint8_t> WithSubFunction = {0x10, 0x11, 0x19, 0x27, 0x28, 0x31, 0x3E, 0x85, 0x86, 0x87};
    // For example, 10 83 is silent, while 22 F1 90 is not, even though F1 has the top bit set,
    // because 22 is not in the list.
    const bool silent = r.Payload.size() >= 2 && (r.Payload[1] & 0x80) &&
                        std::find(WithSubFunction.begin(), WithSubFunction.end(), r.Payload[0]) != WithSubFunction.end();
    if (silent)
      continue;
    // Answered compares the answer's service with FWaitingFor to decide whether the wait ends.
    FWaiting = true;
    FWaitingFor = r.Payload[0];
    FWaitUs = AnswerTimeoutUs;
    FDeadlineUs = nowUs + FWaitUs;
    Say("waiting for the answer...", false);
  }
}

// Each frame is handed to the link, and Poll at once sends what the link produced and handles any
// completed message.
void TDiagnosticClient::Take(const TFrame &frame, int64_t nowUs) {
  if (!FLink)
    return;
  FLink->Take(frame, nowUs);
  Poll(nowUs);
}

// The order is: link output (frames to send, received and failed messages), then the answer
// time-out, then tester present, then the next queued request.
void TDiagnosticClient::Poll(int64_t nowUs) {
  if (FLink) {
    std::vector<TFrame> frames;
    std::vector<TIsoTpLink::TEvent> events;
    FLink->Poll(nowUs, frames, events);
    if (!frames.empty())
      FSend(frames);
    for (const TIsoTpLink::TEvent &e : events) {
      if (e.Kind == TIsoTpLink::TEventKind::Received)
        Answered(e.Payload, nowUs);
      else if (e.Kind == TIsoTpLink::TEventKind::Failed)
        Row(nowUs, TRowKind::Failed, e.Payload, e.Problem, true, true);
    }
  }
  // The time-out needs time strictly past the deadline, which is why NextDueUs gives the deadline
  // plus 1. The queue is cleared so that a chain of requests stops when an ECU is silent. For
  // example, FWaitUs of 1000000 reads "no answer within 1000 ms".
  if (FWaiting && nowUs > FDeadlineUs) {
    FWaiting = false;
    Row(nowUs, TRowKind::NoAnswer, {}, "no answer within " + std::to_string(FWaitUs / 1000) + " ms", true, true);
    Say("The ECU did not answer", true);
    FQueue.clear();
  }
  // Rescheduled whether or not the frame is sent, so a busy moment puts tester present off by a
  // full period.
  if (nowUs >= FKeepAliveDueUs) {
    FKeepAliveDueUs = nowUs + KeepAliveUs;
    // Asks for no answer; left out while another request is under way.
    if (!FWaiting && FLink && !FLink->Sending() &&
        FSend(IsoTpSegment({0x3E, 0x80}, FRequestId, FLink->Config().Extended, -1, FLink->Config().Padding,
                           FLink->Config().Framing)))
      Say("session kept alive by tester present", false);
  }
  if (!FWaiting)
    Next(nowUs);
}

// The earliest of the keep-alive time, the link's own timers and the answer deadline.
int64_t TDiagnosticClient::NextDueUs() const {
  int64_t due = FKeepAliveDueUs;
  if (FLink)
    due = std::min(due, FLink->NextDueUs());
  if (FWaiting)
    due = std::min(due, FDeadlineUs + 1);
  return due;
}

void TDiagnosticClient::FollowObd(const std::vector<uint8_t> &payload, int64_t nowUs) {
  // 41, the bitmap's parameter, then 32 bits: the next 32 parameters.
  if (!FFollowing || payload.size() < 6 || payload[0] != 0x41 || payload[1] % 0x20 != 0)
    return;
  // Bit 0 is the top bit of the first bitmap byte and stands for base+1: with base 00 and first
  // byte 80, PID 01 is marked. The limit of 256 drops the last bit of bitmap E0, which would be
  // 0x100.
  const unsigned base = payload[1];
  for (unsigned bit = 0; bit < 32 && base + 1 + bit < 256; ++bit)
    if (payload[2 + bit / 8] >> (7 - bit % 8) & 1)
      FObdSupported[base + 1 + bit] = true;
  // Several ECUs may answer: what any of them supports, each asked once.
  const unsigned next = base + 0x20;
  auto ask = [&](unsigned pid) {
    FObdAsked[pid] = true;
    FQueue.push_back({{0x01, static_cast<uint8_t>(pid)}, true, true});
  };
  // The next bitmap (base+0x20, flagged by this bitmap's last bit) is asked first. Only when the
  // chain ends are the supported, not yet asked, non-bitmap PIDs queued. FObdAsked keeps a second
  // ECU's answer from queuing the same PID twice.
  if (next < 256 && FObdSupported[next] && !FObdAsked[next])
    ask(next);
  else
    for (unsigned pid = 1; pid < 256; ++pid)
      if (pid % 0x20 != 0 && FObdSupported[pid] && !FObdAsked[pid])
        ask(pid);
  if (!FWaiting)
    Next(nowUs);
}

// A negative answer carries the service in byte 1; a positive one carries service + 0x40. Both 62
// F1 90 and 7F 22 31 give 22. An empty answer gives -1, which matches no asked service.
void TDiagnosticClient::Answered(const std::vector<uint8_t> &payload, int64_t nowUs) {
  const bool negative = !payload.empty() && payload[0] == 0x7F;
  const bool pending = IsResponsePending(payload.data(), payload.size());
  const int service = payload.empty() ? -1 : negative ? (payload.size() >= 2 ? payload[1] : -1) : payload[0] - 0x40;
  const bool asked = std::any_of(FAsked.begin(), FAsked.end(), [&](const auto &a) {
    return a.first == service && nowUs - a.second <= AskedForUs;
  });
  // A pending answer is not marked as an error, because a final answer still follows.
  Row(nowUs, TRowKind::Answer, payload, DescribeDiagnostic(payload), negative && !pending, asked);
  // Only the answer to the service asked ends the wait: others on the bus
  // (another tester's) are listed, not taken for it.
  const bool ours = service == FWaitingFor;
  // An answer that is not the awaited one still feeds the OBD chain when its service was asked
  // lately. In that case a second ECU's answer to a functional 01 00 adds its bitmap.
  if (!FWaiting || !ours) {
    if (asked)
      FollowObd(payload, nowUs);
    return;
  }
  // "Response pending": the final answer may take up to P2*.
  if (pending) {
    // The deadline restarts from each pending answer, so repeated pending answers keep extending
    // the wait.
    FWaitUs = PendingTimeoutUs;
    FDeadlineUs = nowUs + FWaitUs;
    return Say("the ECU said the answer is pending; waiting for it...", false);
  }
  FWaiting = false;
  Say(negative ? "The ECU refused the request" : "", negative);
  // A session other than the default one is kept open by tester present.
  if (payload[0] == 0x50 && payload.size() >= 2) {
    FKeepingAlive = payload[1] != 0x01;
    FKeepAliveDueUs = FKeepingAlive && FKeepAlive ? nowUs + KeepAliveUs : INT64_MAX;
  }
  // 51, the answer to 11, ends the session, so tester present stops.
  if (payload[0] == 0x51) {
    FKeepingAlive = false;
    FKeepAliveDueUs = INT64_MAX;
  }
  // FollowObd may queue more requests; Next then sends the first of them.
  FollowObd(payload, nowUs);
  if (!FWaiting)
    Next(nowUs);
}

void TDiagnosticClient::Row(int64_t nowUs, TRowKind kind, const std::vector<uint8_t> &payload, std::string meaning,
                            bool error, bool asked) {
  FRows({nowUs, kind, payload, std::move(meaning), error, asked});
}
