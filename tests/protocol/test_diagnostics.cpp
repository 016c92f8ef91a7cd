// SPDX-License-Identifier: GPL-3.0-or-later
// Diagnostic messages said as a tester says them: UDS services, identifiers
// and negative responses by name, OBD-II parameters in their units, trouble
// codes as P0123.

#include "protocol/Diagnostics.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs a payload with the exact text DescribeDiagnostic must give. Positive responses
// are the service plus 0x40, and negative ones start 7F.
TEST(Diagnostics, UdsRequestsAndResponses) {
  // Worked numbers: in 50 03 00 32 01 F4, P2 is 0x0032 = 50 ms and P2* is 0x01F4 tens of
  // milliseconds, 500 × 10 = 5000 ms. In the DTC list, C4 56 11 takes U from its top two bits, so
  // it reads U0456-11, and status 09 sets bits 0 and 3.
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {{0x10, 0x03}, "DiagnosticSessionControl extendedDiagnosticSession"},
      {{0x50, 0x03, 0x00, 0x32, 0x01, 0xF4}, "DiagnosticSessionControl response extendedDiagnosticSession, P2 50 ms, P2* 5000 ms"},
      {{0x11, 0x81}, "ECUReset hardReset (no positive response)"},
      {{0x3E, 0x80}, "TesterPresent (no positive response)"},
      {{0x22, 0xF1, 0x90, 0xF1, 0x8C}, "ReadDataByIdentifier F190 VIN F18C ECUSerialNumber"},
      {{0x62, 0xF1, 0x90, 'W', 'D', 'B', '1', 0x00}, "ReadDataByIdentifier response F190 VIN = \"WDB1\""},
      {{0x62, 0x12, 0x34, 0x01, 0x80}, "ReadDataByIdentifier response 1234 = 01 80"},
      {{0x2E, 0xF1, 0x98, 'A', 'B'}, "WriteDataByIdentifier F198 RepairShopCode = \"AB\""},
      {{0x27, 0x01}, "SecurityAccess requestSeed level 1"},
      {{0x67, 0x02}, "SecurityAccess response sendKey level 1"},
      {{0x31, 0x01, 0xFF, 0x00, 0x01}, "RoutineControl startRoutine FF00: 01"},
      {{0x14, 0xFF, 0xFF, 0xFF}, "ClearDiagnosticInformation group FFFFFF"},
      {{0x19, 0x02, 0x09}, "ReadDTCInformation reportDTCByStatusMask mask 09"},
      {{0x59, 0x02, 0xFF, 0x01, 0x23, 0x00, 0x09, 0xC4, 0x56, 0x11, 0x08},
       "ReadDTCInformation response reportDTCByStatusMask: 2 DTCs: P0123-00 status 09 (testFailed,confirmedDTC) "
       "U0456-11 status 08 (confirmedDTC)"},
      {{0x59, 0x01, 0xFF, 0x01, 0x00, 0x03}, "ReadDTCInformation response reportNumberOfDTCByStatusMask: 3 DTCs"},
      {{0x7F, 0x22, 0x31}, "negative response to ReadDataByIdentifier: requestOutOfRange (31)"},
      {{0x7F, 0x11, 0x78}, "negative response to ECUReset: requestCorrectlyReceivedResponsePending (78)"},
      {{0x7F, 0x99, 0x11}, "negative response to service 99: serviceNotSupported (11)"},
      {{0x7F, 0x01, 0xE0}, "negative response to OBD mode 01: code E0 (E0)"},
      {{0x85, 0x02}, "ControlDTCSetting off"},
      {{0xC5, 0x82}, "ControlDTCSetting response off (no positive response)"},
      {{0x28, 0x03, 0x01}, "CommunicationControl disableRxAndTx type 01"},
      {{0x2F, 0x12, 0x34, 0x03, 0x00, 0xFF}, "InputOutputControlByIdentifier 1234 shortTermAdjustment: 00 FF"},
      {{0x23, 0x24, 0x00, 0x01, 0x20, 0x00, 0x01, 0x00}, "ReadMemoryByAddress address 0x00012000 size 256"},
      {{0x34, 0x00, 0x44, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00},
       "RequestDownload format 00 address 0x00010000 size 4096"},
      {{0x34, 0x00, 0x44, 0x00, 0x01}, "RequestDownload format 00: 44 00 01"},
      {{0x74, 0x20, 0x0F, 0xFF}, "RequestDownload response, blocks of up to 4095 bytes"},
      {{0x36, 0x01, 0xAA, 0xBB}, "TransferData block 1, 2 bytes: AA BB"},
      {{0xBA, 0x01}, "unknown service BA: 01"},
      {{}, "empty message"},
  };
  // Whole strings are compared, so any change of wording, spacing or hex case fails the case that
  // shows it.
  for (const auto &[payload, text] : cases)
    EXPECT_EQ(DescribeDiagnostic(payload), text);
  // Only a negative response with code 0x78 counts as pending; the same reply with 0x31 is a plain
  // refusal.
  EXPECT_TRUE(IsResponsePending(std::vector<uint8_t>{0x7F, 0x22, 0x78}.data(), 3));
  EXPECT_FALSE(IsResponsePending(std::vector<uint8_t>{0x7F, 0x22, 0x31}.data(), 3));
}

