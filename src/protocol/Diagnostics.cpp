// SPDX-License-Identifier: GPL-3.0-or-later
#include "Diagnostics.h"

#include "frame/Numbers.h"

#include <cstdio>
#include <utility>

namespace {

// A positive answer's first byte is its service plus this offset; DescribeDiagnostic subtracts it.
constexpr uint8_t PositiveOffset = 0x40;
constexpr uint8_t NegativeResponse = 0x7F;
// The third byte of a negative answer when the final answer comes later; IsResponsePending checks
// for it.
constexpr uint8_t ResponsePending = 0x78;

struct TName {
  unsigned Code;
  const char *Name;
};

// Linear search in which the first match wins. nullptr means the code is not listed, and callers
// fall back to the number or an empty name.
template <size_t N> const char *Lookup(const TName (&table)[N], unsigned code) {
  for (const TName &n : table)
    if (n.Code == code)
      return n.Name;
  return nullptr;
}

// UdsServiceName returns an empty name for services not listed here. DescribeDiagnostic uses that
// to decide whether a byte is a known UDS service.
const TName Services[] = {
    {0x10, "DiagnosticSessionControl"}, {0x11, "ECUReset"},
    {0x14, "ClearDiagnosticInformation"}, {0x19, "ReadDTCInformation"},
    {0x22, "ReadDataByIdentifier"}, {0x23, "ReadMemoryByAddress"},
    {0x24, "ReadScalingDataByIdentifier"}, {0x27, "SecurityAccess"},
    {0x28, "CommunicationControl"}, {0x29, "Authentication"},
    {0x2A, "ReadDataByPeriodicIdentifier"}, {0x2C, "DynamicallyDefineDataIdentifier"},
    {0x2E, "WriteDataByIdentifier"}, {0x2F, "InputOutputControlByIdentifier"},
    {0x31, "RoutineControl"}, {0x34, "RequestDownload"},
    {0x35, "RequestUpload"}, {0x36, "TransferData"},
    {0x37, "RequestTransferExit"}, {0x38, "RequestFileTransfer"},
    {0x3D, "WriteMemoryByAddress"}, {0x3E, "TesterPresent"},
    {0x83, "AccessTimingParameter"}, {0x84, "SecuredDataTransmission"},
    {0x85, "ControlDTCSetting"}, {0x86, "ResponseOnEvent"},
    {0x87, "LinkControl"},
};

// Looked up by UdsNegativeResponseName; unlisted codes read "code XX".
const TName NegativeCodes[] = {
    {0x10, "generalReject"},
    {0x11, "serviceNotSupported"},
    {0x12, "subFunctionNotSupported"},
    {0x13, "incorrectMessageLengthOrInvalidFormat"},
    {0x14, "responseTooLong"},
    {0x21, "busyRepeatRequest"},
    {0x22, "conditionsNotCorrect"},
    {0x24, "requestSequenceError"},
    {0x25, "noResponseFromSubnetComponent"},
    {0x26, "failurePreventsExecutionOfRequestedAction"},
    {0x31, "requestOutOfRange"},
    {0x33, "securityAccessDenied"},
    {0x34, "authenticationRequired"},
    {0x35, "invalidKey"},
    {0x36, "exceededNumberOfAttempts"},
    {0x37, "requiredTimeDelayNotExpired"},
    {0x70, "uploadDownloadNotAccepted"},
    {0x71, "transferDataSuspended"},
    {0x72, "generalProgrammingFailure"},
    {0x73, "wrongBlockSequenceCounter"},
    {0x78, "requestCorrectlyReceivedResponsePending"},
    {0x7E, "subFunctionNotSupportedInActiveSession"},
    {0x7F, "serviceNotSupportedInActiveSession"},
    {0x81, "rpmTooHigh"},
    {0x82, "rpmTooLow"},
    {0x83, "engineIsRunning"},
    {0x84, "engineIsNotRunning"},
    {0x85, "engineRunTimeTooLow"},
    {0x86, "temperatureTooHigh"},
    {0x87, "temperatureTooLow"},
    {0x88, "vehicleSpeedTooHigh"},
    {0x89, "vehicleSpeedTooLow"},
    {0x8A, "throttlePedalTooHigh"},
    {0x8B, "throttlePedalTooLow"},
    {0x8C, "transmissionRangeNotInNeutral"},
    {0x8D, "transmissionRangeNotInGear"},
    {0x8F, "brakeSwitchesNotClosed"},
    {0x90, "shifterLeverNotInPark"},
    {0x91, "torqueConverterClutchLocked"},
    {0x92, "voltageTooHigh"},
    {0x93, "voltageTooLow"},
};

// Two-byte data identifiers. DidText puts the name beside the number, and UdsDataIdentifierName
// returns it alone.
const TName DataIdentifiers[] = {
    {0xF180, "BootSoftwareIdentification"},
    {0xF181, "ApplicationSoftwareIdentification"},
    {0xF182, "ApplicationDataIdentification"},
    {0xF183, "BootSoftwareFingerprint"},
    {0xF184, "ApplicationSoftwareFingerprint"},
    {0xF186, "ActiveDiagnosticSession"},
    {0xF187, "SparePartNumber"},
    {0xF188, "ECUSoftwareNumber"},
    {0xF189, "ECUSoftwareVersionNumber"},
    {0xF18A, "SystemSupplierIdentifier"},
    {0xF18B, "ECUManufacturingDate"},
    {0xF18C, "ECUSerialNumber"},
    {0xF190, "VIN"},
    {0xF191, "ECUHardwareNumber"},
    {0xF192, "SupplierECUHardwareNumber"},
    {0xF193, "SupplierECUHardwareVersionNumber"},
    {0xF194, "SupplierECUSoftwareNumber"},
    {0xF195, "SupplierECUSoftwareVersionNumber"},
    {0xF197, "SystemName"},
    {0xF198, "RepairShopCode"},
    {0xF199, "ProgrammingDate"},
    {0xF19D, "ECUInstallationDate"},
};

// Sub-function tables. SubFunction looks them up with the top bit cleared.
const TName Sessions[] = {{1, "defaultSession"},
                          {2, "programmingSession"},
                          {3, "extendedDiagnosticSession"},
                          {4, "safetySystemDiagnosticSession"}};
const TName Resets[] = {{1, "hardReset"},
                        {2, "keyOffOnReset"},
                        {3, "softReset"},
                        {4, "enableRapidPowerShutDown"},
                        {5, "disableRapidPowerShutDown"}};
const TName DtcReports[] = {{0x01, "reportNumberOfDTCByStatusMask"},
                            {0x02, "reportDTCByStatusMask"},
                            {0x03, "reportDTCSnapshotIdentification"},
                            {0x04, "reportDTCSnapshotRecordByDTCNumber"},
                            {0x06, "reportDTCExtDataRecordByDTCNumber"},
                            {0x0A, "reportSupportedDTC"},
                            {0x0B, "reportFirstTestFailedDTC"},
                            {0x0D, "reportMostRecentTestFailedDTC"}};
const TName Routines[] = {{1, "startRoutine"}, {2, "stopRoutine"}, {3, "requestRoutineResults"}};
const TName Communication[] = {{0, "enableRxAndTx"},
                               {1, "enableRxAndDisableTx"},
                               {2, "disableRxAndEnableTx"},
                               {3, "disableRxAndTx"}};
const TName DtcSettings[] = {{1, "on"}, {2, "off"}};
const TName IoControls[] = {{0, "returnControlToECU"},
                            {1, "resetToDefault"},
                            {2, "freezeCurrentState"},
                            {3, "shortTermAdjustment"}};

// Indexed by bit number, bit 0 first; StatusText lists the set bits in this order.
const char *const StatusBits[] = {"testFailed",
                                  "testFailedThisOperationCycle",
                                  "pendingDTC",
                                  "confirmedDTC",
                                  "testNotCompletedSinceLastClear",
                                  "testFailedSinceLastClear",
                                  "testNotCompletedThisOperationCycle",
                                  "warningIndicatorRequested"};

// Upper-case hex separated by single spaces: bytes 01 AB give "01 AB", and zero bytes give an
// empty string. b fits " XX" plus its terminator.
std::string Hex(const uint8_t *p, size_t n) {
  std::string text;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    text += b;
  }
  return text;
}

