#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace editor {

// The conversions between positions and the texts on the screen and in commands.

// The nearest 64-bit integer (halves to even) in upper-case hexadecimal; negative values as
// their 16-digit two's complement. Values beyond the 64-bit range saturate; NaN gives "0".
std::string hexText(double value);
// As printf's "%.16g".
std::string decimalText(double value);
// The last `width` characters of width-1 zeros followed by `text`.
std::string zeroPad(std::string_view text, int width);
// The value of the leading run of hexadecimal digits; 0 when there is none.
double hexValue(std::string_view text);
// Leading blanks skipped; "&H", "&O" or "&B" select a radix; otherwise the longest decimal
// number strtod accepts, with every "d" read as "e".
double decimalValue(std::string_view text);

// The address at the head of a dump row, 11 characters: a blank and 10 zero-padded digits, or
// all 11 digits of an address from 2^40 on (the last 11 past 2^44). A negative address keeps
// the 10 digits.
std::string dumpAddressText(double address);

// The glyph a byte is shown as: 7 to 13 as ".", every other value as itself.
std::uint8_t displayGlyph(int byte);

// The nearest integer, halves to even, as a 64-bit integer; saturated at the range's ends, NaN
// as 0. This is the integer conversion of the positions.
std::int64_t nearestInt64(double value);

} // namespace editor
