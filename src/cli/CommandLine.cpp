// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <utility>

TCommandLine::TCommandLine(std::string program, std::vector<TOption> options)
    : FProgram(std::move(program)), FOptions(std::move(options)) {}

const TOption *TCommandLine::Find(const std::string &name) const {
  for (const TOption &o : FOptions)
    if (name == o.Name)
      return &o;
  return nullptr;
}

const TOption *TCommandLine::FindLetter(char letter) const {
  for (const TOption &o : FOptions)
    if (o.Letter != 0 && o.Letter == letter)
      return &o;
  return nullptr;
}

bool TCommandLine::Take(const TOption &option, const std::string &value) {
  std::vector<std::string> &values = FValues[option.Name];
  if (!values.empty() && !option.Repeats && option.TakesValue) {
    FError = std::string("--") + option.Name + " is given twice";
    return false;
  }
  values.push_back(value);
  return true;
}

bool TCommandLine::Parse(int argc, const char *const *argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.emplace_back(argv[i]);
  return Parse(arguments);
}

bool TCommandLine::Parse(const std::vector<std::string> &arguments) {
  FValues.clear();
  FArguments.clear();
  FError.clear();
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string &a = arguments[i];
    if (a == "--") {
      FArguments.insert(FArguments.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      return true;
    }
    if (a.size() < 2 || a[0] != '-') {
      FArguments.push_back(a); // "-" is standard input or output
      continue;
    }
    const TOption *option = nullptr;
    std::string value;
    bool hasValue = false;
    if (a[1] == '-') {
      const size_t eq = a.find('=');
      const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      option = Find(name);
      if (!option) {
        FError = "unknown option --" + name;
        return false;
      }
      if (eq != std::string::npos) {
        if (!option->TakesValue) {
          FError = "--" + name + " takes no value";
          return false;
        }
        value = a.substr(eq + 1);
        hasValue = true;
      }
    } else {
      option = FindLetter(a[1]);
      if (!option) {
        FError = "unknown option " + a.substr(0, 2);
        return false;
      }
      if (a.size() > 2) {
        if (!option->TakesValue) {
          FError = "-" + std::string(1, a[1]) + " takes no value";
          return false;
        }
        value = a.substr(2);
        hasValue = true;
      }
    }
    if (option->TakesValue && !hasValue) {
      if (i + 1 == arguments.size()) {
        FError = std::string("--") + option->Name + " needs a value";
        return false;
      }
      value = arguments[++i];
    }
    if (!Take(*option, value))
      return false;
  }
  return true;
}

std::string TCommandLine::Value(const std::string &name, const std::string &fallback) const {
  const auto it = FValues.find(name);
  return it == FValues.end() || it->second.empty() ? fallback : it->second.back();
}

const std::vector<std::string> &TCommandLine::Values(const std::string &name) const {
  static const std::vector<std::string> None;
  const auto it = FValues.find(name);
  return it == FValues.end() ? None : it->second;
}

int TCommandLine::Mistake(const std::string &problem) const {
  Say(problem);
  std::fprintf(stderr, "Try '%s --help'.\n", FProgram.c_str());
  return 2;
}

void TCommandLine::Say(const std::string &problem) const {
  std::fprintf(stderr, "%s: %s\n", FProgram.c_str(), problem.c_str());
}

std::string WhereInFile(const std::string &file, const std::string &skipped) {
  if (skipped.rfind("line ", 0) == 0) {
    const size_t colon = skipped.find(':');
    if (colon != std::string::npos)
      return file + ":" + skipped.substr(5, colon - 5) + skipped.substr(colon);
  }
  return file + ": " + skipped;
}