// Zero-padded to at least the given number of digits; wider values keep every digit, so Hex2(0x1F,
// 1) gives "1F".
std::string Hex2(unsigned v, int digits) {
  char b[12];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

std::string Named(const char *name, unsigned code, int digits) {
  return name ? std::string(name) : Hex2(code, digits);
}

// Identification data as text when it is all printable, else as bytes.
std::string Value(const uint8_t *p, size_t n) {
  // Trailing zero, space and FF bytes count as padding and are trimmed before the test. The quoted
  // text uses the trimmed length, but the hex form shows all n bytes. For example, 41 42 00 FF is
  // quoted as two characters. All-padding data shows as hex.
  size_t end = n;
  while (end > 0 && (p[end - 1] == 0 || p[end - 1] == ' ' || p[end - 1] == 0xFF))
    --end;
  bool text = end > 0;
  for (size_t i = 0; i < end && text; ++i)
    text = p[i] >= 0x20 && p[i] < 0x7F;
  return text ? '"' + std::string(reinterpret_cast<const char *>(p), end) + '"' : Hex(p, n);
}

// For example, 0x09 has bits 0 and 3 set and gives "09 (testFailed,confirmedDTC)". 00 gives just
// "00".
std::string StatusText(uint8_t status) {
  std::string text = Hex2(status, 2);
  std::string bits;
  for (int b = 0; b < 8; ++b)
    if (status >> b & 1)
      bits += (bits.empty() ? "" : ",") + std::string(StatusBits[b]);
  return bits.empty() ? text : text + " (" + bits + ")";
}

// "F190 VIN": the number, by which ECU documents and traces know it, and
// the name when the identifier is a common one.
std::string DidText(unsigned did) {
  const char *name = Lookup(DataIdentifiers, did);
  return name ? Hex2(did, 4) + ' ' + name : Hex2(did, 4);
}

std::string Dids(const uint8_t *p, size_t n) {
  std::string text;
  // Reads two-byte identifiers in pairs; an odd last byte is left out.
  for (size_t i = 0; i + 1 < n; i += 2) {
    const unsigned did = p[i] << 8 | p[i + 1];
    text += ' ' + DidText(did);
  }
  return text;
}

// A sub-function byte: its name, and whether the positive answer is
// suppressed (its top bit).
template <size_t N> std::string SubFunction(const TName (&table)[N], uint8_t sub) {
  // For example, 0x83 with Sessions gives "extendedDiagnosticSession (no positive response)", and
  // an unlisted 0x05 gives "05".
  std::string text = Named(Lookup(table, sub & 0x7F), sub & 0x7F, 2);
  return sub & 0x80 ? text + " (no positive response)" : text;
}

// A memory request from its address-and-length format byte at p[at]:
// " address 0x... size N", or its bytes when the format does not fit.
std::string Memory(const uint8_t *p, size_t n, size_t at) {
  // No format byte yields no text at all.
  if (n <= at)
    return std::string();
  // The high nibble is the number of size bytes and the low nibble the number of address bytes.
  // With format 24 and then 00 00 10 00 01 00, the text reads "address 0x00001000 size 256". Any
  // bytes past those follow as hex, such as a write's data.
  const size_t sizeBytes = p[at] >> 4, addressBytes = p[at] & 0x0F;
  if (sizeBytes == 0 || sizeBytes > 4 || addressBytes == 0 || addressBytes > 5 ||
      n < at + 1 + addressBytes + sizeBytes)
    return ": " + Hex(p + at, n - at);
  uint64_t address = 0, size = 0;
  for (size_t i = 0; i < addressBytes; ++i)
    address = address << 8 | p[at + 1 + i];
  for (size_t i = 0; i < sizeBytes; ++i)
    size = size << 8 | p[at + 1 + addressBytes + i];
  char text[64];
  std::snprintf(text, sizeof text, " address 0x%0*llX size %llu", static_cast<int>(addressBytes * 2),
                static_cast<unsigned long long>(address), static_cast<unsigned long long>(size));
  std::string result = text;
  const size_t rest = at + 1 + addressBytes + sizeBytes;
  return n > rest ? result + ": " + Hex(p + rest, n - rest) : result;
}

// p and n are the bytes after the service byte. Each case adds the fields its request or answer
// carries and shows the rest as hex.
std::string DescribeUds(uint8_t sid, bool response, const uint8_t *p, size_t n) {
  std::string text = UdsServiceName(sid);
  if (response)
    text += " response";
  switch (sid) {
  case 0x10:
    if (n >= 1)
      text += ' ' + SubFunction(Sessions, p[0]);
    // P2 is in milliseconds as sent, P2* in units of 10 ms: 00 32 01 F4 gives "P2 50 ms, P2* 5000
    // ms".
    if (response && n >= 5)
      text += ", P2 " + std::to_string(p[1] << 8 | p[2]) + " ms, P2* " + std::to_string((p[3] << 8 | p[4]) * 10) + " ms";
    return text;
  case 0x11:
    return n >= 1 ? text + ' ' + SubFunction(Resets, p[0]) : text;
  case 0x3E:
    return n >= 1 && (p[0] & 0x80) ? text + " (no positive response)" : text;
  case 0x27:
    // Odd sub-functions ask for a seed and even ones send a key. (sub + 1) / 2 pairs them, so 01
    // and 02 are level 1 and 03 and 04 are level 2.
    if (n >= 1)
      text += (p[0] & 1 ? " requestSeed level " : " sendKey level ") + std::to_string((p[0] + 1) / 2);
    return n > 1 ? text + ": " + Hex(p + 1, n - 1) : text;
  case 0x22:
    // A request lists identifiers; an answer has one identifier followed by its value.
    if (!response)
      return text + Dids(p, n);
    if (n >= 2) {
      const unsigned did = p[0] << 8 | p[1];
      text += ' ' + DidText(did);
      if (n > 2)
        text += " = " + Value(p + 2, n - 2);
    }
    return text;
  case 0x2E:
    if (n >= 2) {
      const unsigned did = p[0] << 8 | p[1];
      text += ' ' + DidText(did);
      // The answer to a write echoes only the identifier, so only the request shows a value.
      if (!response && n > 2)
        text += " = " + Value(p + 2, n - 2);
    }
    return text;
  case 0x28:
    return n >= 1 ? text + ' ' + SubFunction(Communication, p[0]) + (n >= 2 ? " type " + Hex2(p[1], 2) : "") : text;
  case 0x85:
    return n >= 1 ? text + ' ' + SubFunction(DtcSettings, p[0]) : text;
  case 0x2F:
    if (n >= 2) {
      const unsigned did = p[0] << 8 | p[1];
      text += ' ' + DidText(did);
      // The third byte is the control parameter; the bytes after it follow as hex.
      if (n >= 3)
        text += ' ' + Named(Lookup(IoControls, p[2]), p[2], 2);
    }
    return n > 3 ? text + ": " + Hex(p + 3, n - 3) : text;
  case 0x23:
  case 0x3D:
    // A memory read's answer is plain data. The request's address-and-length format is at byte 0.
    if (response)
      return n > 0 ? text + ": " + Hex(p, n) : text;
    return text + Memory(p, n, 0);
  case 0x34:
  case 0x35:
    if (response) {
      // The longest block the server takes, in as many bytes as the high
      // nibble says.
      const size_t k = n >= 1 ? p[0] >> 4 : 0;
      if (k == 0 || k > 4 || n < 1 + k)
        return n > 0 ? text + ": " + Hex(p, n) : text;
      uint32_t block = 0;
      for (size_t i = 0; i < k; ++i)
        block = block << 8 | p[1 + i];
      return text + ", blocks of up to " + std::to_string(block) + " bytes";
    }
    return n >= 1 ? text + " format " + Hex2(p[0], 2) + Memory(p, n, 1) : text;
  case 0x36:
    // A block counter, then the data; the byte count excludes the counter.
    if (n >= 1)
      text += " block " + std::to_string(p[0]);
    return n > 1 ? text + ", " + std::to_string(n - 1) + " bytes: " + Hex(p + 1, n - 1) : text;
  case 0x31:
    // The sub-function, a two-byte routine identifier, then the option or status bytes as hex.
    if (n >= 3)
      text += ' ' + SubFunction(Routines, p[0]) + ' ' + Hex2(p[1] << 8 | p[2], 4);
    return n > 3 ? text + ": " + Hex(p + 3, n - 3) : text;
  case 0x14:
    return n >= 3 ? text + " group " + Hex2(static_cast<unsigned>(p[0] << 16 | p[1] << 8 | p[2]), 6) : text;
  case 0x19: {
    if (n < 1)
      return text;
    text += ' ' + SubFunction(DtcReports, p[0]);
    if (!response)
      return n >= 2 && (p[0] == 0x01 || p[0] == 0x02) ? text + " mask " + Hex2(p[1], 2) : text;
    // The answer to 01 has the type, the availability mask and a format byte, then a two-byte
    // count at p[3] and p[4].
    if (p[0] == 0x01 && n >= 5)
      return text + ": " + std::to_string(p[3] << 8 | p[4]) + " DTCs";
    if (p[0] != 0x02 && p[0] != 0x0A)
      return n > 1 ? text + ": " + Hex(p + 1, n - 1) : text;
    // The availability mask, then a DTC of three bytes and its status each.
    std::string dtcs;
    size_t count = 0;
    // Records start at byte 2, four bytes each, and a short tail is ignored: with n = 10, records
    // start at 2 and 6, giving 2 DTCs.
    for (size_t i = 2; i + 3 < n; i += 4, ++count)
      dtcs += ' ' + TroubleCode(p[i], p[i + 1]) + '-' + Hex2(p[i + 2], 2) + " status " + StatusText(p[i + 3]);
    return text + ": " + std::to_string(count) + " DTCs" + (count ? ":" + dtcs : "");
  }
  default:
    return n > 0 ? text + ": " + Hex(p, n) : text;
  }
}

struct TPid {
  uint8_t Pid;
  const char *Name;
  uint8_t Bytes;
  double Scale, Offset;
  const char *Unit;
};

// Mode 01's common parameters: value = (A or 256 A + B) * Scale + Offset.
const TPid Pids[] = {
    {0x04, "calculated engine load", 1, 100.0 / 255, 0, "%"},
    {0x05, "coolant temperature", 1, 1, -40, "degC"},
    {0x06, "short term fuel trim bank 1", 1, 100.0 / 128, -100, "%"},
    {0x07, "long term fuel trim bank 1", 1, 100.0 / 128, -100, "%"},
    {0x0A, "fuel pressure", 1, 3, 0, "kPa"},
    {0x0B, "intake manifold pressure", 1, 1, 0, "kPa"},
    {0x0C, "engine speed", 2, 0.25, 0, "rpm"},
    {0x0D, "vehicle speed", 1, 1, 0, "km/h"},
    {0x0E, "timing advance", 1, 0.5, -64, "deg"},
    {0x0F, "intake air temperature", 1, 1, -40, "degC"},
    {0x10, "air flow rate", 2, 0.01, 0, "g/s"},
    {0x11, "throttle position", 1, 100.0 / 255, 0, "%"},
    {0x1F, "run time since engine start", 2, 1, 0, "s"},
    {0x21, "distance with MIL on", 2, 1, 0, "km"},
    {0x2F, "fuel tank level", 1, 100.0 / 255, 0, "%"},
    {0x31, "distance since codes cleared", 2, 1, 0, "km"},
    {0x33, "barometric pressure", 1, 1, 0, "kPa"},
    {0x42, "control module voltage", 2, 0.001, 0, "V"},
    {0x46, "ambient air temperature", 1, 1, -40, "degC"},
    {0x5C, "engine oil temperature", 1, 1, -40, "degC"},
    {0x5E, "engine fuel rate", 2, 0.05, 0, "L/h"},
};

// Linear search; nullptr for PIDs not in the table.
const TPid *FindPid(uint8_t pid) {
  for (const TPid &p : Pids)
    if (p.Pid == pid)
      return &p;
  return nullptr;
}

// PIDs 00, 20, 40 and so on list which of the next 32 PIDs are supported.
bool IsSupportBitmap(uint8_t pid) { return pid % 0x20 == 0; }

std::string PidName(uint8_t pid) {
  // For example, 20 gives "supported PIDs 21-40", 0C gives "0C engine speed", and an unlisted 99
  // gives "PID 99".
  if (IsSupportBitmap(pid))
    return "supported PIDs " + Hex2(pid + 1u, 2) + "-" + Hex2(pid + 0x20u, 2);
  // By number too, as for data identifiers: "0C engine speed".
  const TPid *p = FindPid(pid);
  return p ? Hex2(pid, 2) + ' ' + p->Name : "PID " + Hex2(pid, 2);
}

// Mode 01's answer: PIDs, each followed by its bytes.
std::string CurrentData(const uint8_t *p, size_t n) {
  std::string text;
  size_t i = 0;
  // An answer may hold several PIDs. The walk stops at the first one it cannot size, and the rest
  // is shown as hex because where the next PID starts is unknown.
  while (i < n) {
    const uint8_t pid = p[i++];
    text += text.empty() ? " " : ", ";
    // A bitmap needs four bytes. A short one falls through to FindPid, which does not list it, and
    // is shown as hex.
    if (IsSupportBitmap(pid) && i + 4 <= n) {
      text += PidName(pid) + ':';
      for (int b = 0; b < 32; ++b)
        if (p[i + b / 8] >> (7 - b % 8) & 1)
          text += ' ' + Hex2(pid + 1u + b, 2);
      i += 4;
      continue;
    }
    const TPid *known = FindPid(pid);
    if (!known || i + known->Bytes > n)
      return text + PidName(pid) + (i < n ? ": " + Hex(p + i, n - i) : std::string());
    const unsigned raw = known->Bytes == 2 ? p[i] << 8 | p[i + 1] : p[i];
    // For example, 0C 1A F8 gives raw 6904, times 0.25, so "0C engine speed 1726 rpm".
    text += PidName(pid) + ' ' + FormatDouble(raw * known->Scale + known->Offset, 6) + ' ' + known->Unit;
    i += known->Bytes;
  }
  return text;
}

} // namespace

