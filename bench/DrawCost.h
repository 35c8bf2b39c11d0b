#pragma once

#include <string>
#include <vector>

namespace bench {

// The program's own part of a PageDown, measured in this process: drawSectorView into the
// screen model, and the repaint of the rows it changed into a window of the display's.
struct DrawCost {
    std::vector<double> drawMs;    // drawSectorView, without the command it runs
    std::vector<double> repaintMs; // taking the changes, rastering and sending them
    std::vector<double> serverMs;  // from then until the server has drawn them (a round trip)
    std::vector<double> rows;      // rows repainted
};

// Runs `rounds` page-downs over pattern sectors on `display`, in a directory of its own.
DrawCost measureDrawCost(const std::string& display, int rounds);

} // namespace bench
