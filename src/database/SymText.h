// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text of symbol files: lines without their comments, blank-separated
// words with quoted parts, numbers in decimal or hexadecimal with "h".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace symtext {

std::string_view Trim(std::string_view s);
// A line without its "//" comment (outside quotes).
std::string_view Uncommented(std::string_view line);
// Words separated by blanks; a quoted part belongs to its word, quotes
// dropped.
std::vector<std::string> Words(std::string_view s);
// Decimal, or hexadecimal with a trailing "h".
std::optional<int64_t> Integer(std::string_view s);

} // namespace symtext
