/*
 * Asks for one line of text on the key bar's row and repairs what the typing overwrote.
 */
#include "editor/KeyBarEntry.h"

#include "console/Palette.h"

#include "editor/Editor.h"
#include "editor/ScreenLayout.h"

namespace editor {

namespace Cga = console::Cga;
using console::Console;
using layout::kPromptColumn;

std::optional<std::string> readLineOnKeyBar(EditorState& state, std::string_view prompt) {
    Console& console = state.console;
    console.locate(layout::kKeyBarRow, 1);
    console.setColor(Cga::Black, Cga::LightGrey);
    console.print(std::string(kPromptColumn - 1, ' ') + std::string(prompt));
    // First column after the prompt. It may be 101 at most, as a negative count below would turn
    // into a huge size.
    const int gap = kPromptColumn + static_cast<int>(prompt.size());
    console.setColor(Cga::White, Cga::Black);
    console.print(std::string(static_cast<std::size_t>(101 - gap), ' '));
    console.locate(layout::kKeyBarRow, gap);
    console.setColor(Cga::Black, Cga::LightGrey);
    console.print("? ");
    const std::optional<std::string> line = console.readLineOrCancel();
    // A long entry runs on over the hint lines, or scrolls the screen: the frame comes back.
    if (line && static_cast<int>(line->size()) > 100 - gap - 2) {
        // drawFrame prints the title at the cursor, so the cursor must be put there first.
        console.locate(layout::kTitleRow, 1);
        drawFrame(console);
    } else {
        drawKeyBar(console);
    }
    // drawKeyBar leaves the bar's colours set.
    console.setColor(Cga::White, Cga::Black);
    return line;
}

} // namespace editor
