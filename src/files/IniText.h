// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The INI object's reading of lines where they lie: blanks, section names,
// keys and values as views into the file's text, names compared without
// regard to case, and the open-addressing tables that find the first
// section or key of a name.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace initext {

bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view s);
// Values keep their inner TABs (stored frame lines hold them); only the
// blanks that editors put around a value are dropped.
std::string_view TrimSpaces(std::string_view s);
bool EqualNoCase(std::string_view a, std::string_view b);
uint32_t HashNoCase(std::string_view s);
std::string_view View(const QByteArray &b);
// Whether a line is a section header, and its name.
bool SectionName(std::string_view raw, std::string_view &name);
// The key of a key line; empty for any other line.
std::string_view KeyOf(std::string_view raw);
std::string_view ValueOf(std::string_view raw);
// A key or value as one line: line ends become blanks.
QByteArray OneLine(const QString &s);

constexpr uint32_t EmptySlot = 0xFFFFFFFFu;

// An open-addressing table of entries found by a name that each entry
// yields (nameOf); it holds the first entry of each name only. Four bytes a
// slot, half of them free at most.
// The slot of the entry of that name, or the free slot where it would go;
// table.size() when there are none.
template <typename NameOf> inline size_t Probe(const std::vector<uint32_t> &table, std::string_view name, NameOf nameOf) {
  if (table.empty())
    return 0;
  const size_t mask = table.size() - 1;
  for (size_t i = HashNoCase(name) & mask;; i = (i + 1) & mask) {
    if (table[i] == EmptySlot || EqualNoCase(nameOf(table[i]), name))
      return i;
  }
}

template <typename NameOf>
inline void Insert(std::vector<uint32_t> &table, uint32_t &count, uint32_t entry, NameOf nameOf) {
  if ((count + 1) * 2 > table.size()) {
    std::vector<uint32_t> old(std::max<size_t>(16, table.size() * 2), EmptySlot);
    old.swap(table);
    count = 0;
    for (uint32_t e : old)
      if (e != EmptySlot)
        Insert(table, count, e, nameOf);
  }
  uint32_t &slot = table[Probe(table, nameOf(entry), nameOf)];
  if (slot == EmptySlot) {
    slot = entry;
    ++count;
  }
}

} // namespace initext
