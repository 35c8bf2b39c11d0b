#pragma once

#include <array>
#include <cstdint>

namespace console {

struct Rgb {
    std::uint8_t red, green, blue;

    friend constexpr bool operator==(Rgb, Rgb) = default;
};

// The CGA colours by name, as the colour indices Console::setColor takes.
namespace Cga {
inline constexpr int Black = 0;
inline constexpr int Blue = 1;
inline constexpr int Green = 2;
inline constexpr int Cyan = 3;
inline constexpr int Red = 4;
inline constexpr int Magenta = 5;
inline constexpr int Brown = 6;
inline constexpr int LightGrey = 7;
inline constexpr int DarkGrey = 8;
inline constexpr int LightBlue = 9;
inline constexpr int LightGreen = 10;
inline constexpr int LightCyan = 11;
inline constexpr int LightRed = 12;
inline constexpr int LightMagenta = 13;
inline constexpr int Yellow = 14;
inline constexpr int White = 15;
} // namespace Cga

// The 16 CGA colours, by colour index. Indices 16-255 wrap onto these.
inline constexpr std::array<Rgb, 16> kCgaPalette = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// The mask keeps the low four bits, which puts every 8-bit index inside the table: 20 & 15 is 4,
// the entry for Red. It wraps evenly because 16 is a power of two.
inline constexpr Rgb paletteColour(std::uint8_t index) {
    return kCgaPalette[index & 15];
}

} // namespace console
