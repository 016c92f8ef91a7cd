// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of every program, read one way: options anywhere among
// the arguments, "--name=value" or "--name value" (and "-x value" for the
// one-letter ones), "--" ending the options, "-" an argument (standard
// input or output); a mistake said in one line, "Try 'PROGRAM --help'."
// after it, exit status 2.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct TOption {
  const char *Name;  // "ids" for --ids
  char Letter = 0;   // 'h' for -h; 0: none
  bool TakesValue = false;
  bool Repeats = false; // may be given more than once (each value kept)
};

class TCommandLine {
public:
  TCommandLine(std::string program, std::vector<TOption> options);

  // False with the mistake in Error().
  bool Parse(int argc, const char *const *argv);
  bool Parse(const std::vector<std::string> &arguments);

  bool Has(const std::string &name) const { return FValues.count(name) != 0; }
  // The option's value (the last one given), or fallback.
  std::string Value(const std::string &name, const std::string &fallback = {}) const;
  const std::vector<std::string> &Values(const std::string &name) const;
  const std::vector<std::string> &Arguments() const { return FArguments; }
  const std::string &Error() const { return FError; }
  const std::string &Program() const { return FProgram; }

  // "PROGRAM: problem" and "Try 'PROGRAM --help'." on standard error; 2.
  int Mistake(const std::string &problem) const;
  // "PROGRAM: problem" on standard error.
  void Say(const std::string &problem) const;

private:
  const TOption *Find(const std::string &name) const;
  const TOption *FindLetter(char letter) const;
  bool Take(const TOption &option, const std::string &value);

  std::string FProgram;
  std::vector<TOption> FOptions;
  std::map<std::string, std::vector<std::string>> FValues;
  std::vector<std::string> FArguments;
  std::string FError;
};

// A reader's "line 12: why" or "byte 400: why" as a program says it of its
// file: "FILE:12: why", "FILE: byte 400: why".
std::string WhereInFile(const std::string &file, const std::string &skipped);
