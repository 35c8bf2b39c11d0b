#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The code page 437 glyphs as Unicode characters, for displays that draw text rather than pixels.
// Every byte is a picture: 1-31 and 127 are the symbols the VGA font draws for them, never
// controls; 0 and 255 are blank.
char32_t cp437Character(std::uint8_t glyph);

// cp437Character(glyph) in UTF-8, from a table built once.
std::string_view cp437Utf8(std::uint8_t glyph);

// Appends `character` in UTF-8; one that is no Unicode scalar value becomes U+FFFD.
void appendUtf8(std::string& out, char32_t character);

} // namespace console
