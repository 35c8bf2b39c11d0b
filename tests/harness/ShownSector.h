#pragma once

#include "tests/harness/DiskImage.h"
#include "tests/harness/ScreenImage.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace e2e {

// The sector the view shows, read back from the window: the value fields of the position bar
// and the 512 bytes of the dump's hexadecimal columns. Only those cells are read, so a frame
// that a long line entry scrolled away does not matter.
struct ShownSector {
    std::string device;       // the name from column 12 up to the first blank
    std::string sectorField;  // the decimal sector field, columns 46-54 or on to 56, as shown
    std::string addressField; // the decimal address field, columns 86-97 or on to 100, as shown
    SectorBytes bytes{};

    // The sector number, when the fields show a whole one that both agree on (they show a "."
    // or "-" for fractions and negative positions).
    std::optional<std::uint64_t> sector() const;
};

// None when a cell of the fields or the hexadecimal columns does not read as expected.
std::optional<ShownSector> readShownSector(const ScreenImage& screen);

// The dump shows these bytes, whatever the sector.
std::function<testing::AssertionResult(const ScreenImage&)> showsBytes(const SectorBytes& bytes);
// The key bar's row shows `text` from its second column on: a notice.
std::function<testing::AssertionResult(const ScreenImage&)> showsNotice(const std::string& text);

} // namespace e2e
