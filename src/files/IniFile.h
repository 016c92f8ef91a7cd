// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An INI file bound to one path, with typed reads that take a default and
// writes in place.
//
// The file is read once, on first use, and kept in memory; writes change the
// copy and UpdateFile() (or the destructor, at the latest) writes the whole
// file once, through a temporary file renamed over the old one, so a failed
// save leaves the previous file intact. Every line the writes do not touch
// (comments, unknown sections, other programs' keys) is written back byte for
// byte, with its own line end; the lines written end in CR LF.

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

class EIniFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
public:
  // Files larger than this are not taken for settings or set-up files: they
  // read as empty and are never overwritten.
  static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

  explicit TIniFile(QString fileName);
  ~TIniFile();
  TIniFile(const TIniFile &) = delete;
  TIniFile &operator=(const TIniFile &) = delete;

  const QString &FileName() const { return FFileName; }
  // Why a file that exists could not be read (then it reads as empty); empty
  // when it was read or does not exist.
  QString ReadError();

  bool HasSection(const QString &section);
  bool HasKey(const QString &section, const QString &key) { return Find(section, key) != nullptr; }
  // The keys of the section, each once.
  int KeyCount(const QString &section);
  int ReadInteger(const QString &section, const QString &key, int defaultValue);
  QString ReadString(const QString &section, const QString &key, const QString &defaultValue);
  void WriteInteger(const QString &section, const QString &key, int value);
  void WriteString(const QString &section, const QString &key, const QString &value);
  // Removes the section (every section of that name) with all its lines.
  void EraseSection(const QString &section);

  // Writes buffered changes to the file; throws EIniFileError naming the file
  // when it cannot be written, or would be larger than a file this class
  // reads (so that whatever is written reads back). Does nothing when there
  // is nothing to write.
  void UpdateFile();

  // The reading rule for integers: decimal with an optional sign, or
  // hexadecimal after "$" or "0x"; anything else gives no value.
  static bool ParseInteger(const QByteArray &text, int &value);

private:
  // A line of the file (its offset in FData) or one written here (Owned and
  // its index in FOwned). The file's lines are read where they lie, so a
  // file costs little more than its own size, whatever it holds.
  using TRef = uint32_t;
  static constexpr TRef Owned = 0x80000000u;
  static constexpr TRef NoHeader = 0xFFFFFFFFu; // the lines before any section
  static constexpr TRef Erased = 0xFFFFFFFEu;
  // How a line ended in the file; lines written here end in CR LF.
  enum class TLineEnd : uint8_t { CrLf, Lf, None };
  struct TSection {
    TRef Header;
    uint32_t Begin; // its lines of the file: FLines[Begin, next section's Begin)
  };
  // Made for a section when it is first looked up or written.
  struct TSectionKeys {
    std::vector<TRef> Added;     // new keys, written after its last non-blank line
    std::vector<uint32_t> Slots; // its keys' first lines, by the key's hash
    uint32_t Count = 0;
  };

  void Load();
  void IndexSections();
  std::string_view Text(TRef ref) const;
  TLineEnd End(TRef ref) const;
  uint32_t SectionEnd(uint32_t section) const;
  std::string_view SectionNameOf(uint32_t section) const;
  int FindSection(std::string_view name) const;
  TSectionKeys &Keys(uint32_t section);
  const TRef *FindKey(TSectionKeys &keys, std::string_view key) const;
  void AddKey(TSectionKeys &keys, TRef ref);
  const TRef *Find(const QString &section, const QString &key);

  QString FFileName;
  bool FLoaded = false;
  QString FReadError; // present but not readable: never overwrite it
  bool FDirty = false;
  QByteArray FBom;
  QByteArray FData;
  std::vector<TRef> FLines; // the file's lines but its section headers
  std::vector<TSection> FSections;
  std::vector<uint32_t> FSectionSlots; // the first section of each name, by its hash
  uint32_t FSectionCount = 0;
  std::vector<QByteArray> FOwned;
  std::unordered_map<TRef, uint32_t> FReplaced; // a line of the file, rewritten
  std::unordered_map<uint32_t, TSectionKeys> FKeys;
};
