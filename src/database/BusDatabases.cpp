// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusDatabases.h"

#include "frame/Frame.h"

#include <algorithm>

// A null database is ignored. Entries keep the order they were added in, and Lookup answers in
// that order.
void TBusDatabases::Add(int bus, std::shared_ptr<const TDatabase> db) {
  if (db)
    FEntries.push_back({bus, std::move(db)});
}

bool TBusDatabases::PerBus() const {
  return std::any_of(FEntries.begin(), FEntries.end(), [](const TEntry &e) { return e.Bus != EveryBus; });
}

// The aliasing pointer has no owner, so its use count is 0 and it never deletes; the caller must
// keep db alive.
void TBusDatabases::AddKept(int bus, const TDatabase *db) {
  if (db)
    FEntries.push_back({bus, std::shared_ptr<const TDatabase>(std::shared_ptr<const TDatabase>(), db)});
}

// Owned entries are shared, and kept ones are copied, so the result never refers to the caller's
// databases.
TBusDatabases TBusDatabases::Owned() const {
  TBusDatabases owned;
  for (const TEntry &e : FEntries)
    // An aliasing pointer of a kept database owns nothing.
    owned.Add(e.Bus, e.Db.use_count() > 0 ? e.Db : std::make_shared<const TDatabase>(*e.Db));
  return owned;
}

// Entries bound to the frame's bus are searched first, then the every-bus ones, each group in the
// order added; the first message found wins.
TBusDatabases::TFound TBusDatabases::Lookup(uint8_t bus, uint32_t id, bool extended) const {
  for (const int wanted : {int{bus}, EveryBus})
    for (const TEntry &e : FEntries)
      if (e.Bus == wanted)
        if (const TDbMessage *m = e.Db->Find(id, extended))
          return {m, e.Db.get(), e.Bus};
  return {};
}

// Every database bound to a bus, then every every-bus database, each group in the order added.
std::vector<const TDatabase *> TBusDatabases::All() const {
  std::vector<const TDatabase *> all;
  for (const bool bound : {true, false})
    for (const TEntry &e : FEntries)
      if ((e.Bus != EveryBus) == bound)
        all.push_back(e.Db.get());
  return all;
}

// The first entry holding db decides. A database not in the set also gives EveryBus.
int TBusDatabases::BusOf(const TDatabase *db) const {
  for (const TEntry &e : FEntries)
    if (e.Db.get() == db)
      return e.Bus;
  return EveryBus;
}

// Only 1 to 4 digits before the first '=' count as a bus number, so "my=db.dbc" and "12345=a.dbc"
// are taken whole as paths for every bus. Four digits also keep the sum below from overflowing.
// "0=a.dbc" and "2=" are rejected.
bool TBusDatabases::ParseBinding(std::string_view text, int &bus, std::string &path, std::string &why) {
  const size_t equals = text.find('=');
  const std::string_view number = equals == std::string_view::npos ? std::string_view{} : text.substr(0, equals);
  if (number.empty() || number.size() > 4 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    bus = EveryBus;
    path = std::string(text);
    return true;
  }
  bus = 0;
  for (const char c : number)
    bus = bus * 10 + (c - '0');
  path = std::string(text.substr(equals + 1));
  if (bus < 1 || bus > MaxChannel) {
    why = "bus " + std::string(number) + ": buses are counted from 1 to " + std::to_string(MaxChannel);
    return false;
  }
  if (path.empty()) {
    why = "no database after \"" + std::string(number) + "=\"";
    return false;
  }
  return true;
}
