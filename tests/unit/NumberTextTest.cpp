/*
 * Pins down the conversions between numbers and the text in the editor's fields, each as a table
 * of input and exact result. The tables concentrate on the edges: ties in rounding, negative
 * values, NaN and infinity, empty text, and text that stops being a number halfway. The functions
 * under test keep no state here, so rows can be added or reordered freely.
 */
#include "editor/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace editor;

namespace {

TEST(HexText, RoundsToEvenAndShowsNegativesAsTwosComplement) {
    // Ties go to the even neighbour: 12.5 gives 12 (C) but 13.5 gives 14 (E). A negative value
    // shows as 64 bits, so -2 is 2^64 - 2. Whatever exceeds the signed 64-bit range stops at its
    // nearest end, and NaN counts as 0.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {26, "1A"},
        {12.5, "C"},
        {13.5, "E"},
        {1000000, "F4240"},
        {512000000, "1E848000"},
        {4294967295.0, "FFFFFFFF"},
        {-2, "FFFFFFFFFFFFFFFE"},
        {-512, "FFFFFFFFFFFFFE00"},
        {1e300, "7FFFFFFFFFFFFFFF"},
        {-1e300, "8000000000000000"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), "7FFFFFFFFFFFFFFF"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(hexText(value), text) << value;
}

TEST(DecimalText, IsPrintfSixteenG) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},        {1000000, "1000000"}, {12.5, "12.5"},     {-1, "-1"},
        {1e16, "1e+16"}, {0.00001, "1e-05"},   {0.0001, "0.0001"}, {8225279488, "8225279488"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(decimalText(value), text) << value;
}

TEST(ZeroPad, PadsOrKeepsTheLastCharacters) {
    struct Case {
        const char* text;
        int width;
        const char* padded;
    };
    // Text longer than the width loses its front, not its end. A sign gets no special treatment:
    // "-1" at width 9 has its zeros before the minus. Empty text at width 8 gives seven zeros, one
    // fewer than the width.
    const Case cases[] = {
        {"1A", 8, "0000001A"},
        {"", 8, "0000000"},
        {"123456789", 8, "23456789"},
        {"4294967295", 9, "294967295"},
        {"-1", 9, "0000000-1"},
        {"12345678", 8, "12345678"},
        {"FFFFFFFFFFFFFE00", 10, "FFFFFFFE00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zeroPad(c.text, c.width), c.padded) << c.text;
}

TEST(HexValue, ReadsTheLeadingHexDigits) {
    // Reading stops at the first character that is no hex digit, so "000012G4" yields 0x12, or 18,
    // and "G1" yields 0.
    const std::pair<const char*, double> cases[] = {
        {"0000001A", 26}, {"000012G4", 0x12}, {"", 0}, {"G1", 0}, {"ff", 255},
        {"1 2", 1},       {"FFFFF", 0xFFFFF},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(hexValue(text), value) << text;
}

TEST(DecimalValue, ReadsDecimalRadixAndExponentForms) {
    // A minus counts in front but not after zeros: "0000000-5" stops at the minus and gives 0. D
    // works as an exponent letter like E, and sixteen F digits after &H wrap to -1.
    const std::pair<const char*, double> cases[] = {
        {"0000012.5", 12.5},
        {"0000000-5", 0},
        {"000001e3", 1000},
        {"000001d3", 1000},
        {"&H000001F", 31},
        {"&h1f", 31},
        {"&O17", 15},
        {"&b101", 5},
        {"&B102", 2},
        {"&", 0},
        {"&X12", 0},
        {"   42", 42},
        {"", 0},
        {"   ", 0},
        {"-00000000512", -512},
        {"12abc", 12},
        {"&HFFFFFFFFFFFFFFFF", -1},
        {"1D2", 100},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(decimalValue(text), value) << text;
}

TEST(DumpAddressText, TakesTheSpareColumnFromOneTebibyteOn) {
    // Each result is 11 characters wide. Below 2^40 ten digits follow a space; -512 also takes
    // that form, keeping the last ten of its sixteen digits.
    const std::pair<double, const char*> cases[] = {
        {0, " 0000000000"},
        {1099511627760.0, " FFFFFFFFF0"},  // 2^40 - 16
        {1099511627776.0, "10000000000"},  // 2^40
        {17592186044400.0, "FFFFFFFFFF0"}, // 2^44 - 16, the last row of a 16 TiB disk
        {17592186044416.0, "00000000000"}, // 2^44: the last 11 digits
        {-512, " FFFFFFFE00"},
    };
    for (const auto& [address, text] : cases)
        EXPECT_EQ(dumpAddressText(address), text) << address;
}

TEST(DisplayGlyph, HidesTheControlsSevenToThirteen) {
    for (int byte = 0; byte < 256; ++byte) {
        const int expected = byte >= 7 && byte <= 13 ? '.' : byte;
        EXPECT_EQ(displayGlyph(byte), expected) << byte;
    }
}

TEST(IntegerConversions, SaturateInsteadOfOverflowing) {
    EXPECT_EQ(nearestInt64(2.5), 2);
    EXPECT_EQ(nearestInt64(-0.5), 0);
    // 1e19 lies beyond the largest signed 64-bit value, about 9.22e18, where a plain cast would be
    // undefined.
    EXPECT_EQ(nearestInt64(1e19), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(nearestInt64(-1e19), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(nearestInt64(std::nan("")), 0);
}

} // namespace