// Walks a mode 01 answer past bitmaps (four bytes each) and the other known PIDs. It stops with
// false at an unknown PID or short data, because the bytes after them cannot be aligned. For 41 0D
// 32 0C 1A F8 and PID 0C, it skips 0D's byte and gives 1726.
bool ObdCurrentValue(const uint8_t *p, size_t n, uint8_t pid, double &value) {
  if (n < 2 || p[0] != 0x41)
    return false;
  size_t i = 1;
  while (i < n) {
    const uint8_t at = p[i++];
    const TPid *known = FindPid(at);
    if (IsSupportBitmap(at)) {
      i += 4;
      continue;
    }
    if (!known || i + known->Bytes > n)
      return false;
    if (at == pid) {
      const unsigned raw = known->Bytes == 2 ? p[i] << 8 | p[i + 1] : p[i];
      value = raw * known->Scale + known->Offset;
      return true;
    }
    i += known->Bytes;
  }
  return false;
}

namespace {

std::string DescribeObd(uint8_t mode, bool response, const uint8_t *p, size_t n) {
  // Indexed by the mode number, which DescribeDiagnostic keeps within 01 to 0A.
  static const char *const Modes[] = {"",
                                      "current data",
                                      "freeze frame data",
                                      "stored trouble codes",
                                      "clear trouble codes",
                                      "oxygen sensor results",
                                      "on-board monitoring results",
                                      "pending trouble codes",
                                      "control of on-board systems",
                                      "vehicle information",
                                      "permanent trouble codes"};
  std::string text = std::string("OBD ") + Modes[mode] + (response ? " response" : "");
  if (mode == 0x01) {
    if (response)
      return text + ':' + CurrentData(p, n);
    for (size_t i = 0; i < n; ++i)
      text += (i ? ", " : ": ") + PidName(p[i]);
    return text;
  }
  // Pairs of zero bytes are padding and are not counted. The count shown is the number of codes
  // decoded, not the count byte p[0].
  if ((mode == 0x03 || mode == 0x07 || mode == 0x0A) && response) {
    // CAN: the count first, then two bytes a code.
    if (n < 1)
      return text;
    std::string codes;
    size_t count = 0;
    for (size_t i = 1; i + 1 < n; i += 2)
      if (p[i] || p[i + 1]) {
        codes += ' ' + TroubleCode(p[i], p[i + 1]);
        ++count;
      }
    return text + ": " + std::to_string(count) + (count == 1 ? " code" : " codes") + (count ? ":" + codes : "");
  }
  if (mode == 0x09 && n >= 1) {
    // For item 00 the answer is shown as raw bitmap bytes. For other items the count byte p[1] is
    // skipped and the rest is shown as a value.
    static const TName Info[] = {{0x00, "supported PIDs 01-20"}, {0x02, "VIN"},          {0x04, "calibration ID"},
                                 {0x06, "calibration verification numbers"},          {0x0A, "ECU name"}};
    const char *info = Lookup(Info, p[0]);
    text += ' ' + Hex2(p[0], 2) + (info ? std::string(" ") + info : std::string());
    // The number of data items, then the items.
    if (response && n > 2)
      text += " = " + (p[0] == 0x00 ? Hex(p + 1, n - 1) : Value(p + 2, n - 2));
    return text;
  }
  return n > 0 ? text + ": " + Hex(p, n) : text;
}

} // namespace

