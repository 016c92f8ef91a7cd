// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Exporting the frame log to a file other tools read, in the format the
// file dialog's chosen type or the file's name asks for (the formats'
// registry), with its progress shown.

#include "formats/LogFormat.h"

#include <QString>

#include <functional>

class QWidget;
class TFrameLogModel;

// Writes the log to the file in the format chosen, all or
// nothing; the log keeps its oldest lines meanwhile: the file is replaced only when the whole log is written. A large
// log shows its progress over parent and can be cancelled. False when the
// file was not written: with the reason, naming the file, in error, or with
// error empty when the user cancelled.
bool ExportLogFile(QWidget *parent, TFrameLogModel &log, const QString &path, QString &error,
                   const QString &chosenFilter = {});
// Writes count frames, the i-th as record gives it, the stamps of formats
// that count from a start counting from startWallUs; as ExportLogFile.
// What the file's format could not hold goes to notWritten (NotWrittenText).
bool ExportFrames(QWidget *parent, size_t count, const std::function<TLogRecord(size_t)> &record, int64_t startWallUs,
                  const QString &path, QString &error, const QString &chosenFilter = {}, QString *notWritten = nullptr);
