/*
 * Turns positions, held as doubles, into screen text and typed text back into numbers. Formatting
 * in hexadecimal passes through one rounding, saturating integer conversion. Parsing reports no
 * errors: it stops at the first character that does not fit and keeps the value so far, 0 when
 * nothing was read.
 */
#include "editor/NumberText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace editor {

namespace {

template <typename Int>
Int saturate(double value) {
    if (std::isnan(value)) return 0;
    // The largest integer of the type is not exact as a double; its successor, 2^(bits-1), is.
    constexpr double top = -static_cast<double>(std::numeric_limits<Int>::min());
    // The test includes equality because 2^63 itself does not fit a signed 64-bit integer, and
    // casting a double out of range is undefined.
    if (value >= top) return std::numeric_limits<Int>::max();
    if (value < -top) return std::numeric_limits<Int>::min();
    return static_cast<Int>(value);
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::int64_t nearestInt64(double value) {
    return saturate<std::int64_t>(std::nearbyint(value));
}

std::string hexText(double value) {
    // Room for the 16 digits of a 64-bit value and the terminator.
    char digits[20];
    std::snprintf(digits, sizeof digits, "%llX",
                  static_cast<unsigned long long>(static_cast<std::uint64_t>(nearestInt64(value))));
    return digits;
}

std::string decimalText(double value) {
    char digits[40];
    std::snprintf(digits, sizeof digits, "%.16g", value);
    return digits;
}

std::string zeroPad(std::string_view text, int width) {
    if (width <= 0) return "";
    // For width 8, "1F" becomes seven zeros plus "1F", whose last eight characters are "0000001F".
    // An empty text yields only the width-1 zeros.
    std::string padded(static_cast<std::size_t>(width - 1), '0');
    padded += text;
    const auto keep = static_cast<std::size_t>(width);
    return padded.size() <= keep ? padded : padded.substr(padded.size() - keep);
}

double hexValue(std::string_view text) {
    double value = 0;
    for (const char c : text) {
        const int digit = digitValue(c);
        if (digit < 0) break;
        value = value * 16 + digit;
    }
    return value;
}

double decimalValue(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (text.empty()) return 0;

    if (text.size() >= 2 && text[0] == '&') {
        int radix = 0;
        switch (text[1]) {
        case 'H':
        case 'h': radix = 16; break;
        case 'O':
        case 'o': radix = 8; break;
        case 'B':
        case 'b': radix = 2; break;
        default: break;
        }
        // An unknown letter after "&" leaves radix 0 and falls through to strtod, which gives 0
        // for it.
        if (radix != 0) {
            std::uint64_t bits = 0; // wraps like the 64-bit register it models
            for (const char c : text.substr(2)) {
                const int digit = digitValue(c);
                if (digit < 0 || digit >= radix) break;
                bits = bits * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
            }
            // Sixteen F digits after "&H" therefore read as -1.
            return static_cast<double>(static_cast<std::int64_t>(bits));
        }
    }

    std::string number(text);
    for (char& c : number) {
        if (c == 'd') c = 'e';
        if (c == 'D') c = 'E';
    }
    return std::strtod(number.c_str(), nullptr);
}

std::uint8_t displayGlyph(int byte) {
    return byte >= 7 && byte <= 13 ? std::uint8_t{'.'} : static_cast<std::uint8_t>(byte);
}

std::string dumpAddressText(double address) {
    const std::string digits = hexText(address);
    // An address of -16 has 16 digits and shows as a blank followed by FFFFFFFFF0.
    if (address < 0 || digits.size() <= 10) return " " + zeroPad(digits, 10);
    return zeroPad(digits, 11);
}

} // namespace editor
