// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A session: one source of frames (an adapter's communication thread) and
// what runs on it. It takes the frames received and the adapter's
// acceptance stamps, puts them on the session's one time base, counts them,
// hands every frame the bus carried to its sinks (received ones as they
// come, sent ones when the adapter accepted them) and to the recording, and
// sends frames: one at a time, the transmit list's cycles, a replayed file.
// What happened it says through signals; the window shows it, the bridge
// (which drives Receive itself) takes the frames.

#include "database/BusDatabases.h"
#include "files/AdapterSetup.h"
#include "frame/LogLine.h"
#include "trace/BusStatistics.h"
#include "trace/TimeBase.h"

#include <QElapsedTimer>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

struct TReplayOptions;
#include <string>
#include <vector>

class QTimer;
class TDevComm;
class TRecorder;
class TCondition;
class TReplay;
class TTransmitList;
class TVNI;

class TSession : public QObject {
  Q_OBJECT
public:
  explicit TSession(QObject *parent = nullptr);
  ~TSession() override;

  // Opens the adapter and starts its thread; false when it cannot be
  // opened. A new connection counts from 0 and its frames go on the
  // session's time base after the last connection's.
  bool Open(TVNI *adapter, const std::string &serial);
  // Stops cycles and replay, and the thread after it has handed out every
  // frame it holds (taken here); the counters stay until Close.
  void Stop();
  // Stop, then the recording stops and the adapter goes.
  void Close();
  bool IsOpen() const { return FComm != nullptr; }
  TDevComm *Comm() const { return FComm.get(); }
  // The configuration block, the filter banks and the start command; false
  // when no adapter is open or it went away.
  bool SendSetUp(const TBusConfig &config, const TFilterBanks &filters);
  bool SendBusConfig(const TBusConfig &config);
  bool SendFilters(const TFilterBanks &filters);
  // What the open adapter said of itself; none without one, or when it did
  // not say.
  std::optional<TAdapterInfo> AdapterInfo() const;

  // Takes every frame and acceptance stamp waiting; the frames taken.
  // While ticking, it also sets the pace of the ticks.
  int Receive();
  // Receive on a timer of its own: every ReceiveTickMs while frames come,
  // every QuietTickMs after a tenth of a second without, and at once when
  // the thread has frames again.
  void StartTicking();
  void StopTicking();
  QTimer *ReceiveTimer() const { return FReceiveTimer; }

  // Hands the frames over, as the bus gets them (masked by their kind), and
  // counts them; Sent says so with each one's line and hand-over number.
  void Transmit(const std::vector<TFrame> &frames);
  // One frame, without the news: its number, or none when the thread can no
  // longer take it.
  std::optional<uint64_t> TransmitOne(const TFrame &frame, int64_t *handedUs = nullptr);
  bool TransmitRoom() const;

  // The cyclic entries of the list go out at once and then each on its
  // cycle, for as long as the session is open; the list must outlive them.
  void StartCycles(TTransmitList *list);
  void StopCycles();
  bool Cycling() const;
  void CycleTick();
  QTimer *CycleTimer() const { return FCycleTimer; }
  // Milliseconds on the cycles' clock.
  qint64 CycleNowMs() const;

  // A log file's frames onto the bus; false with the reason.
  bool StartReplay(const QString &path, const TReplayOptions &options, QString &error);
  void StopReplay();
  void ReplayTick();
  const TReplay &Replay() const { return *FReplay; }
  QTimer *ReplayTimer() const { return FReplayTimer; }

  // Every frame the bus carries from now on, to a file; false with the
  // reason.
  // In the format of the file dialog's chosen type where it fits the name.
  bool StartRecording(const QString &path, QString &error, const QString &chosenFilter = {});
  // The next recording on a trigger (see TRecorder::SetTrigger).
  void SetRecordingTrigger(std::unique_ptr<TCondition> condition, TBusDatabases dbs, int64_t beforeUs, int64_t afterUs);
  bool StopRecording(QString &error);
  const TRecorder &Recorder() const { return *FRecorder; }
  // While recording on an open adapter, the car asked for its vehicle speed
  // and engine speed in turn (OBD-II, 7DF, PIDs 0D and 0C) every
  // PollIntervalMs, so that the recording holds a reference to find
  // undocumented signals against.
  void SetReferencePolling(bool on);
  bool ReferencePolling() const { return FPolling; }
  void PollTick();
  QTimer *PollTimer() const { return FPollTimer; }
  static constexpr int PollIntervalMs = 100;

  // What takes every frame the bus carried, with its wall-clock time.
  using TSink = std::function<void(const TLogLine &line, int64_t wallUs)>;
  void AddSink(TSink sink) { FSinks.push_back(std::move(sink)); }

  int ReceivedCount() const { return FRxCount; }
  int SentCount() const { return FTxCount; }
  // Frames the thread had to drop.
  uint64_t LostCount() const;
  TRates TakeRates(double seconds, int bitRate) { return FStatistics.Take(seconds, bitRate); }
  const TTimeBase &TimeBase() const { return FTimeBase; }

  static constexpr int ReceiveTickMs = 10;
  static constexpr int QuietTickMs = 250;
  static constexpr int QuietAfterTicks = 10;

signals:
  // The frames received in one take (possibly none: a quiet tick).
  void Received(const std::vector<TLogLine> &lines);
  // Frames handed over: their lines, stamped when handed over, and their
  // numbers (none where the thread did not take one).
  void Sent(const std::vector<TLogLine> &lines, const std::vector<std::optional<uint64_t>> &seqs);
  // The adapter accepted the frame handed over with that number.
  void Accepted(uint64_t seq, int64_t timeUs);
  void CountersChanged();
  void CyclesStopped();
  void ReplayChanged();
  void RecordingChanged();
  // The recording stopped because the file could not be written.
  void RecordingFailed(const QString &error);

private:
  void Deliver(const TLogLine &line);
  int TakeTransmitStamps();
  void FlushRecording(bool force);
  // The poll runs exactly while asked for, recording and open.
  void FollowPolling();
  void Wake();

  std::unique_ptr<TDevComm> FComm;
  TTimeBase FTimeBase;
  TBusStatistics FStatistics;
  std::unique_ptr<TRecorder> FRecorder;
  std::unique_ptr<TReplay> FReplay;
  std::vector<TSink> FSinks;
  // Frames handed over and not yet accepted by the adapter, by number.
  std::deque<std::pair<uint64_t, TFrame>> FAwaiting;
  QTimer *FReceiveTimer;
  QTimer *FCycleTimer;
  QTimer *FReplayTimer;
  QTimer *FPollTimer;
  bool FPolling = false;
  uint8_t FPollNext = 0; // which of the two PIDs goes next
  QElapsedTimer FCycleClock;
  QElapsedTimer FReplayClock;
  TTransmitList *FCycleList = nullptr;
  int FQuietTicks = 0;
  int FRxCount = 0;
  int FTxCount = 0;
};