std::string UdsServiceName(uint8_t sid) {
  const char *name = Lookup(Services, sid);
  return name ? name : std::string();
}

std::string UdsNegativeResponseName(uint8_t nrc) {
  const char *name = Lookup(NegativeCodes, nrc);
  return name ? name : "code " + Hex2(nrc, 2);
}

std::string UdsDataIdentifierName(uint16_t did) {
  const char *name = Lookup(DataIdentifiers, did);
  return name ? name : std::string();
}

// The top two bits choose the letter, the next two give a digit, and the low nibble and second
// byte follow as hex: 01 33 gives P0133, and C1 00 gives U0100.
std::string TroubleCode(uint8_t high, uint8_t low) {
  static const char Systems[] = {'P', 'C', 'B', 'U'};
  return Systems[high >> 6] + std::to_string(high >> 4 & 3) + Hex2(high & 0x0Fu, 1) + Hex2(low, 2);
}

// Needs three bytes, as in 7F 22 78.
bool IsResponsePending(const uint8_t *payload, size_t length) {
  return length >= 3 && payload[0] == NegativeResponse && payload[2] == ResponsePending;
}

std::string DescribeDiagnostic(const uint8_t *payload, size_t length) {
  if (length == 0)
    return "empty message";
  const uint8_t first = payload[0];
  if (first == NegativeResponse) {
    // Shorter than three bytes there is no code to name, so only the bytes are shown.
    if (length < 3)
      return "negative response: " + Hex(payload + 1, length - 1);
    const uint8_t sid = payload[1];
    // Services 01 to 0A are named as OBD modes, others by their UDS name or number. For example,
    // 7F 22 31 reads "negative response to ReadDataByIdentifier: requestOutOfRange (31)".
    const std::string service = sid >= 0x01 && sid <= 0x0A ? "OBD mode " + Hex2(sid, 2)
                                : UdsServiceName(sid).empty() ? "service " + Hex2(sid, 2)
                                                              : UdsServiceName(sid);
    return "negative response to " + service + ": " + UdsNegativeResponseName(payload[2]) + " (" +
           Hex2(payload[2], 2) + ")";
  }
  // Answers start at 40 to 7E or at C0 and above; 80 to BF are requests such as 85. So C5 is the
  // answer to 85, and 85 is never read as an answer.
  const bool response = first >= PositiveOffset && first != NegativeResponse && (first < 0x80 || first >= 0xC0);
  const uint8_t sid = response ? static_cast<uint8_t>(first - PositiveOffset) : first;
  // Bytes 01 to 0A are OBD modes, whether as requests or as answers 41 to 4A.
  if (sid >= 0x01 && sid <= 0x0A)
    return DescribeObd(sid, response, payload + 1, length - 1);
  if (!UdsServiceName(sid).empty())
    return DescribeUds(sid, response, payload + 1, length - 1);
  // Neither OBD nor a listed UDS service: the first byte is shown as the unknown service.
  return "unknown service " + Hex2(first, 2) + (length > 1 ? ": " + Hex(payload + 1, length - 1) : std::string());
}
