/*
 * Reads the view's text cells back into a ShownSector and builds predicates over a captured
 * screen. readShownSector gives up with none on a device or dump cell it cannot read, but keeps
 * the two decimal fields as raw text, which sector() parses later and checks against each other.
 */
#include "tests/harness/ShownSector.h"

#include "tests/harness/ScreenChecks.h"

namespace e2e {

namespace {

std::optional<std::uint64_t> digitsValue(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

int hexDigitValue(std::uint8_t glyph) {
    if (glyph >= '0' && glyph <= '9') return glyph - '0';
    if (glyph >= 'A' && glyph <= 'F') return glyph - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::uint64_t> ShownSector::sector() const {
    const auto sector = digitsValue(sectorField);
    const auto address = digitsValue(addressField);
    // The address must be 512 times the sector: 3 with 1536 gives 3, while 3 with 1537 gives none,
    // as does a field that is blank or holds a non-digit.
    if (!sector || !address || *sector * 512 != *address) return std::nullopt;
    return sector;
}

std::optional<ShownSector> readShownSector(const ScreenImage& screen) {
    ShownSector shown;
    for (int column = 12; column <= 30; ++column) {
        const ScreenCell cell = screen.cell(2, column);
        if (!cell.decoded) return std::nullopt;
        if (cell.glyph == ' ') break;
        shown.device += static_cast<char>(cell.glyph);
    }
    // A field shows whole values longer than its width in the blanks up to the next label.
    const auto field = [&](int first, int last) {
        std::string text = screen.text(2, first, last);
        // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole text is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    shown.sectorField = field(46, 56);
    shown.addressField = field(86, 100);
    for (int row = 0; row < 32; ++row) {
        for (int k = 0; k < 16; ++k) {
            // Each byte takes three columns, two digits and a gap: row 1, k 2 is byte 18, read
            // from screen row 4, columns 38 and 39.
            const int high = hexDigitValue(screen.cell(3 + row, 32 + 3 * k).glyph);
            const int low = hexDigitValue(screen.cell(3 + row, 33 + 3 * k).glyph);
            if (high < 0 || low < 0) return std::nullopt;
            shown.bytes[static_cast<std::size_t>(16 * row + k)] =
                static_cast<std::uint8_t>(high * 16 + low);
        }
    }
    return shown;
}

// The lambda copies `bytes`, so the predicate may outlive the caller's argument.
std::function<testing::AssertionResult(const ScreenImage&)> showsBytes(const SectorBytes& bytes) {
    return [=](const ScreenImage& screen) -> testing::AssertionResult {
        const auto shown = readShownSector(screen);
        if (!shown || shown->bytes != bytes) return testing::AssertionFailure() << "other bytes";
        return testing::AssertionSuccess();
    };
}

std::function<testing::AssertionResult(const ScreenImage&)> showsNotice(const std::string& text) {
    return [=](const ScreenImage& screen) { return showsText(screen, 35, text, 2); };
}

} // namespace e2e
