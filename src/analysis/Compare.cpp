// SPDX-License-Identifier: GPL-3.0-or-later
#include "Compare.h"

#include "database/BusDatabases.h"
#include "database/Database.h"
#include "frame/Numbers.h"

#include <algorithm>
#include <cmath>

void TTraceFigures::AddFrame(uint32_t id, uint8_t flags, uint8_t dlc, uint8_t channel, int64_t timeUs,
                             const uint8_t *payload) {
  ++FFrames;
  if (flags & frameflag::Error) {
    ++FErrors;
    return;
  }
  struct TView {
    uint32_t ID;
    uint8_t Flags, DLC;
  } const view{id, flags, dlc};
  const bool extended = IsExtended(view);
  const TKey key{channel, extended, MaskId(id, extended)};
  TId &f = FIds[key];
  const int length = PayloadLength(view);
  if (f.Count == 0) {
    f.FirstUs = timeUs;
    f.Min.fill(0xFF);
    f.Max.fill(0);
    f.Message = FDbs ? FDbs->Find(channel, key.Id, extended) : nullptr;
  }
  ++f.Count;
  f.LastUs = timeUs;
  f.Longest = std::max(f.Longest, length);
  for (int i = 0; i < length; ++i) {
    f.Min[static_cast<size_t>(i)] = std::min(f.Min[static_cast<size_t>(i)], payload[i]);
    f.Max[static_cast<size_t>(i)] = std::max(f.Max[static_cast<size_t>(i)], payload[i]);
  }
  if (f.Message)
    for (const TSignalValue &v : DecodeFrame(*f.Message, payload, length)) {
      const int index = static_cast<int>(v.Signal - f.Message->Signals.data());
      const auto [it, fresh] = f.Signals.try_emplace(index, TRange{v.Value, v.Value});
      if (!fresh) {
        it->second.Min = std::min(it->second.Min, v.Value);
        it->second.Max = std::max(it->second.Max, v.Value);
      }
    }
}

namespace {
std::string Range(const TTraceFigures::TRange &r) { return FormatDouble(r.Min) + ".." + FormatDouble(r.Max); }
} // namespace

std::string TComparisonRow::Text() const {
  if (OnlyInA)
    return "only in A";
  if (OnlyInB)
    return "only in B";
  std::vector<std::string> parts;
  if (PeriodDiffers)
    parts.push_back("period " + FormatFixed(PeriodMsA, 1) + " -> " + FormatFixed(PeriodMsB, 1) + " ms");
  if (!Bytes.empty()) {
    std::string bytes = Bytes.size() == 1 ? "byte" : "bytes";
    for (size_t i = 0; i < Bytes.size(); ++i)
      bytes += (i ? ", " : " ") + std::to_string(Bytes[i]);
    parts.push_back(bytes);
  }
  for (const std::string &s : Signals)
    parts.push_back(s);
  std::string text;
  for (const std::string &p : parts)
    text += (text.empty() ? "" : "; ") + p;
  return text;
}

std::vector<TComparisonRow> CompareTraces(const TTraceFigures &a, const TTraceFigures &b, double periodShare) {
  std::vector<TComparisonRow> rows;
  auto ia = a.Ids().begin(), ib = b.Ids().begin();
  while (ia != a.Ids().end() || ib != b.Ids().end()) {
    const bool takeA = ib == b.Ids().end() || (ia != a.Ids().end() && ia->first <= ib->first);
    const bool takeB = ia == a.Ids().end() || (ib != b.Ids().end() && ib->first <= ia->first);
    const TTraceFigures::TId *fa = takeA ? &ia->second : nullptr;
    const TTraceFigures::TId *fb = takeB ? &ib->second : nullptr;
    TComparisonRow row;
    row.Key = takeA ? ia->first : ib->first;
    const TDbMessage *m = fa && fa->Message ? fa->Message : fb ? fb->Message : nullptr;
    if (m)
      row.Message = m->Name;
    row.OnlyInA = !fb;
    row.OnlyInB = !fa;
    if (fa) {
      row.CountA = fa->Count;
      row.PeriodMsA = fa->PeriodUs() / 1000;
    }
    if (fb) {
      row.CountB = fb->Count;
      row.PeriodMsB = fb->PeriodUs() / 1000;
    }
    if (fa && fb) {
      const double pa = row.PeriodMsA, pb = row.PeriodMsB;
      row.PeriodDiffers = (pa > 0) != (pb > 0) || std::fabs(pa - pb) > periodShare * std::max(pa, pb);
      for (int i = 0; i < std::max(fa->Longest, fb->Longest); ++i) {
        const auto at = static_cast<size_t>(i);
        if (i >= fa->Longest || i >= fb->Longest || fa->Min[at] != fb->Min[at] || fa->Max[at] != fb->Max[at])
          row.Bytes.push_back(i);
      }
      // Signals by name: the two traces' databases may differ.
      for (const auto &[index, ra] : fa->Signals) {
        if (!fa->Message)
          break;
        const std::string &name = fa->Message->Signals[static_cast<size_t>(index)].Name;
        const int other = fb->Message ? fb->Message->SignalIndex(name) : -1;
        const auto rb = fb->Signals.find(other);
        const bool differs = rb == fb->Signals.end() || ra.Min != rb->second.Min || ra.Max != rb->second.Max;
        if (!differs)
          continue;
        row.Signals.push_back(name + " " + Range(ra) + " -> " + (rb == fb->Signals.end() ? "none" : Range(rb->second)));
        row.SignalNames.push_back(fa->Message->Name + "." + name);
      }
    }
    rows.push_back(std::move(row));
    if (takeA)
      ++ia;
    if (takeB)
      ++ib;
  }
  return rows;
}
