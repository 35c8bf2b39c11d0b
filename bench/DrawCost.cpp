#include "bench/DrawCost.h"

#include "bench/BenchWindow.h"

#include "console/X11Painter.h"
#include "editor/Editor.h"
#include "host/WorkFiles.h"
#include "tests/e2e/DiskImage.h"
#include "tests/e2e/TempDir.h"

#include <bit>
#include <chrono>
#include <fstream>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Restores the working directory the benchmark was started in.
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& path)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~InDirectory() { std::filesystem::current_path(previous_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

} // namespace

DrawCost measureDrawCost(const std::string& display, int rounds) {
    BenchWindow window(display);
    X11Painter painter(window.display(), window.window(), window.palette());
    e2e::TempDir dir;
    const InDirectory inDir(dir.path());

    // The command writes the sector the editor asks for into the buffer file, as dd would; its
    // time is taken out of the drawing's.
    double commandMs = 0;
    std::uint64_t sector = 0;
    const CommandRunner fakeDd = [&](const std::string&) {
        const auto start = Clock::now();
        const e2e::SectorBytes bytes = e2e::patternSector(sector);
        std::ofstream(kBufferFileName, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        commandMs += millisSince(start);
    };
    Console console;
    EditorState state(console, fakeDd);
    drawFrame(console);

    CellGrid shown{};
    LineCursor cursor;
    DrawCost cost;
    for (int round = -1; round < rounds; ++round) {
        sector = static_cast<std::uint64_t>(round + 1);
        state.byteAddress = 512.0 * static_cast<double>(sector);
        commandMs = 0;
        const auto drawStart = Clock::now();
        drawSectorView(state);
        const double drawMs = millisSince(drawStart) - commandMs;

        const auto repaintStart = Clock::now();
        const std::uint64_t rows = console.takeChanges(shown, cursor);
        painter.paintRows(rows, shown, cursor);
        window.sync();
        const double repaintMs = millisSince(repaintStart);
        if (round < 0) continue; // the first round paints the frame as well
        cost.drawMs.push_back(drawMs);
        cost.repaintMs.push_back(repaintMs);
        cost.rows.push_back(std::popcount(rows));
    }
    return cost;
}

} // namespace bench
