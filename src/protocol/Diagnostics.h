// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a diagnostic message says: UDS (ISO 14229) services, their
// sub-functions, data identifiers and negative response codes by name, and
// OBD-II (SAE J1979) services with their parameters decoded in their units
// and trouble codes as P0123. One line of text per message, for the
// transport view, the diagnostics window and molvar-decode alike.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A mode 01 parameter's value in its unit (engine speed 0C in rpm, vehicle
// speed 0D in km/h, ...) from an answer's payload (41 PID bytes...), when
// the answer carries that parameter and it is one of those known.
bool ObdCurrentValue(const uint8_t *payload, size_t length, uint8_t pid, double &value);

// The service's name ("ReadDataByIdentifier"), or empty for none known.
std::string UdsServiceName(uint8_t sid);
// The name of a negative response code ("requestOutOfRange").
std::string UdsNegativeResponseName(uint8_t nrc);
// The name of a data identifier ("VIN"), or empty.
std::string UdsDataIdentifierName(uint16_t did);
// A trouble code of two bytes as SAE J2012 writes it: P0123, C1234, ...
std::string TroubleCode(uint8_t high, uint8_t low);
// The 0x78 "response pending" answer: the final one is still to come.
bool IsResponsePending(const uint8_t *payload, size_t length);

// A request or a response, named and decoded: "ReadDataByIdentifier VIN",
// "ReadDataByIdentifier response VIN = \"WDB...\"", "negative response to
// ECUReset: conditionsNotCorrect (22)", "OBD 01 response: engine speed
// 1726.25 rpm".
std::string DescribeDiagnostic(const uint8_t *payload, size_t length);
inline std::string DescribeDiagnostic(const std::vector<uint8_t> &payload) {
  return DescribeDiagnostic(payload.data(), payload.size());
}
