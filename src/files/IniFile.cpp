// SPDX-License-Identifier: GPL-3.0-or-later
// The INI object: reading, in-place writes, and saving all or nothing.
#include "IniFile.h"
#include "IniText.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

using namespace initext;

// Nothing is read here; Load runs on the first access.
TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

// Writes pending changes. Any exception is swallowed because a destructor must not throw.
TIniFile::~TIniFile() {
  try {
    UpdateFile();
  } catch (...) {
    // The owner saves explicitly and reports; this is the last resort.
  }
}

namespace {
QString TooLarge() {
  return QString("it is larger than %1 MiB").arg(TIniFile::MaxFileSize / (1024 * 1024));
}
} // namespace

QString TIniFile::ReadError() {
  Load();
  return FReadError;
}

// A TRef with the Owned bit set indexes FOwned. Otherwise it is a byte offset into FData, which
// FReplaced may redirect to a replacement in FOwned. An original line runs to the next '\n' with
// one '\r' before it dropped, or to the end of the data.
std::string_view TIniFile::Text(TRef ref) const {
  if (ref & Owned)
    return View(FOwned[ref & ~Owned]);
  if (auto r = FReplaced.find(ref); r != FReplaced.end())
    return View(FOwned[r->second]);
  const char *begin = FData.constData() + ref;
  const char *end = FData.constData() + FData.size();
  if (const void *nl = std::memchr(begin, '\n', static_cast<size_t>(end - begin))) {
    end = static_cast<const char *>(nl);
    if (end > begin && end[-1] == '\r')
      --end;
  }
  return {begin, static_cast<size_t>(end - begin)};
}

// Owned and replaced lines are always written with CRLF. An original line keeps its own end, and a
// last line with no newline reports None.
TIniFile::TLineEnd TIniFile::End(TRef ref) const {
  if ((ref & Owned) || FReplaced.count(ref))
    return TLineEnd::CrLf;
  const char *begin = FData.constData() + ref;
  const auto *nl = static_cast<const char *>(std::memchr(begin, '\n', static_cast<size_t>(FData.size() - ref)));
  if (!nl)
    return TLineEnd::None;
  return nl > begin && nl[-1] == '\r' ? TLineEnd::CrLf : TLineEnd::Lf;
}

void TIniFile::Load() {
  if (FLoaded)
    return;
  // Set before reading, so a failed read is not retried and its error stays. A missing file leaves
  // an empty document with no error, which a later save creates.
  FLoaded = true;
  FSections.assign(1, TSection{NoHeader, 0}); // lines before the first section
  QFileInfo info(FFileName);
  if (info.exists()) {
    QFile f(FFileName);
    if (!info.isFile()) {
      FReadError = "it is not a file";
      return;
    }
    if (info.size() > MaxFileSize) {
      FReadError = TooLarge();
      return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
      FReadError = f.errorString();
      return;
    }
    // Read what the file holds, never a buffer of the largest size allowed.
    FData = f.read(std::min<qint64>(info.size(), MaxFileSize) + 1);
    while (!f.atEnd() && FData.size() <= MaxFileSize)
      FData += f.read(MaxFileSize + 1 - FData.size());
    if (FData.size() > MaxFileSize) {
      FData.clear();
      FReadError = TooLarge();
      return;
    }
    // On any read error the data is dropped and FReadError is set, which later stops UpdateFile
    // from overwriting the file.
    if (f.error() != QFileDevice::NoError) {
      FData.clear();
      FReadError = f.errorString();
      return;
    }
  }
  qsizetype pos = 0;
  if (FData.startsWith("\xEF\xBB\xBF")) {
    // The byte-order mark is kept apart from the lines and written back first on save.
    FBom = FData.left(3);
    pos = 3;
  }
  FLines.reserve(static_cast<size_t>(std::count(FData.cbegin() + pos, FData.cend(), '\n')) + 1);
  while (pos < FData.size()) {
    const auto ref = static_cast<TRef>(pos);
    const std::string_view raw = Text(ref);
    const qsizetype next = pos + static_cast<qsizetype>(raw.size());
    // Skips the line end that Text left out. For "a=1\r\nb" the line "a=1" ends at offset 3, where
    // '\r' stands, so the next line starts at 5.
    pos = next < FData.size() && FData[next] == '\r' ? next + 2 : next + 1;
    std::string_view name;
    // Header lines do not go into FLines. A section's Begin is the index in FLines of the first
    // line after its header.
    if (SectionName(raw, name))
      FSections.push_back(TSection{ref, static_cast<uint32_t>(FLines.size())});
    else
      FLines.push_back(ref);
  }
  FLines.shrink_to_fit();
  IndexSections();
}

