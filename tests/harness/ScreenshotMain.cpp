// qdm-screenshot FILE.png: the picture of the README, the editor in the sandbox on the boot
// sector of the first partition of the sample IDE drive, taken from an Xvfb of its own.

#include "tests/harness/LauncherRun.h"
#include "tests/harness/PngFile.h"
#include "tests/harness/Prerequisites.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    if (const auto why = e2e::endToEndUnavailable()) {
        std::fprintf(stderr, "%s: cannot run the editor here: %s\n", argv[0], why->c_str());
        return 1;
    }
    try {
        const TempDir dir;
        e2e::LauncherRun run(dir.path(), {.arguments = {"--disks", (dir.path() / "disks").string(),
                                                        "--work", (dir.path() / "work").string()}});
        run.x().tap("1");
        const auto bootSector = [](const e2e::ScreenImage& screen) {
            if (auto shown = e2e::showsText(screen, 2, " Harddisk: hda1 "); !shown) return shown;
            return e2e::showsText(screen, 3, "0000000000  EB 3C 90", 20);
        };
        const testing::AssertionResult shown = run.waitForScreen(bootSector);
        if (!shown) throw std::runtime_error(shown.message());
        const auto image = run.capture();
        if (!image) throw std::runtime_error("the window could not be read");
        e2e::writePng(argv[1], *image);
        run.x().tap("Escape");
        run.waitForExit();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
