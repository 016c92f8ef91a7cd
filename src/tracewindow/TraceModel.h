// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A log file's trace as the trace window lists it: a line per frame that
// passes the window's filter, in columns of fixed width (time, direction,
// bus, identifier, message, kind (FD and its flags, an error frame), length,
// every data byte), formatted only when a view asks. Error frames are red.
// Unfiltered, a row is the store's line; filtered, the rows are an index of
// the store's lines (4 bytes a row), extended as the file is read; a filter
// without a condition is applied on several cores.

#include "frame/IdFilter.h"
#include "trace/TraceRows.h"

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class TBusDatabases;
struct TDbMessage;
class TTraceStore;
class TCondition;
struct TLogLine;

class TTraceModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum class TTime { Wall, SinceStart, Gap };
  enum class TDirections { All, Received, Transmitted };

  TTraceModel(const TTraceStore &store, QObject *parent);
  ~TTraceModel() override;
  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

  // Rows for the lines published since the last call.
  void Refresh();
  // The filter, applied to every line of the file at once; a channel of 0
  // passes every bus.
  void SetFilter(std::optional<TIdFilter> ids, TDirections directions, const QString &message, int channel = 0);
  // A condition over the frames and their signals besides, owned by the
  // model (null: none), applied with the next SetFilter; frames are given
  // to it in their order. It is dropped when the databases change (its
  // signals were found in them).
  void SetCondition(std::unique_ptr<TCondition> condition);
  bool Filtered() const { return FRows.Filtered(); }
  void SetTime(TTime time);
  // Each frame's decoded signals at the end of its line.
  void SetSignals(bool shown);
  // A column of J1939's view of 29-bit identifiers: PGN, source and
  // destination, priority.
  void SetJ1939(bool shown);
  // The databases, by bus; the model does not own them. Told again when
  // they change.
  void SetDatabases(const TBusDatabases *dbs);

  size_t Line(int row) const { return FRows.Line(static_cast<size_t>(row)); }
  // The first row at or after a line of the store; -1 for none.
  int RowAtOrAfter(size_t line) const;
  // A row's text, as shown, and the columns' headings in the same widths.
  QString Text(int row) const;
  QString Heading() const;
  // The characters of the widest line there can be, and of a line up to the
  // end of its data (without the signals).
  int LineCharacters() const;
  int DataEndCharacters() const;

private:
  bool Passes(size_t line);
  QString HeadingBeforeData() const;
  QString TimeText(size_t line) const;
  // The data column's width: the widest payload's bytes.
  int DataWidth() const;

  const TTraceStore &FStore;
  const TBusDatabases *FDatabases = nullptr; // none, or not empty
  int FMessageWidth = 7;
  TTime FTime = TTime::SinceStart;
  bool FSignals = false;
  bool FJ1939 = false;
  std::optional<TIdFilter> FIds;
  TDirections FDirections = TDirections::All;
  int FChannel = 0;
  QString FMessage;
  std::unique_ptr<TCondition> FCondition;
  std::unordered_set<const TDbMessage *> FMessages; // the messages the name matches
  TTraceRows FRows;
  size_t FShown = 0; // rows the views have been told of
};
