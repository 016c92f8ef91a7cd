// SPDX-License-Identifier: GPL-3.0-or-later
#include "Session.h"

#include "protocol/IsoTp.h"

#include "WireFrame.h"
#include "WireSetup.h"
#include "adapter/Vni_if.h"
#include "comm/UnitComm.h"
#include "trace/CyclicSchedule.h"
#include "trace/Recorder.h"

#include <QDateTime>
#include "trace/Replay.h"
#include "trace/TransmitList.h"

#include <QTimer>

TSession::TSession(QObject *parent)
    : QObject(parent), FRecorder(std::make_unique<TRecorder>()), FReplay(std::make_unique<TReplay>()),
      FReceiveTimer(new QTimer(this)), FCycleTimer(new QTimer(this)), FReplayTimer(new QTimer(this)) {
  FReceiveTimer->setObjectName("TimerReceive");
  FReceiveTimer->setInterval(ReceiveTickMs);
  FCycleTimer->setObjectName("TimerCyclic");
  FCycleTimer->setTimerType(Qt::PreciseTimer);
  FCycleTimer->setInterval(1);
  FReplayTimer->setObjectName("TimerReplay");
  FReplayTimer->setTimerType(Qt::PreciseTimer);
  FReplayTimer->setInterval(1);
  connect(FReceiveTimer, &QTimer::timeout, this, &TSession::Receive);
  connect(FCycleTimer, &QTimer::timeout, this, &TSession::CycleTick);
  connect(FReplayTimer, &QTimer::timeout, this, &TSession::ReplayTick);
  FPollTimer = new QTimer(this);
  FPollTimer->setObjectName("TimerPoll");
  FPollTimer->setInterval(PollIntervalMs);
  connect(FPollTimer, &QTimer::timeout, this, &TSession::PollTick);
  connect(this, &TSession::RecordingChanged, this, &TSession::FollowPolling);
}

void TSession::SetReferencePolling(bool on) {
  FPolling = on;
  FollowPolling();
}

void TSession::FollowPolling() {
  const bool wanted = FPolling && FComm && FRecorder->Recording();
  if (wanted && !FPollTimer->isActive()) {
    FPollNext = 0;
    FPollTimer->start();
    PollTick(); // the first at once
  } else if (!wanted) {
    FPollTimer->stop();
  }
}

void TSession::PollTick() {
  if (!FPolling || !FComm || !FRecorder->Recording()) {
    FPollTimer->stop();
    return;
  }
  // Vehicle speed (0D), then engine speed (0C): service 01 to every ECU.
  static constexpr uint8_t Pids[] = {0x0D, 0x0C};
  const uint8_t pid = Pids[FPollNext];
  FPollNext ^= 1;
  if (TransmitRoom())
    Transmit(IsoTpSegment({0x01, pid}, 0x7DF, false));
}

TSession::~TSession() {
  Close();
  // A recording keeps every frame it was given.
  QString unwritten;
  FRecorder->Stop(unwritten);
}

bool TSession::Open(TVNI *adapter, const std::string &serial) {
  Close();
  auto comm = std::make_unique<TDevComm>(adapter, serial);
  if (!adapter->IsOpen())
    return false;
  FComm = std::move(comm);
  FComm->SetWake([this] { QMetaObject::invokeMethod(this, &TSession::Wake, Qt::QueuedConnection); });
  FTimeBase.BeginConnection(FComm->ConnectedAt(), FComm->ConnectedWallUs());
  FAwaiting.clear(); // a new connection numbers its frames from 0
  FStatistics.Reset();
  FRxCount = FTxCount = 0;
  FQuietTicks = 0;
  return true;
}

void TSession::Stop() {
  if (!FComm)
    return;
  StopTicking();
  StopCycles();
  StopReplay();
  FPollTimer->stop();
  // Frames the thread has already taken from the adapter reach the sinks
  // and the counter before the thread goes.
  FComm->Stop();
  Receive();
}

void TSession::Close() {
  if (!FComm)
    return;
  Stop();
  QString error;
  if (FRecorder->Recording() && !StopRecording(error))
    emit RecordingFailed(error);
  FComm.reset();
  FStatistics.Reset();
}

bool TSession::SendSetUp(const TBusConfig &config, const TFilterBanks &filters) {
  return FComm && FComm->SendSetUp(ToWire(config), ToWire(filters));
}

bool TSession::SendBusConfig(const TBusConfig &config) { return FComm && FComm->SendDeviceConfig(ToWire(config)); }

