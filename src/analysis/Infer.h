// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Undocumented traffic taken apart. Per identifier on each bus, from the
// frames alone: the bits that never change and how often each of the others
// does, counters, checksums, a multiplexer, and candidate signals, each with
// the share of frames it holds for or a confidence. Against a reference
// quantity (a decoded signal, OBD-II answers, values typed with times): the
// bit fields that follow it, with the scale and offset of the fit. And a
// skeleton database of it all.
//
// Frames are added one at a time, a file read through or the live bus as
// it comes; the findings are worked out when asked, from every frame's bit
// changes and from each identifier's first frames, kept whole.

#include "database/Database.h"
#include "frame/Frame.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct TInferKey {
  uint8_t Channel = 1;
  bool Extended = false;
  uint32_t Id = 0;
  auto operator<=>(const TInferKey &) const = default;
};

// A field is a signal of the database model: its start bit, length, byte
// order and sign as a DBC gives them.
struct TFoundCounter {
  TSignal Field;
  int Step = 1;
  uint64_t Modulus = 0; // the value after the highest is 0
  double Share = 0;     // of the steps from one frame to the next
};
struct TFoundChecksum {
  TSignal Field;
  std::string Rule; // "XOR", "sum", "CRC-8 1D", "CRC-16 1021", with how the rest is fed
  double Share = 0; // of the frames
};
struct TFoundMultiplexer {
  TSignal Field;
  std::vector<uint64_t> Pages; // the values seen
  double Confidence = 0;
};
struct TFoundSignal {
  TSignal Field;
  double Confidence = 0;
  std::optional<uint64_t> Page; // of the multiplexer, for a signal of one page
};

struct TIdFindings {
  TInferKey Key;
  uint64_t Count = 0;
  int Length = 0;      // bytes, as most frames have it
  double PeriodMs = 0; // the median gap
  bool Transmitted = false;
  std::vector<double> ChangeRate; // per bit position (byte * 8 + bit): changes per frame
  std::vector<int8_t> Constant;   // per bit position: its value when it never changes, else -1
  std::vector<TFoundCounter> Counters;
  std::vector<TFoundChecksum> Checksums;
  std::optional<TFoundMultiplexer> Multiplexer;
  std::vector<TFoundSignal> Signals;
};

struct TFit {
  TInferKey Key;
  TSignal Field;
  double Factor = 1, Offset = 0;
  double Error = 0;       // root mean square, in the reference's unit
  double Correlation = 0; // of raw value and reference, -1 to 1
  size_t Points = 0;      // frames compared
};

class TInference {
public:
  TInference();
  ~TInference();
  TInference(TInference &&) noexcept;
  TInference &operator=(TInference &&) noexcept;
  // Frames in time order; error frames and remote requests are left out.
  void Add(const TFrame &frame) { Add(frame, frame.Data); }
  template <CFrameRecord F> void Add(const F &frame, const uint8_t *payload) {
    if (!IsErrorFrame(frame) && !IsRemote(frame))
      AddFrame(TInferKey{frame.Channel, IsExtended(frame), MaskedId(frame)}, PayloadLength(frame), payload,
               frame.TimeUs, frame.Direction == TDirection::Tx);
  }
  uint64_t Frames() const { return FFrames; }
  std::vector<TIdFindings> Findings() const;
  // The fields of every identifier ranked by how well factor * raw + offset
  // follows the reference (times as the frames', values held until the
  // next), best first, at most `most`; the identifiers the reference was
  // read from left out (they fit it trivially).
  std::vector<TFit> Fit(const std::vector<std::pair<int64_t, double>> &reference, size_t most = 10,
                        const std::set<TInferKey> &sources = {}) const;

  // Each identifier's first frames kept whole for the findings.
  static constexpr size_t KeptFrames = 20000;
  struct TId;

private:
  void AddFrame(const TInferKey &key, int length, const uint8_t *data, int64_t timeUs, bool tx);
  std::map<TInferKey, std::unique_ptr<TId>> FIds;
  uint64_t FFrames = 0;
};

// "bits 8-23 Motorola signed": where a field lies, in the DBC's numbering
// (a Motorola field from its most significant bit).
std::string DescribeField(const TSignal &s);
// The findings of one identifier as lines of text, the identifier's first.
std::vector<std::string> DescribeFindings(const TIdFindings &f);
std::string DescribeFit(const TFit &fit);
// The sender of the messages whose frames the recording node sent itself.
inline constexpr const char *RecorderNode = "Recorder";
// A database of the findings: a message per identifier (the first bus's
// where one is seen on several) with its length and period (and its sender,
// RecorderNode, where the log's own node sent it), its counters,
// checksums, multiplexer and candidate signals as signals, each said in its
// comment; and each fit given, as a signal of the name beside it (in place
// of a candidate at the same bits).
TDatabase SkeletonDatabase(const std::vector<TIdFindings> &findings,
                           const std::vector<std::pair<TFit, std::string>> &fitted = {});