std::string_view TIniFile::SectionNameOf(uint32_t section) const {
  std::string_view name;
  SectionName(Text(FSections[section].Header), name);
  return name;
}

void TIniFile::IndexSections() {
  // The first section of a name is the one that counts.
  FSectionSlots.clear();
  uint32_t count = 0;
  auto nameOf = [this](uint32_t section) { return SectionNameOf(section); };
  // Section 0, the lines before any header, has no name and is never indexed. Erased sections are
  // left out.
  for (uint32_t i = 1; i < FSections.size(); ++i)
    if (FSections[i].Header != Erased)
      Insert(FSectionSlots, count, i, nameOf);
  FSectionCount = count;
}

int TIniFile::FindSection(std::string_view name) const {
  const size_t slot = Probe(FSectionSlots, name, [this](uint32_t section) { return SectionNameOf(section); });
  // Returns -1 when no live section has the name.
  return slot < FSectionSlots.size() && FSectionSlots[slot] != EmptySlot ? static_cast<int>(FSectionSlots[slot]) : -1;
}

uint32_t TIniFile::SectionEnd(uint32_t section) const {
  // Sections added by WriteString begin at FLines.size(), which never grows after Load. Their
  // range is therefore empty, and their keys live only in Added.
  return section + 1 < FSections.size() ? FSections[section + 1].Begin : static_cast<uint32_t>(FLines.size());
}

TIniFile::TSectionKeys &TIniFile::Keys(uint32_t section) {
  // A section's key index is built on its first use and kept in FKeys.
  auto [it, fresh] = FKeys.try_emplace(section);
  if (fresh)
    for (uint32_t i = FSections[section].Begin, end = SectionEnd(section); i < end; ++i)
      AddKey(it->second, FLines[i]);
  return it->second;
}

void TIniFile::AddKey(TSectionKeys &keys, TRef ref) {
  // Lines with no key are not indexed.
  if (!KeyOf(Text(ref)).empty())
    Insert(keys.Slots, keys.Count, ref, [this](TRef r) { return KeyOf(Text(r)); });
}

const TIniFile::TRef *TIniFile::FindKey(TSectionKeys &keys, std::string_view key) const {
  const size_t slot = Probe(keys.Slots, key, [this](TRef r) { return KeyOf(Text(r)); });
  return slot < keys.Slots.size() && keys.Slots[slot] != EmptySlot ? &keys.Slots[slot] : nullptr;
}

const TIniFile::TRef *TIniFile::Find(const QString &section, const QString &key) {
  Load();
  const int s = FindSection(View(section.toLatin1()));
  if (s < 0)
    return nullptr;
  // The key is trimmed before lookup, as WriteString trims it. The result is null when either the
  // section or the key is absent.
  return FindKey(Keys(static_cast<uint32_t>(s)), View(key.toLatin1().trimmed()));
}

