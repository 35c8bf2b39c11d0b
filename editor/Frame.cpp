// The fixed texts of the screen, drawn once at start-up: nothing the editor prints later
// reaches them, but for a position entry's echo, after which the entry draws the position
// bar's labels again.

#include "editor/Editor.h"
#include "editor/ScreenLayout.h"
#include "editor/ScreenTexts.h"

#include <string>

namespace editor {

namespace Cga = console::Cga;
using console::Console;

namespace {

constexpr std::string_view kTitleLeft = " Quintaro Disk Manager 1.2 voor Linux             ";
constexpr std::string_view kPositionLabelsLeft =
    " Harddisk:       Sector: Hex:           Dec:      ";
constexpr std::string_view kPositionLabelsRight =
    "      Adres: Hex:             Dec:                ";
constexpr std::string_view kHints[] = {
    " Een SCSI-drive is te kiezen met s en een IDE met ",
    "h. Een andere drive kiezen met a, b, c, d. Ook    ",
    " een partitie kiezen kan, met 1 tm 9. Weer de hele",
    " drive met 0. e is editen en met Tab switchen.",
};

static_assert(kTitleLeft.size() == 50 && kPositionLabelsLeft.size() == 50 &&
              kPositionLabelsRight.size() == 50);
static_assert(kHints[0].size() + kHints[1].size() + kHints[2].size() + kHints[3].size() == 196);

std::string keyBar() {
    const std::string bar = "\xB3"; // the single vertical line of code page 437
    return " F1=Help" + bar + "F5 tm F8=Sector/Adres invoeren" + bar + "e=Editen" + bar +
           "F2=Terugschrijven naar disk" + bar + "h/s=hda/sda of a/b/c/d ";
}

} // namespace

void drawKeyBar(Console& console) {
    console.locate(layout::kKeyBarRow, 1);
    console.setColor(Cga::Black, Cga::LightGrey);
    console.print(keyBar());
}

void drawPositionLabels(Console& console, int first, int last) {
    if (first > last) return;
    const std::string labels = std::string(kPositionLabelsLeft) + std::string(kPositionLabelsRight);
    console.locate(layout::kPositionRow, first);
    console.setColor(Cga::Black, Cga::LightGrey);
    console.print(std::string_view(labels).substr(static_cast<std::size_t>(first - 1),
                                                  static_cast<std::size_t>(last - first + 1)));
}

void drawFrame(Console& console) {
    console.setColor(Cga::LightGreen, Cga::Magenta);
    console.print(kTitleLeft);
    console.printLine(std::string(23, ' ') + std::string(kMakerNotice) + " ");

    console.locate(layout::kPositionRow, 1);
    console.setColor(Cga::Black, Cga::LightGrey);
    console.print(kPositionLabelsLeft);
    console.printLine(kPositionLabelsRight);

    // The key bar fills row 35 to its last column, so the hints wrap on into rows 36 and 37.
    drawKeyBar(console);
    console.setColor(Cga::White, Cga::Black);
    for (const std::string_view hint : kHints)
        console.print(hint);

    console.locate(layout::kCylinderRow, layout::kPanelColumn);
    console.printLine("Cylinder:");
    console.locate(layout::kHeadRow, layout::kPanelColumn);
    console.printLine("Kop:");
    console.locate(layout::kSectorRow, layout::kPanelColumn);
    console.printLine("Sector:");
}

} // namespace editor
