// SPDX-License-Identifier: GPL-3.0-or-later
#include "IsoTpLink.h"

#include "frame/Frame.h"
#include "frame/Numbers.h"

#include <algorithm>
#include <climits>
#include <cstdio>

// Builds a frame of this end's own, used here for flow control: flags and identifier come from the
// config, the given bytes go first, and every remaining byte up to MaxDataLength is set to
// FConfig.Padding, so DLC always ends at MaxDataLength.
TFrame TIsoTpLink::Frame(std::initializer_list<uint8_t> bytes) const {
  TFrame m{};
  m.Flags = KindFlags(FConfig.Extended, false);
  if (FConfig.Framing.Fd)
    m.Flags |= frameflag::Fd | (FConfig.Framing.BitRateSwitch ? frameflag::BitRateSwitch : 0);
  m.ID = MaskId(FConfig.TxId, FConfig.Extended);
  for (uint8_t b : bytes)
    m.Data[m.DLC++] = b;
  while (m.DLC < MaxDataLength)
    m.Data[m.DLC++] = FConfig.Padding;
  return m;
}

// The first segment is queued at once, but the frame and any Sent event only reach the caller
// through Poll. A payload that fits one frame is finished here; a longer one waits for flow
// control within TimeoutUs of nowUs.
bool TIsoTpLink::Send(const std::vector<uint8_t> &payload, int64_t nowUs) {
  if (Sending() || payload.empty() || payload.size() > FConfig.Framing.MaxPayload())
    return false;
  FSegments = IsoTpSegment(payload, FConfig.TxId, FConfig.Extended, -1, FConfig.Padding, FConfig.Framing);
  FSendPayload = payload;
  FOut.push_back(FSegments[0]);
  if (FSegments.size() == 1) {
    FEvents.push_back({TEventKind::Sent, payload, {}});
    return true;
  }
  FNextSegment = 1;
  FSendState = TSendState::AwaitingFlow;
  FFlowDeadlineUs = nowUs + FConfig.TimeoutUs;
  return true;
}

void TIsoTpLink::Take(const TFrame &frame, int64_t nowUs) {
  // Remote frames, frames of the other identifier width and frames on any identifier but RxId are
  // ignored without an event.
  if (IsRemote(frame) || IsExtended(frame) != FConfig.Extended || MaskedId(frame) != MaskId(FConfig.RxId, FConfig.Extended))
    return;
  const TIsoTpFrame f = ParseIsoTpFrame(frame.Data, PayloadLength(frame), false);
  const uint8_t *bytes = frame.Data + f.DataOffset;
  // Reports the bytes gathered so far with the reason and drops to Idle; the Single and First
  // cases then go on to handle the new frame.
  auto failReceive = [&](std::string why) {
    FEvents.push_back({TEventKind::Failed, FReceived, std::move(why)});
    FReceiveState = TReceiveState::Idle;
  };
  switch (f.Kind) {
  case TIsoTpKind::FlowControl:
    if (FSendState != TSendState::AwaitingFlow)
      return;
    // FBlockLeft takes the receiver's block size, where 0 means no limit (see Poll). FNextSendUs
    // is set to now so the next Poll sends at once.
    if (f.Flow == TFlowStatus::Continue) {
      FSendState = TSendState::Sending;
      FBlockLeft = f.BlockSize;
      FSeparationUs = STminUs(f.STmin);
      FNextSendUs = nowUs;
    } else if (f.Flow == TFlowStatus::Wait) {
      FFlowDeadlineUs = nowUs + FConfig.TimeoutUs;
    } else {
      FEvents.push_back({TEventKind::Failed, FSendPayload,
                         f.Flow == TFlowStatus::Overflow ? "the receiver said overflow" : "a flow control of reserved status"});
      FSendState = TSendState::Idle;
    }
    return;
  case TIsoTpKind::Single:
    if (FReceiveState == TReceiveState::Receiving)
      failReceive("cut short by a single frame");
    FEvents.push_back({TEventKind::Received, std::vector<uint8_t>(bytes, bytes + f.DataLength), {}});
    return;
  case TIsoTpKind::First:
    if (FReceiveState == TReceiveState::Receiving)
      failReceive("cut short by a new first frame");
    FReceiveState = TReceiveState::Receiving;
    FReceived.assign(bytes, bytes + f.DataLength);
    FReceiveLength = f.Length;
    FNextSequence = 1;
    FReceivedInBlock = 0;
    FReceiveDeadlineUs = nowUs + FConfig.TimeoutUs;
    // 0x30 is a flow control of status continue, followed by the block size and STmin this end
    // asks of the sender.
    FOut.push_back(Frame({0x30, FConfig.BlockSize, FConfig.STmin}));
    return;
  case TIsoTpKind::Consecutive: {
    if (FReceiveState != TReceiveState::Receiving)
      return;
    // After a mismatch the state is Idle, so the rest of that transfer's consecutive frames are
    // ignored until a new first frame.
    if (f.Sequence != FNextSequence)
      return failReceive("consecutive frame " + std::to_string(f.Sequence) + " where " +
                         std::to_string(FNextSequence) + " was due");
    // The sequence wraps after 15 to 0, not 1.
    FNextSequence = (FNextSequence + 1) & 0x0F;
    // Clips to the bytes still missing so the padding of the last frame is not kept: with 6 of 10
    // bytes in, a frame with 7 data bytes adds 4.
    const size_t take = std::min<size_t>(FReceiveLength - FReceived.size(), static_cast<size_t>(f.DataLength));
    FReceived.insert(FReceived.end(), bytes, bytes + take);
    FReceiveDeadlineUs = nowUs + FConfig.TimeoutUs;
    if (FReceived.size() >= FReceiveLength) {
      FEvents.push_back({TEventKind::Received, std::move(FReceived), {}});
      // FReceived was moved from; clear gives it a known empty state for the next transfer.
      FReceived.clear();
      FReceiveState = TReceiveState::Idle;
    } else if (FConfig.BlockSize > 0 && ++FReceivedInBlock == FConfig.BlockSize) {
      FReceivedInBlock = 0;
      FOut.push_back(Frame({0x30, FConfig.BlockSize, FConfig.STmin}));
    }
    return;
  }
  default:
    return;
  }
}

