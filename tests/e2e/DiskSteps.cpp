/*
 * Drives the editor by keystrokes and waits on the screen between stages, so F2 and the
 * confirmation are sent only once the state they need is visible.
 */
#include "tests/e2e/DiskSteps.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace e2e {

std::string firstRowOf(const SectorBytes& bytes) {
    char text[32];
    // The offset is fixed at zero, so this fits only a disk's first sector: bytes 00 01 02 give
    // "0000000000  00 01 02", 20 characters plus the terminator.
    std::snprintf(text, sizeof text, "0000000000  %02X %02X %02X", bytes[0], bytes[1], bytes[2]);
    return text;
}

ScreenCheck showing(const std::string& device, const std::string& firstRow) {
    // Captured by copy, so the check stays valid after the arguments are gone.
    return [=](const ScreenImage& screen) {
        // The trailing space keeps "sda" from passing for "sda1".
        const auto name = showsText(screen, 2, " " + device + " ", 11);
        if (!name) return name;
        return showsText(screen, 3, firstRow, 20);
    };
}

void editAndWrite(QdmRun& run, const std::string& device, const SectorBytes& before) {
    ASSERT_TRUE(run.waitForScreen(showing(device, firstRowOf(before))));
    run.x().tap("e");
    run.x().type("41\r");
    ASSERT_TRUE(run.waitForScreen(
        [](const ScreenImage& screen) { return showsText(screen, 3, "0000000000  41", 20); }));
    run.x().tap("F2");
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 15, "    Type Shift-J en Shift-A    ", 35);
    }));
    confirmWithShiftJA(run);
    // Gone, the dialog leaves the view that the next pass reads from the disk.
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return testing::AssertionResult(
            !showsText(screen, 15, "    Type Shift-J en Shift-A    ", 35));
    }));
}

void confirmWithShiftJA(QdmRun& run) {
    // Pressed and released separately, because a tap would let go of Shift before J.
    run.x().press("Shift_L");
    run.x().tap("j");
    run.x().tap("a");
    run.x().release("Shift_L");
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace e2e
