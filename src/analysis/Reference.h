// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A reference quantity that undocumented bits are fitted to: values with
// their times, taken from the trace's OBD-II answers ("obd:0D", vehicle
// speed), from a value over the databases' signals ("VehicleSpeed",
// "WheelSpeedFL / 3.6"), or typed into a file of "seconds,value" lines
// (seconds since the trace began).

#include "Infer.h"
#include "frame/Frame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TBusDatabases;
class TCondition;

class TReference {
public:
  // What the text names: "obd:PID" (hexadecimal), an existing file, else a
  // value over signals; null with why (a file's "FILE:LINE: why", an
  // expression's "position N: why").
  static std::unique_ptr<TReference> Make(const std::string &text, const TBusDatabases *dbs, std::string &why);
  ~TReference();
  // Frames in time order; a file's values need none.
  void Add(const TFrame &frame);
  const std::vector<std::pair<int64_t, double>> &Points() const { return FPoints; }
  // The identifiers the values were read from.
  const std::set<TInferKey> &Sources() const { return FSources; }
  // A name for the signal it becomes ("VehicleSpeed" for obd:0D).
  const std::string &Name() const { return FName; }

private:
  TReference() = default;
  enum class TKind { Obd, Value, Typed };
  TKind FKind = TKind::Typed;
  uint8_t FPid = 0;
  std::unique_ptr<TCondition> FValue;
  std::string FName;
  std::vector<std::pair<int64_t, double>> FPoints;
  std::set<TInferKey> FSources;
};
