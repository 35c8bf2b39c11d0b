/*
 * Puts a one-row message over the key bar and later draws the key bar there again. Both go through
 * one helper that restores cursor and colours, while noticeShown in the editor state records which
 * of the two the row holds.
 */
#include "editor/Notice.h"

#include "editor/Editor.h"
#include "editor/ScreenLayout.h"

#include <string>

namespace editor {

namespace Cga = console::Cga;
using console::Console;
using console::TextScreen;

namespace {

constexpr int kNoticeRow = layout::kKeyBarRow;
constexpr std::size_t kRowWidth = 100;

// Prints on the notice row and puts the cursor and the colours back as the caller had them.
template <typename Draw>
void drawOnNoticeRow(Console& console, Draw draw) {
    // Taken before draw runs, since drawing moves the cursor and changes the colours.
    const TextScreen before = console.snapshot();
    draw();
    console.setColor(before.foreground(), before.background());
    console.locate(before.row(), before.column());
}

} // namespace

void showNotice(EditorState& state, std::string_view text, NoticeKind kind) {
    std::string line(text.substr(0, kRowWidth));
    // Blanks fill the rest of the row, so nothing of the key bar or a longer earlier notice shows
    // behind a short text.
    line.resize(kRowWidth, ' ');
    drawOnNoticeRow(state.console, [&] {
        state.console.locate(kNoticeRow, 1);
        if (kind == NoticeKind::Warning)
            state.console.setColor(Cga::Yellow, Cga::Red);
        else
            state.console.setColor(Cga::Black, Cga::LightGrey);
        state.console.print(line);
    });
    state.noticeShown = true;
}

void clearNotice(EditorState& state) {
    if (!state.noticeShown) return;
    drawOnNoticeRow(state.console, [&] { drawKeyBar(state.console); });
    state.noticeShown = false;
}

} // namespace editor
