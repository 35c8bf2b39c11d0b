#pragma once

#include <cstdint>

namespace console {

// One key as read: nothing, a character, or an extended key. Back-ends decode whatever the
// platform delivers into this one type, so the editor never sees raw input. A character and an
// extended key with the same number are different keys: "H" (72) is not the Up arrow (72).
struct KeyPress {
    enum class Kind : std::uint8_t { NoKey, Character, Extended };

    Kind kind = Kind::NoKey;
    std::uint8_t code = 0; // the character code 1-255, or the scan code of an extended key

    static constexpr KeyPress character(std::uint8_t c) { return {Kind::Character, c}; }
    static constexpr KeyPress extended(std::uint8_t scanCode) { return {Kind::Extended, scanCode}; }

    constexpr bool isNone() const { return kind == Kind::NoKey; }
    constexpr bool isCharacter() const { return kind == Kind::Character; }
    constexpr bool isExtended() const { return kind == Kind::Extended; }
    constexpr bool is(KeyPress other) const { return kind == other.kind && code == other.code; }
    friend constexpr bool operator==(KeyPress, KeyPress) = default;
};

// Scan codes of the extended keys.
namespace ScanCode {
inline constexpr std::uint8_t F1 = 59;
inline constexpr std::uint8_t F2 = 60;
inline constexpr std::uint8_t F3 = 61;
inline constexpr std::uint8_t F4 = 62;
inline constexpr std::uint8_t F5 = 63;
inline constexpr std::uint8_t F6 = 64;
inline constexpr std::uint8_t F7 = 65;
inline constexpr std::uint8_t F8 = 66;
inline constexpr std::uint8_t F9 = 67;
inline constexpr std::uint8_t F10 = 68;
inline constexpr std::uint8_t Home = 71;
inline constexpr std::uint8_t Up = 72;
inline constexpr std::uint8_t PageUp = 73;
inline constexpr std::uint8_t Left = 75;
inline constexpr std::uint8_t Right = 77;
inline constexpr std::uint8_t End = 79;
inline constexpr std::uint8_t Down = 80;
inline constexpr std::uint8_t PageDown = 81;
inline constexpr std::uint8_t Insert = 82;
inline constexpr std::uint8_t Delete = 83;
inline constexpr std::uint8_t CloseButton = 107;
} // namespace ScanCode

// Character codes the console and the editor give a meaning.
namespace CharCode {
inline constexpr std::uint8_t Bell = 7;
inline constexpr std::uint8_t Backspace = 8;
inline constexpr std::uint8_t Tab = 9;
inline constexpr std::uint8_t LineFeed = 10;
inline constexpr std::uint8_t Enter = 13;
inline constexpr std::uint8_t Esc = 27;
} // namespace CharCode

} // namespace console
