/*
 * Turns fields of a byte string into printable text: plain strings, CP437 converted to UTF-8, and
 * the two written forms of a 16-byte identifier. Everything is read through the bounds-checked
 * accessors, so a field running past the end yields zeros or a shorter text.
 */
#include "structure/Bytes.h"

#include "console/Cp437.h"

#include <cstdio>

using console::cp437Utf8;

namespace structure {

std::string Bytes::text(std::size_t at, std::size_t length) const {
    std::string out;
    // The zero that u8 gives past the end stops this loop as well, so a large `length` costs
    // nothing.
    for (std::size_t i = at; i < at + length && u8(i) != 0; ++i)
        out += static_cast<char>(u8(i));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string Bytes::cp437Text(std::size_t at, std::size_t length) const {
    std::string out;
    for (const char c : text(at, length)) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80)
            out += c;
        else
            out += cp437Utf8(byte);
    }
    return out;
}

std::string Bytes::guid(std::size_t at) const {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", le32(at),
                  le16(at + 4), le16(at + 6), u8(at + 8), u8(at + 9), u8(at + 10), u8(at + 11),
                  u8(at + 12), u8(at + 13), u8(at + 14), u8(at + 15));
    return text;
}

std::string Bytes::uuid(std::size_t at) const {
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hexNumber(u8(at + i), 2);
    }
    // hexNumber writes upper case, hence the lowering here.
    for (char& c : out)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string hexNumber(std::uint64_t value, int digits) {
    char text[24];
    // `digits` is a minimum: a longer value is written in full, not cut.
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

} // namespace structure