// Values are checked in their units. For PID 0C, 0x1AF8 = 6904 divided by 4 gives 1726 rpm. For
// PID 05, 0x7B = 123 less 40 gives 83 degC. For PID 42, 0x30D4 = 12500 mV gives 12.5 V.
TEST(Diagnostics, ObdParametersCodesAndVehicleInformation) {
  // In the supported-PID bitmap the top bit of BE stands for PID 01, so BE 1F A8 13 begins 01 03
  // 04 05. A PID with no entry, such as 99, falls back to its raw bytes.
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {{0x01, 0x0C, 0x0D}, "OBD current data: 0C engine speed, 0D vehicle speed"},
      {{0x41, 0x0C, 0x1A, 0xF8, 0x0D, 0x32}, "OBD current data response: 0C engine speed 1726 rpm, 0D vehicle speed 50 km/h"},
      {{0x41, 0x05, 0x7B}, "OBD current data response: 05 coolant temperature 83 degC"},
      {{0x41, 0x00, 0xBE, 0x1F, 0xA8, 0x13},
       "OBD current data response: supported PIDs 01-20: 01 03 04 05 06 07 0C 0D 0E 0F 10 11 13 15 1C 1F 20"},
      {{0x41, 0x42, 0x30, 0xD4}, "OBD current data response: 42 control module voltage 12.5 V"},
      {{0x41, 0x99, 0x01}, "OBD current data response: PID 99: 01"},
      {{0x03}, "OBD stored trouble codes"},
      {{0x43, 0x02, 0x01, 0x23, 0xC1, 0x04}, "OBD stored trouble codes response: 2 codes: P0123 U0104"},
      {{0x47, 0x00}, "OBD pending trouble codes response: 0 codes"},
      {{0x49, 0x02, 0x01, '1', 'G', '1', 'J', 'C'}, "OBD vehicle information response 02 VIN = \"1G1JC\""},
      {{0x09, 0x02}, "OBD vehicle information 02 VIN"},
  };
  for (const auto &[payload, text] : cases)
    EXPECT_EQ(DescribeDiagnostic(payload), text);
  // The top two bits of the first byte choose P, C, B or U, and the next two give the first digit.
  // 0x81 gives B and 0, then 1 and 23. 0x7F gives C, 3 and F, then FF.
  EXPECT_EQ(TroubleCode(0x81, 0x23), "B0123");
  EXPECT_EQ(TroubleCode(0x7F, 0xFF), "C3FFF");
}

} // namespace