void TIniFile::EraseSection(const QString &section) {
  Load();
  const QByteArray name = section.toLatin1();
  if (FindSection(View(name)) < 0)
    return;
  // Every section of the name; the lines before the first header are never
  // one.
  for (uint32_t i = 1; i < FSections.size(); ++i) {
    // Sections are marked Erased rather than removed, so indices held in FSections and FKeys stay
    // valid. UpdateFile then skips the header and all lines of an erased section.
    if (FSections[i].Header != Erased && EqualNoCase(SectionNameOf(i), View(name))) {
      FSections[i].Header = Erased;
      FKeys.erase(i);
    }
  }
  IndexSections();
  FDirty = true;
}

int TIniFile::KeyCount(const QString &section) {
  Load();
  const int s = FindSection(View(section.toLatin1()));
  // Counts only the indexed keys of the first section of the name.
  return s < 0 ? 0 : static_cast<int>(Keys(static_cast<uint32_t>(s)).Count);
}

bool TIniFile::HasSection(const QString &section) {
  Load();
  return FindSection(View(section.toLatin1())) >= 0;
}

bool TIniFile::ParseInteger(const QByteArray &text, int &value) {
  const std::string_view t = TrimBlanks(View(text));
  bool negative = false;
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+'))
    negative = t[i++] == '-';
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Text that is empty after the sign and prefix, such as "-" or "$", is rejected.
  if (i >= t.size())
    return false;
  quint64 magnitude = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    magnitude = magnitude * base + d;
    // The running value is capped at 32 bits after each digit, so long input fails early instead
    // of overflowing.
    if (magnitude > 0xFFFFFFFFull)
      return false;
  }
  if (base == 16) {
    // Hexadecimal text is a 32-bit pattern: $FFFFFFFF reads as -1.
    quint32 bits = static_cast<quint32>(magnitude);
    if (negative)
      bits = 0u - bits;
    value = static_cast<int>(bits);
    return true;
  }
  // Decimal range is -2147483648 to 2147483647. A negative magnitude of 0x80000000 is converted
  // through qint64 to reach the minimum.
  if (negative ? magnitude > 0x80000000ull : magnitude > 0x7FFFFFFFull)
    return false;
  value = negative ? static_cast<int>(-static_cast<qint64>(magnitude)) : static_cast<int>(magnitude);
  return true;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) {
  const TRef *l = Find(section, key);
  int v;
  if (!l)
    return defaultValue;
  const std::string_view value = ValueOf(Text(*l));
  // The default is returned both for a missing key and for an unparseable value.
  return ParseInteger(QByteArray(value.data(), static_cast<qsizetype>(value.size())), v) ? v : defaultValue;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) {
  const TRef *l = Find(section, key);
  if (!l)
    return defaultValue;
  const std::string_view value = ValueOf(Text(*l));
  return QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()));
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value) {
  Load();
  const QByteArray name = section.toLatin1();
  int s = FindSection(View(name));
  if (s < 0) {
    // A new section's header is an owned line. Its empty line range puts it after all original
    // lines on save.
    FOwned.push_back("[" + name + "]");
    s = static_cast<int>(FSections.size());
    FSections.push_back(TSection{static_cast<TRef>(FOwned.size() - 1) | Owned, static_cast<uint32_t>(FLines.size())});
    Insert(FSectionSlots, FSectionCount, static_cast<uint32_t>(s),
           [this](uint32_t section) { return SectionNameOf(section); });
  }
  TSectionKeys &keys = Keys(static_cast<uint32_t>(s));
  const QByteArray keyBytes = OneLine(key).trimmed();
  const QByteArray raw = keyBytes + "=" + OneLine(value);
  if (const TRef *found = FindKey(keys, View(keyBytes))) {
    // An identical value on a CRLF line needs no write. An original LF line is replaced even when
    // equal, so it is rewritten with CRLF.
    if (Text(*found) == View(raw) && End(*found) == TLineEnd::CrLf)
      return;
    if (*found & Owned)
      FOwned[*found & ~Owned] = raw;
    else if (auto r = FReplaced.find(*found); r != FReplaced.end())
      FOwned[r->second] = raw;
    else {
      // The original ref stays in FLines and in the key index; FReplaced only redirects its text,
      // so the line keeps its place in the file.
      FOwned.push_back(raw);
      FReplaced.emplace(*found, static_cast<uint32_t>(FOwned.size() - 1));
    }
    FDirty = true;
    return;
  }
  FOwned.push_back(raw);
  const TRef ref = static_cast<TRef>(FOwned.size() - 1) | Owned;
  keys.Added.push_back(ref);
  AddKey(keys, ref);
  FDirty = true;
}