bool TSession::SendFilters(const TFilterBanks &filters) { return FComm && FComm->SendFilters(ToWire(filters)); }

std::optional<TAdapterInfo> TSession::AdapterInfo() const {
  if (!FComm)
    return std::nullopt;
  return FromWire(FComm->DeviceInfo());
}

uint64_t TSession::LostCount() const { return FComm ? FComm->DroppedFrames() : 0; }

bool TSession::TransmitRoom() const { return FComm && FComm->TransmitRoom(); }

void TSession::Deliver(const TLogLine &line) {
  const int64_t wallUs = FTimeBase.WallUs(line.TimeUs);
  if (FRecorder->Recording())
    FRecorder->Add(line, wallUs);
  for (const TSink &sink : FSinks)
    sink(line, wallUs);
}

// A frame goes on the bus when the adapter accepts it, and counts from then
// on. The adapter takes frames in the order handed over, so a number stamped
// means every earlier one was accepted too (their stamps are lost only when
// the session falls far behind: they take the later one's time).
int TSession::TakeTransmitStamps() {
  TTransmitStamp stamp;
  int taken = 0;
  for (; FComm->TakeTransmitStamp(stamp); ++taken) {
    const int64_t timeUs = FTimeBase.FromConnection(stamp.TimeUs);
    emit Accepted(stamp.Seq, timeUs);
    while (!FAwaiting.empty() && FAwaiting.front().first <= stamp.Seq) {
      TFrame sent = FAwaiting.front().second;
      sent.TimeUs = timeUs;
      Deliver(TLogLine::From(sent));
      FAwaiting.pop_front();
    }
  }
  return taken;
}

int TSession::Receive() {
  if (!FComm)
    return 0;
  const int stamps = TakeTransmitStamps();
  std::vector<TLogLine> lines;
  TStampedFrame frame;
  while (FComm->ReceiveMessage(frame)) {
    const TFrame received = FromWire(frame.Msg, TDirection::Rx, FTimeBase.FromConnection(frame.TimeUs));
    FStatistics.Count(received);
    lines.push_back(TLogLine::From(received));
    Deliver(lines.back());
  }
  FlushRecording(false);
  // The pace: quick while anything moves, slow once nothing has for a tenth
  // of a second (the thread's wake brings it back at once).
  if (!FReceiveTimer->isActive()) {
    // Driven by its owner: no pace to keep.
  } else if (!lines.empty() || stamps > 0 || FComm->WaitingFrames() > 0) {
    FQuietTicks = 0;
    if (FReceiveTimer->interval() != ReceiveTickMs)
      FReceiveTimer->setInterval(ReceiveTickMs);
  } else if (FQuietTicks < QuietAfterTicks && ++FQuietTicks == QuietAfterTicks && FComm->RequestWake()) {
    FReceiveTimer->setInterval(QuietTickMs);
  }
  FRxCount += static_cast<int>(lines.size());
  // Also on a quiet tick: the time since a row was last seen goes on.
  emit Received(lines);
  if (!lines.empty())
    emit CountersChanged();
  return static_cast<int>(lines.size());
}

void TSession::StartTicking() {
  FQuietTicks = 0;
  FReceiveTimer->start(ReceiveTickMs);
}

void TSession::StopTicking() { FReceiveTimer->stop(); }

// The thread has frames or stamps for a receive timer that had slowed down.
void TSession::Wake() {
  if (!FComm || !FReceiveTimer->isActive())
    return;
  FQuietTicks = 0;
  FReceiveTimer->setInterval(ReceiveTickMs);
  Receive();
}

void TSession::Transmit(const std::vector<TFrame> &frames) {
  if (!FComm || frames.empty())
    return;
  std::vector<TLogLine> lines;
  std::vector<std::optional<uint64_t>> seqs;
  lines.reserve(frames.size());
  seqs.reserve(frames.size());
  for (const TFrame &entry : frames) {
    if (!IsClassic(entry))
      continue; // no line for what never went: the adapter has no record for it
    int64_t handedUs;
    seqs.push_back(TransmitOne(entry, &handedUs));
    lines.push_back(TLogLine::From(FromWire(ToWire(entry), TDirection::Tx, handedUs)));
  }
  emit Sent(lines, seqs);
  emit CountersChanged();
}

