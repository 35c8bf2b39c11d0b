#pragma once

#include <array>
#include <cstdint>

struct Rgb {
    std::uint8_t red, green, blue;

    friend constexpr bool operator==(Rgb, Rgb) = default;
};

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

inline constexpr Rgb paletteColour(std::uint8_t index) {
    return kCgaPalette[index & 15];
}