void TIsoTpLink::Poll(int64_t nowUs, std::vector<TFrame> &frames, std::vector<TEvent> &events) {
  char why[80];
  // Timeouts are checked before sending, and use a strict "later than" the deadline.
  if (FSendState == TSendState::AwaitingFlow && nowUs > FFlowDeadlineUs) {
    FEvents.push_back({TEventKind::Failed, FSendPayload, "no flow control within " + FormatFixed(FConfig.TimeoutUs / 1e6, 3) + " s"});
    FSendState = TSendState::Idle;
  }
  if (FReceiveState == TReceiveState::Receiving && nowUs > FReceiveDeadlineUs) {
    std::snprintf(why, sizeof why, "timed out after %zu of %u bytes", FReceived.size(), FReceiveLength);
    FEvents.push_back({TEventKind::Failed, FReceived, why});
    FReceiveState = TReceiveState::Idle;
  }
  // With no separation FNextSendUs stays at now, so the loop sends the whole block in one Poll;
  // with a separation it sends one frame and stops.
  while (FSendState == TSendState::Sending && nowUs >= FNextSendUs) {
    FOut.push_back(FSegments[FNextSegment++]);
    // The frame goes now: the next no sooner than the separation after it.
    FNextSendUs = nowUs + FSeparationUs;
    if (FNextSegment == FSegments.size()) {
      FEvents.push_back({TEventKind::Sent, FSendPayload, {}});
      FSendState = TSendState::Idle;
    } else if (FBlockLeft > 0 && --FBlockLeft == 0) {
      FSendState = TSendState::AwaitingFlow;
      FFlowDeadlineUs = nowUs + FConfig.TimeoutUs;
    }
  }
  frames.insert(frames.end(), FOut.begin(), FOut.end());
  FOut.clear();
  for (TEvent &e : FEvents)
    events.push_back(std::move(e));
  FEvents.clear();
}

int64_t TIsoTpLink::NextDueUs() const {
  // Anything already queued makes Poll due immediately.
  if (!FOut.empty() || !FEvents.empty())
    return INT64_MIN;
  int64_t due = INT64_MAX;
  if (FSendState == TSendState::Sending)
    due = FNextSendUs;
  if (FSendState == TSendState::AwaitingFlow)
    due = FFlowDeadlineUs + 1;
  if (FReceiveState == TReceiveState::Receiving)
    due = std::min(due, FReceiveDeadlineUs + 1);
  return due;
}