std::optional<uint64_t> TSession::TransmitOne(const TFrame &frame, int64_t *handedUs) {
  if (!FComm)
    return std::nullopt;
  if (!IsClassic(frame)) {
    // Not a frame the adapter has a record for: refused as a full queue is.
    if (handedUs)
      *handedUs = FTimeBase.FromConnection(FComm->ElapsedUs());
    return std::nullopt;
  }
  // The thread owns the copy from the hand-over on; the log, the counters
  // and the recording take the frame as it goes on the bus.
  const std::optional<uint64_t> seq = FComm->TransmitMessage(new TCanMessage(ToWire(frame)));
  ++FTxCount;
  if (seq) {
    // As the adapter's bus carries it, whatever bus a replayed file named.
    const TFrame sent = FromWire(ToWire(frame), TDirection::Tx);
    FStatistics.Count(sent);
    FAwaiting.emplace_back(*seq, sent);
  }
  if (handedUs)
    *handedUs = FTimeBase.FromConnection(FComm->ElapsedUs());
  return seq;
}

void TSession::StartCycles(TTransmitList *list) {
  if (!FComm || !list)
    return;
  FCycleList = list;
  FCycleClock.start();
  ::StartCycles(*list, 0);
  FCycleTimer->start();
  CycleTick();
}

void TSession::StopCycles() {
  const bool was = FCycleTimer->isActive();
  FCycleTimer->stop();
  FCycleList = nullptr;
  if (was)
    emit CyclesStopped();
}

bool TSession::Cycling() const { return FCycleTimer->isActive(); }

qint64 TSession::CycleNowMs() const { return FCycleClock.isValid() ? FCycleClock.elapsed() : 0; }

void TSession::CycleTick() {
  if (!FComm || !FCycleList) {
    StopCycles();
    return;
  }
  std::vector<TFrame> frames;
  std::vector<size_t> rows;
  for (size_t i : TakeDueEntries(*FCycleList, FCycleClock.elapsed()))
    // While the adapter does not send, the period passes without a frame.
    if (FComm->TransmitRoom()) {
      frames.push_back(FCycleList->At(i).Frame);
      rows.push_back(i);
    }
  Transmit(frames);
  FCycleList->CountSent(rows);
}

bool TSession::StartReplay(const QString &path, const TReplayOptions &options, QString &error) {
  if (!FReplay->Start(path, options, error))
    return false;
  FReplayClock.start();
  FReplayTimer->start();
  emit ReplayChanged();
  ReplayTick();
  return true;
}

void TSession::StopReplay() {
  const bool was = FReplay->Running();
  FReplay->Stop();
  FReplayTimer->stop();
  if (was)
    emit ReplayChanged();
}

// Frames go while the thread has room for them; the rest wait for the next
// tick, so a fast replay never outruns the adapter.
void TSession::ReplayTick() {
  const uint64_t before = FReplay->Sent();
  std::vector<TFrame> frames;
  // Room as it will be once the frames of this tick are handed over.
  FReplay->Run(FReplayClock.nsecsElapsed() / 1000, [&](const TFrame &msg) {
    if (!FComm || FComm->WaitingFrames() + frames.size() >= TDevComm::TransmitWaitingBound)
      return false;
    frames.push_back(msg);
    return true;
  });
  Transmit(frames);
  // The timer runs every millisecond: news only when a frame went or the
  // replay ended.
  if (FReplay->Running() && FReplay->Sent() == before)
    return;
  if (!FReplay->Running())
    FReplayTimer->stop();
  emit ReplayChanged();
}

bool TSession::StartRecording(const QString &path, QString &error, const QString &chosenFilter) {
  const bool started = FRecorder->Start(path, QDateTime::currentMSecsSinceEpoch() * 1000, error, chosenFilter);
  emit RecordingChanged();
  return started;
}

void TSession::SetRecordingTrigger(std::unique_ptr<TCondition> condition, TBusDatabases dbs, int64_t beforeUs,
                                   int64_t afterUs) {
  FRecorder->SetTrigger(std::move(condition), std::move(dbs), beforeUs, afterUs);
}

bool TSession::StopRecording(QString &error) {
  if (!FRecorder->Recording())
    return true;
  const bool ok = FRecorder->Stop(error);
  emit RecordingChanged();
  return ok;
}

void TSession::FlushRecording(bool force) {
  if (!FRecorder->Recording())
    return;
  const uint64_t before = FRecorder->Bytes();
  QString error;
  if (!FRecorder->Flush(error, force)) {
    emit RecordingChanged();
    emit RecordingFailed(error);
    return;
  }
  // News only when lines were written (once a second).
  if (FRecorder->Bytes() != before)
    emit RecordingChanged();
}
