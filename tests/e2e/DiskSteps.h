#pragma once

// What the tests of the disks given on the command line do on the screen: look for a drive's
// first row, and edit and write its first byte as a user does.

#include "tests/harness/QdmRun.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/PatternDisk.h"

#include <filesystem>
#include <string>

namespace e2e {

// The first row of the dump as it shows the start of `bytes`.
std::string firstRowOf(const SectorBytes& bytes);

// The position bar names `device` and the dump's first row is `firstRow`.
ScreenCheck showing(const std::string& device, const std::string& firstRow);

// The first byte of the sector on screen, which starts as `before` shows, made 0x41 with "e"
// "41" Enter and written with F2 and left-Shift J A; returns once the dialog is gone.
void editAndWrite(QdmRun& run, const std::string& device, const SectorBytes& before);

// The whole of a file: a test's own, or one of /proc or /sys.
std::string fileText(const std::filesystem::path& path);

// Left Shift held through J and A: the two keys every write and undo is confirmed with.
void confirmWithShiftJA(QdmRun& run);

} // namespace e2e
