// SPDX-License-Identifier: GPL-3.0-or-later
// molvar-bridge's command line and its help text.
#include "BridgeOptions.h"

#include "files/AdapterSetup.h"
#include "cli/CommandLine.h"

#include <cstdlib>

// The exit codes listed here must match the constants in bridgeexit, and the bit rates listed here
// and in ParseBridgeOptions's error message are text only: SpeedOfBitRate decides which rates are
// accepted.
const char *const BridgeUsage =
    "Usage: molvar-bridge [OPTION]... IFACE\n"
    "Connects a Molvar USB-to-CAN adapter to the SocketCAN interface IFACE\n"
    "(a vcan interface or any CAN interface that is up) and copies frames both\n"
    "ways until it is stopped with SIGINT (Ctrl+C) or SIGTERM.\n"
    "\n"
    "  -s, --serial S         the adapter with serial number S (default: the first)\n"
    "  -f, --setup FILE.vni   bit rate, switches and the 14 filter banks from a\n"
    "                         set-up file saved by Molvar\n"
    "  -b, --bitrate RATE     bit rate in bit/s: 10000, 20000, 50000, 100000,\n"
    "                         125000, 250000, 500000 or 1000000 (default: the\n"
    "                         set-up file's, else 500000)\n"
    "  -l, --loopback         adapter loopback mode on\n"
    "      --termination on|off     bus termination (default: on)\n"
    "      --retransmission on|off  automatic retransmission (default: on)\n"
    "  -v, --verbose          print each frame in candump's format, and drops as\n"
    "                         they happen\n"
    "      --database FILE.dbc  with --verbose, after each frame its signals as\n"
    "                         molvar-decode prints them\n"
    "  -h, --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "\n"
    "Options override the set-up file. Without a set-up file every filter bank\n"
    "but the first is off and the first lets every frame through.\n"
    "\n"
    "Frames from the adapter are written to IFACE with their identifier type,\n"
    "remote flag and length; frames other programs write to IFACE go to the\n"
    "adapter. On exit the counters are printed: frames each way and frames\n"
    "dropped (adapter receive queue full, IFACE refusing a frame, the adapter\n"
    "gone before taking a frame, a frame the adapter had not accepted when the\n"
    "bridge stopped, IFACE's receive buffer overflowing). Frames count as sent\n"
    "to the adapter once it has accepted them.\n"
    "\n"
    "Exit status:\n"
    "  0  stopped by SIGINT or SIGTERM; the adapter was closed\n"
    "  2  wrong command line\n"
    "  3  no adapter found, or the connection to it failed\n"
    "  4  IFACE does not exist, is down, or CAN sockets are not available\n"
    "  5  the set-up file or the database cannot be read\n"
    "  6  the adapter went away while bridging\n"
    "  7  IFACE went away while bridging\n";

namespace {
// Only the exact lowercase words count, so "ON", "1" or an empty value give nullopt, and the
// caller turns that into a command-line error naming the option.
std::optional<bool> OnOff(const std::string &v) {
  if (v == "on")
    return true;
  if (v == "off")
    return false;
  return std::nullopt;
}
} // namespace

std::optional<TBridgeOptions> ParseBridgeOptions(const std::vector<std::string> &args, std::string &error) {
  // The entries marked true are the options later read with Value. A 0 letter leaves an option
  // with only its long form, as the help text shows for --database, --termination and
  // --retransmission.
  TCommandLine line("molvar-bridge", {{"serial", 's', true},
                                      {"setup", 'f', true},
                                      {"database", 0, true},
                                      {"bitrate", 'b', true},
                                      {"termination", 0, true},
                                      {"retransmission", 0, true},
                                      {"loopback", 'l'},
                                      {"verbose", 'v'},
                                      {"help", 'h'},
                                      {"version"}});
  if (!line.Parse(args)) {
    error = line.Error();
    return std::nullopt;
  }
  TBridgeOptions o;
  o.Help = line.Has("help");
  o.Version = line.Has("version");
  o.Loopback = line.Has("loopback");
  o.Verbose = line.Has("verbose");
  o.SetupFile = line.Value("setup");
  o.Database = line.Value("database");
  // Has is tested first so that an absent --serial leaves Serial empty, meaning the first adapter
  // found. An explicit empty value such as --serial "" is refused instead of falling back to that
  // default.
  if (line.Has("serial")) {
    o.Serial = line.Value("serial");
    if (o.Serial.empty()) {
      error = "the serial number is empty";
      return std::nullopt;
    }
  }
  if (line.Has("bitrate")) {
    const std::string value = line.Value("bitrate");
    // The empty test is needed because strtol on "" returns 0 with end at the terminator, so the
    // *end test alone would pass it. "500k" stops end at 'k' and fails. The upper bound is checked
    // on the long before narrowing to int, so a huge value cannot wrap into range.
    char *end = nullptr;
    const long rate = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || rate <= 0 || rate > 1000000 || !SpeedOfBitRate(static_cast<int>(rate))) {
      error = "bit rate \"" + value + "\" is not one the adapter offers (10000, 20000, 50000, 100000, "
              "125000, 250000, 500000, 1000000)";
      return std::nullopt;
    }
    o.BitRate = static_cast<int>(rate);
  }
  // Both on/off options share one check. The member to set is chosen by comparing the name, and
  // the error reads, for example, --termination takes on or off, not "maybe".
  for (const char *name : {"termination", "retransmission"})
    if (line.Has(name)) {
      const auto v = OnOff(line.Value(name));
      if (!v) {
        error = "--" + std::string(name) + " takes on or off, not \"" + line.Value(name) + "\"";
        return std::nullopt;
      }
      (std::string(name) == "termination" ? o.Termination : o.Retransmission) = *v;
    }
  // Help and version return before the interface is required, so "molvar-bridge --help" needs no
  // IFACE. Option errors found above still win, so "--help --bitrate 7" fails.
  if (o.Help || o.Version)
    return o;
  const std::vector<std::string> &positional = line.Arguments();
  // Exactly one positional argument is taken as the interface; zero or several are both errors,
  // with different messages.
  if (positional.size() != 1) {
    error = positional.empty() ? "no CAN interface given" : "more than one CAN interface given";
    return std::nullopt;
  }
  o.Interface = positional[0];
  return o;
}
