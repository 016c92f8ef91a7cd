// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Several logs read as one, their frames in the order of their wall-clock
// times: a logger's split files, or the buses of one vehicle recorded
// apart. A stamp counts from the earliest start among them; what each
// skipped is counted, its first ones told with the file's name; an input
// that cannot be read further ends the whole with its name and reason.

#include "InputFile.h"
#include "LogFormat.h"

#include <QBuffer>
#include <QStringList>

#include <atomic>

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
  TBitRateEstimate BitRates() const override {
    TBitRateEstimate all;
    for (const TInput &input : FInputs)
      all.Merge(input.Reader->BitRates());
    return all;
  }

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

struct TLogFormatInfo;

// The files paths name, a folder as the log files it holds (those of an
// extension a format reads) in the order of their names; empty, with what
// to say, where a folder holds none or cannot be listed.
QStringList LogFilesOf(const QStringList &paths, QString &error);

// Logs opened as one: one file through its own reader (which a pipe's
// pauses reach), several merged. Reader is null, with Error naming the file
// and why, where one cannot be opened or no format reads it.
struct TOpenedLogs {
  std::unique_ptr<TInputFile> File; // the one input's; several own theirs
  std::unique_ptr<TLogReader> Reader;
  QString Error;
};
// format null: each file's told by its content, else its name. Shown names
// the inputs in messages ("-" as standard input). stop ends waits on pipes.
TOpenedLogs OpenLogs(const QStringList &files, const TLogFormatInfo *format = nullptr,
                     const std::atomic<bool> *stop = nullptr);