void TIniFile::UpdateFile() {
  if (!FDirty)
    return;
  // Saving after a failed read would replace the file with only what was written in this session.
  if (!FReadError.isEmpty())
    throw EIniFileError(QString("The file \"%1\" could not be read (%2), so it is not overwritten.")
                            .arg(FFileName, FReadError).toStdString());
  // A file whose owner has no write permission stays as it is, also for a
  // user (root) whom the system would let write it anyway.
  struct stat st;
  QByteArray native = QFile::encodeName(FFileName);
  if (::stat(native.constData(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      throw EIniFileError(QString("\"%1\" is not a file.").arg(FFileName).toStdString());
    if (!(st.st_mode & S_IWUSR))
      throw EIniFileError(QString("The file \"%1\" is read-only.").arg(FFileName).toStdString());
  }

  QByteArray out = FBom;
  out.reserve(FData.size() + static_cast<qsizetype>(FOwned.size()) * 32);
  // A line keeps the end it had; one that was last without an end gets one
  // when lines follow it.
  auto put = [&](TRef ref) {
    // A preceding line that had no end gets CRLF once another line follows it; nothing is added
    // directly after the BOM.
    if (out.size() > FBom.size() && !out.endsWith('\n'))
      out += "\r\n";
    const std::string_view raw = Text(ref);
    out.append(raw.data(), static_cast<qsizetype>(raw.size()));
    const TLineEnd end = End(ref);
    if (end == TLineEnd::CrLf)
      out += "\r\n";
    else if (end == TLineEnd::Lf)
      out += '\n';
  };
  for (uint32_t s = 0; s < FSections.size(); ++s) {
    const TSection &sec = FSections[s];
    if (sec.Header == Erased)
      continue;
    if (sec.Header != NoHeader)
      put(sec.Header);
    const uint32_t end = SectionEnd(s);
    // New keys go after the section's last non-blank line.
    uint32_t lastFilled = end;
    auto keys = FKeys.find(s);
    const bool added = keys != FKeys.end() && !keys->second.Added.empty();
    // With keys to add, trailing blank lines are held back, so "a=1", "", "" plus b=2 is written
    // as "a=1", "b=2", "", "".
    while (added && lastFilled > sec.Begin && TrimBlanks(Text(FLines[lastFilled - 1])).empty())
      --lastFilled;
    for (uint32_t i = sec.Begin; i < lastFilled; ++i)
      put(FLines[i]);
    if (added)
      for (TRef ref : keys->second.Added)
        put(ref);
    for (uint32_t i = lastFilled; i < end; ++i)
      put(FLines[i]);
    // Stops building once past the limit; the check below then refuses the save.
    if (out.size() > MaxFileSize)
      break;
  }
  if (out.size() > MaxFileSize)
    throw EIniFileError(QString("The file \"%1\" is not written: it would be larger than %2 MiB, the most that is read back.")
                            .arg(FFileName).arg(MaxFileSize / (1024 * 1024)).toStdString());
  QSaveFile f(FFileName);
  // QSaveFile writes a temporary file and replaces the target only on commit, so a failure leaves
  // the old file whole. cancelWriting discards the temporary file.
  if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
    QString reason = f.errorString();
    f.cancelWriting();
    throw EIniFileError(QString("The file \"%1\" could not be written: %2").arg(FFileName, reason).toStdString());
  }
  // Cleared only after success, so a failed save stays pending and the destructor tries again.
  FDirty = false;
}
