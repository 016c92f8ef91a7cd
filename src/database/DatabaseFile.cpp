// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatabaseFile.h"
#include "DbcReader.h"
#include "KcdReader.h"
#include "SymReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

// Walks the text one sequence at a time. The lead byte's high bits say how many continuation bytes
// follow: 110xxxxx one, 1110xxxx two, 11110xxx three. Each of those must be 10xxxxxx. A lone
// continuation byte, or a lead of 11111xxx, fails at once.
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int more = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    // For an ASCII byte the right side is size + 1, which i never reaches. Otherwise the sequence
    // is cut off when its last byte, at i + more, would lie at or past the end. E.g. a two-byte
    // lead as the final byte gives i + 1 == size.
    if (more < 0 || i + static_cast<size_t>(more) >= s.size() + (more == 0))
      return false; // no lead byte, or cut off
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) >> 6) != 0x2)
        return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

// Each byte is taken as a Latin-1 code point, so bytes from 0x80 up become two UTF-8 bytes. E.g.
// 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
std::string Latin1ToUtf8(std::string_view s) {
  std::string out;
  // This leaves room for one byte in eight to need a second byte; if more do, the string just
  // grows.
  out.reserve(s.size() + s.size() / 8);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TDatabaseFormat FormatOf(std::string_view text) {
  // Only the first 4096 bytes decide, so telling the format costs the same for a text of any size.
  // A UTF-8 byte order mark is passed over first.
  std::string_view head = text.substr(0, 4096);
  if (head.substr(0, 3) == "\xEF\xBB\xBF")
    head.remove_prefix(3);
  const size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == '<')
    return TDatabaseFormat::Kcd;
  // The key counts only at the start of a line, or at the start of the text after the mark. The
  // same words later on a DBC line do not make the text SYM.
  for (size_t at = head.find("FormatVersion="); at != std::string_view::npos; at = head.find("FormatVersion=", at + 1))
    if (at == 0 || head[at - 1] == '\n' || head[at - 1] == '\r')
      return TDatabaseFormat::Sym;
  return TDatabaseFormat::Dbc;
}

} // namespace

TDatabaseFile ReadDatabaseText(std::string text) {
  TDatabaseFile r;
  // The text is at hand, so any Error set below means it is no database rather than unreadable.
  r.Readable = true;
  r.Format = FormatOf(text);
  if (r.Format == TDatabaseFormat::Kcd) {
    // XML says its own encoding.
    r.Database = ReadKcd(text);
  } else {
    if (!IsUtf8(text))
      text = Latin1ToUtf8(text);
    r.Database = r.Format == TDatabaseFormat::Sym ? ReadSym(text) : ReadDbc(text);
  }
  // Either message leaves Database set, so LoadDatabaseForProgram still lists the statements that
  // could not be read.
  if (r.Database->Messages.empty())
    r.Error = r.Database->ErrorCount == 0 ? "it describes no message" : "it describes no message that could be read";
  return r;
}

TDatabaseFile ReadDatabaseFile(const std::string &path) {
  TDatabaseFile r;
  struct stat st;
  // A failed stat leaves Readable false, and the message is the system's reason.
  if (::stat(path.c_str(), &st) != 0) {
    r.Error = std::strerror(errno);
    return r;
  }
  if (S_ISDIR(st.st_mode)) {
    r.Readable = true;
    r.Error = "it is a directory";
    return r;
  }
  // A database is a file of text on a disk: a device or a pipe could be
  // endless, and a file beyond any database's size would take the memory of
  // several of it.
  if (!S_ISREG(st.st_mode)) {
    r.Readable = true;
    r.Error = "it is no regular file (a device, a pipe or a FIFO), which a database is not read from";
    return r;
  }
  if (static_cast<uint64_t>(st.st_size) > MaxDatabaseBytes) {
    r.Readable = true;
    // The sizes are whole megabytes, rounded down by the shift.
    r.Error = "it has " + std::to_string(st.st_size >> 20) + " MB, more than any CAN database (at most " +
              std::to_string(MaxDatabaseBytes >> 20) + " MB are read)";
    return r;
  }
  const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    r.Error = std::strerror(errno);
    return r;
  }
  // One copy of the text, read in pieces; no more than the limit even if
  // the file grows meanwhile.
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0 && text.size() <= MaxDatabaseBytes)
    text.append(buffer, n);
  // When fread returns 0 it is either the end of the file or an error; ferror tells which.
  if (std::ferror(file.get())) {
    r.Error = std::strerror(errno);
    return r;
  }
  return ReadDatabaseText(std::move(text));
}

// Errors are listed up to most, then one line counts the rest of ErrorCount. Notes fill only what
// is left of most + 1 lines. E.g. with most 10, 12 errors and NoteCount 3 this gives 10 error
// lines, then "2 more statements not read", no note listed, and "3 more statements read otherwise
// than written".
std::vector<std::string> DatabaseProblems(const TDatabase &db, const std::string &path, size_t most) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < db.Errors.size() && i < most; ++i)
    lines.push_back(path + ":" + std::to_string(db.Errors[i].Line) + ": " + db.Errors[i].Text);
  const size_t errors = lines.size();
  if (db.ErrorCount > errors)
    lines.push_back(path + ": " + std::to_string(db.ErrorCount - errors) + " more statement" +
                    (db.ErrorCount - errors == 1 ? "" : "s") + " not read");
  const size_t before = lines.size();
  for (size_t i = 0; i < db.Notes.size() && lines.size() < most + 1; ++i)
    lines.push_back(path + ":" + std::to_string(db.Notes[i].Line) + ": " + db.Notes[i].Text);
  const size_t notes = lines.size() - before;
  if (db.NoteCount > notes)
    lines.push_back(path + ": " + std::to_string(db.NoteCount - notes) + " more statement" +
                    (db.NoteCount - notes == 1 ? "" : "s") + " read otherwise than written");
  return lines;
}

std::shared_ptr<const TDatabase> LoadDatabaseForProgram(const std::string &path, std::vector<std::string> &said) {
  TDatabaseFile file = ReadDatabaseFile(path);
  if (file.Database)
    for (std::string &problem : DatabaseProblems(*file.Database, path))
      said.push_back(std::move(problem));
  if (!file.Error.empty()) {
    // The prefix tells which side failed: a path that could not be read, or a file that was read
    // but is no database.
    said.push_back((file.Readable ? path + " is no CAN database: " : "cannot read " + path + ": ") + file.Error);
    return nullptr;
  }
  return std::make_shared<const TDatabase>(std::move(*file.Database));
}
