/*
 * Times page-downs in three consecutive stages, drawing into the model, repainting the changed
 * rows and waiting for the server, with one window, painter and model kept across the rounds.
 */
#include "bench/DrawCost.h"

#include "tests/harness/PaintWindow.h"
#include "tests/harness/SectorViewModel.h"

#include "console/x11/X11Painter.h"

#include <bit>
#include <chrono>

using console::CellGrid;
using console::LineCursor;
using console::X11Painter;

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

// With `rounds` at 5 the loop runs six times and each vector gets five samples; at 0 they stay
// empty.
DrawCost measureDrawCost(const std::string& display, int rounds) {
    e2e::PaintWindow window(display);
    X11Painter painter(window.display(), window.window(), window.palette());
    e2e::SectorViewModel model;
    CellGrid shown{};
    LineCursor cursor;
    DrawCost cost;
    // Round 0 paints the frame as well, and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        const auto drawStart = Clock::now();
        const double commandMs = model.show(static_cast<std::uint64_t>(round));
        // show() returns its command's time, so 9 ms in all with 6 ms of command counts as 3 ms.
        const double drawMs = millisSince(drawStart) - commandMs;

        const auto repaintStart = Clock::now();
        const std::uint64_t rows = model.console().takeChanges(shown, cursor);
        painter.paintRows(rows, shown, cursor);
        window.flush();
        const double repaintMs = millisSince(repaintStart);
        // A fresh start after the flush keeps the server's drawing time out of repaintMs.
        const auto serverStart = Clock::now();
        window.sync();
        const double serverMs = millisSince(serverStart);
        if (round == 0) continue;
        cost.drawMs.push_back(drawMs);
        cost.repaintMs.push_back(repaintMs);
        cost.serverMs.push_back(serverMs);
        // `rows` has one bit per changed row: 0b1011 counts as 3.
        cost.rows.push_back(std::popcount(rows));
    }
    return cost;
}

} // namespace bench
