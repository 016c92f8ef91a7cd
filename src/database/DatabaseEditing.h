// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A database edited by hand: messages and signals added, changed and
// removed, each change checked before it is made and undoable. No window
// code: the database editor's window asks this.
//
//   TDatabaseEditing e(db);
//   TSignal s = e.Database().Messages[0].Signals[2];
//   PlaceSignal(s, 12, 19);              // dragged over bits 12..19
//   e.ChangeSignal(0, 2, s, why);        // false, with why, if it cannot be
//   e.Undo();

#include "Database.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TDatabaseEditing {
public:
  explicit TDatabaseEditing(TDatabase db);
  const TDatabase &Database() const { return FDb; }

  // Each false with why when the change cannot be made (nothing changes);
  // a change to what is there already is no step.
  // A message's own fields; its signals are kept as they are.
  bool AddMessage(TDbMessage m, std::string &why);
  bool ChangeMessage(size_t message, const TDbMessage &fields, std::string &why);
  bool RemoveMessage(size_t message);
  bool AddSignal(size_t message, TSignal s, std::string &why);
  bool ChangeSignal(size_t message, size_t signal, TSignal s, std::string &why);
  // The signals its multiplexer switched are in every frame after it.
  bool RemoveSignal(size_t message, size_t signal);

  bool CanUndo() const { return FDone > 0; }
  bool CanRedo() const { return FDone < FSteps.size(); }
  // What undoing or redoing would do ("change of signal Speed").
  std::string UndoText() const { return CanUndo() ? FSteps[FDone - 1].What : std::string(); }
  std::string RedoText() const { return CanRedo() ? FSteps[FDone].What : std::string(); }
  bool Undo();
  bool Redo();
  // Changed since it was last saved (or read).
  bool Modified() const { return FDone != FSaved; }
  void Saved() { FSaved = FDone; }

  // A name no message has yet ("Message1", "Message2", ...), and one no
  // signal of the message has.
  std::string FreeMessageName() const;
  static std::string FreeSignalName(const TDbMessage &m);

private:
  // A step replaces one message (or adds or removes it): the message before
  // and after, none where it did not exist.
  struct TStep {
    std::string What;
    size_t Index;
    std::optional<TDbMessage> Before, After;
  };
  void Do(TStep step);
  void Put(size_t index, const std::optional<TDbMessage> &was, const std::optional<TDbMessage> &now);
  TDatabase FDb;
  std::vector<TStep> FSteps;
  size_t FDone = 0, FSaved = 0;
};

// Why the message cannot be in the database as it is (its name, identifier
// or length), or empty; the message at index `self` is the one changed.
std::string MessageProblem(const TDatabase &db, const TDbMessage &m, std::optional<size_t> self);
// Why the signal cannot be in the message as it is, or empty; the signal at
// index `self` is the one changed.
std::string SignalProblem(const TDbMessage &m, const TSignal &s, std::optional<size_t> self);

// The signal placed over the bits from one to another of a frame's bit grid
// (each byte * 8 + bit, bit 0 the least significant), dragged either way:
// in Intel order its start is the lower bit; in Motorola order the bits run
// from each byte's highest bit down into the next byte, and its start is
// the first (the most significant).
void PlaceSignal(TSignal &s, int fromBit, int toBit);

// A signal's value descriptions as text and back: "0=Off; 1=On; 2=Error".
std::string ValuesText(const std::map<int64_t, std::string> &values);
bool ParseValuesText(std::string_view text, std::map<int64_t, std::string> &values, std::string &why);
// A multiplexed signal's pages as text and back: "2", "2-4, 7".
std::string PagesText(const std::vector<std::pair<int64_t, int64_t>> &pages);
bool ParsePagesText(std::string_view text, std::vector<std::pair<int64_t, int64_t>> &pages, std::string &why);
