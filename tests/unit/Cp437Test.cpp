/*
 * Checks which character each code page 437 byte is shown as, and how that character is encoded in
 * UTF-8. The byte range is split by where the expected value comes from: a written table for the
 * pictures, the byte itself for ASCII, and iconv for the upper half. A sweep over all 256 bytes
 * then checks what must hold for the whole set, and the last test gives code points straight to
 * the encoder.
 */
#include "console/Cp437.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <set>
#include <string>

using console::appendUtf8;
using console::cp437Character;
using console::cp437Utf8;

namespace {

// The pictures the VGA font draws for the control range, and byte 127.
TEST(Cp437, ControlRangeShowsThePictures) {
    const std::pair<int, char32_t> cases[] = {
        {1, U'☺'},  {2, U'☻'},  {3, U'♥'},  {4, U'♦'},   {5, U'♣'},  {6, U'♠'},  {7, U'•'},
        {8, U'◘'},  {9, U'○'},  {10, U'◙'}, {11, U'♂'},  {12, U'♀'}, {13, U'♪'}, {14, U'♫'},
        {15, U'☼'}, {16, U'►'}, {17, U'◄'}, {18, U'↕'},  {19, U'‼'}, {20, U'¶'}, {21, U'§'},
        {22, U'▬'}, {23, U'↨'}, {24, U'↑'}, {25, U'↓'},  {26, U'→'}, {27, U'←'}, {28, U'∟'},
        {29, U'↔'}, {30, U'▲'}, {31, U'▼'}, {127, U'⌂'},
    };
    for (const auto& [glyph, expected] : cases)
        EXPECT_EQ(cp437Character(static_cast<std::uint8_t>(glyph)), expected) << glyph;
}

// Byte 255 must give a plain space, not the no-break space of the code page, which is why the
// comparison with iconv stops at 254.
TEST(Cp437, BlanksAndAscii) {
    EXPECT_EQ(cp437Utf8(0), " ");
    EXPECT_EQ(cp437Utf8(32), " ");
    EXPECT_EQ(cp437Utf8(255), " ");
    for (int glyph = 33; glyph < 127; ++glyph)
        EXPECT_EQ(cp437Utf8(static_cast<std::uint8_t>(glyph)),
                  std::string(1, static_cast<char>(glyph)));
}

// The upper half agrees with the C library's own converter for code page 437.
TEST(Cp437, UpperHalfAgreesWithIconv) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP437 converter";
    for (int glyph = 128; glyph < 255; ++glyph) {
        char in = static_cast<char>(glyph);
        char out[8] = {};
        char* inPtr = &in;
        // iconv moves outPtr on and lowers outLeft as it writes, so the length is the difference:
        // a three-byte character leaves 5 of 8.
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1))
            << glyph;
        EXPECT_EQ(cp437Utf8(static_cast<std::uint8_t>(glyph)),
                  std::string(out, sizeof out - outLeft))
            << glyph;
    }
    iconv_close(cd);
}

// Whatever the byte, the text is one printable character: no control reaches the terminal, and
// apart from the blanks no two glyphs look alike.
TEST(Cp437, EveryGlyphIsOneDistinctPrintableCharacter) {
    std::set<char32_t> seen;
    for (int glyph = 0; glyph < 256; ++glyph) {
        const char32_t c = cp437Character(static_cast<std::uint8_t>(glyph));
        EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << glyph;
        // Bytes 0 and 255 share their blank with byte 32, so only 32 enters the set.
        if (glyph != 0 && glyph != 255) {
            EXPECT_TRUE(seen.insert(c).second) << glyph;
        }
        // Bytes from 0x80 up are allowed here, because UTF-8 builds its multi-byte characters from
        // them.
        for (const char byte : cp437Utf8(static_cast<std::uint8_t>(glyph))) {
            const auto b = static_cast<unsigned char>(byte);
            EXPECT_FALSE(b < 0x20 || b == 0x7F) << glyph;
        }
    }
}

TEST(Utf8, EncodesEachLength) {
    // One character for each length from one to four bytes. The last case is a lone surrogate,
    // which has no valid encoding and becomes U+FFFD.
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"},
        {U'\u00E9', "\xc3\xa9"},
        {U'\u2591', "\xe2\x96\x91"},
        {U'\U0001F600', "\xf0\x9f\x98\x80"},
        {char32_t{0xD800}, "\xef\xbf\xbd"},
    };
    for (const auto& [c, expected] : cases) {
        std::string out;
        appendUtf8(out, c);
        EXPECT_EQ(out, expected) << static_cast<unsigned>(c);
    }
}

} // namespace
