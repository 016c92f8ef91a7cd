// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A log's bytes read as a file of unknown name is: its format told by its
// content, every frame, and what was skipped (the first few, and the count
// by reason as "N why").

#include "formats/LogFormats.h"

#include <QBuffer>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

inline std::vector<TLogRecord> ReadAll(QByteArray bytes, const QString &name = "no-extension",
                                       QStringList *skipped = nullptr, QStringList *reasons = nullptr,
                                       std::vector<TBitRateEstimate::TRates> *rates = nullptr) {
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  QString error;
  const auto reader = OpenLogReader(in, name, error);
  EXPECT_NE(reader, nullptr) << error.toStdString();
  std::vector<TLogRecord> out;
  if (!reader)
    return out;
  TLogRecord r;
  while (reader->Next(r))
    out.push_back(r);
  EXPECT_TRUE(reader->Error().isEmpty()) << reader->Error().toStdString();
  if (skipped)
    *skipped = reader->SkippedFirst();
  if (rates)
    *rates = reader->BitRates().Rates();
  if (reasons)
    for (const auto &[why, count] : reader->SkippedByReason())
      *reasons << QString("%1 %2").arg(count).arg(why);
  return out;
}
