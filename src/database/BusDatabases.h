// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Databases each bound to a bus, and those for every bus: a log of two
// buses that use one identifier for two messages decodes each frame by its
// own bus's database. A bus's databases answer first, in the order they
// were given; those for every bus answer what none of the bus's describes.

#include "database/Database.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBusDatabases {
public:
  // Every bus: bus 0.
  static constexpr int EveryBus = 0;
  void Add(int bus, std::shared_ptr<const TDatabase> db);
  bool Empty() const { return FEntries.empty(); }
  // Whether any database is bound to one bus.
  bool PerBus() const;
  // A frame's message, the database it is in and the bus that database is
  // bound to (EveryBus for one of every bus).
  struct TFound {
    const TDbMessage *Message = nullptr;
    const TDatabase *Db = nullptr;
    int Bus = EveryBus;
  };
  TFound Lookup(uint8_t bus, uint32_t id, bool extended) const;
  // The message of a frame of the bus, or null.
  const TDbMessage *Find(uint8_t bus, uint32_t id, bool extended) const { return Lookup(bus, id, extended).Message; }
  // Every database, those bound to a bus first.
  std::vector<const TDatabase *> All() const;
  // The bus a database of the set is bound to (EveryBus for none).
  int BusOf(const TDatabase *db) const;
  // A database the caller keeps alive as long as this set.
  void AddKept(int bus, const TDatabase *db);
  void Clear() { FEntries.clear(); }
  // The same choice, each database one this set owns: those the caller
  // kept are copied, for a user that may outlive the caller's.
  TBusDatabases Owned() const;

  // "2=body.dbc": the bus and the file; a text without a bus number and an
  // equals sign before the file is the file, for every bus. False for a
  // bus of 0 or above the highest a frame numbers, with why.
  static bool ParseBinding(std::string_view text, int &bus, std::string &path, std::string &why);

private:
  struct TEntry {
    int Bus;
    std::shared_ptr<const TDatabase> Db;
  };
  std::vector<TEntry> FEntries;
};
