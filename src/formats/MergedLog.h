// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Several logs read as one, their frames in the order of their wall-clock
// times: a logger's split files, or the buses of one vehicle recorded
// apart. A stamp counts from the earliest start among them; what each
// skipped is counted, its first ones told with the file's name; an input
// that cannot be read further ends the whole with its name and reason.

#include "LogFormat.h"

#include <QBuffer>

#include <memory>
#include <vector>

class TMergedLogReader : public TLogReader {
public:
  struct TInput {
    QString Name;
    std::unique_ptr<QIODevice> File;
    std::unique_ptr<TLogReader> Reader;
  };
  explicit TMergedLogReader(std::vector<TInput> inputs);
  bool Next(TLogRecord &record) override;
  bool Rewind() override;
  qint64 Position() const override;

private:
  void Begin();
  QBuffer FNothing; // the base's device: the inputs have their own
  std::vector<TInput> FInputs;
  std::vector<TLogRecord> FHeads;
  std::vector<bool> FHas;
  bool FBegun = false;
  bool FCounted = false;
  int64_t FStartUs = 0;
};
