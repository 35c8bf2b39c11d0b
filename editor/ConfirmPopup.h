#pragma once

#include "editor/EditorState.h"

#include <string>
#include <vector>

namespace editor {

// The red popup over the dump that asks before the disk changes, and its confirmation: "J" and
// then "A", each typed while the left Shift key is held; any other key cancels.

// Seven rows of 31 characters at rows 10 to 16, column 35, white on red, with the dimmed view
// below and right of it as a drop shadow. The prompt row (15) is the one the marks go over.
void drawConfirmPopup(EditorState& state, const std::vector<std::string>& rows);
// `text` as one of those rows: cut, or filled with blanks, to the popup's 31 characters.
std::string confirmRow(std::string text);
inline constexpr const char* kConfirmPrompt = "    Type Shift-J en Shift-A    ";

// Reads the two keys, marks each accepted one, and returns once the left Shift key is up again:
// true only when both were accepted; the keys go no further. Colours left current: 7 on 0 after a
// first key that failed, 14 on 4 whenever "Shift-J" was marked.
bool confirmWithLeftShift(EditorState& state);

// After a confirmed write, over the hex columns in the colours of the last mark: the sign that
// it was done, until the next pass draws the view again.
void coverHexColumns(console::Console& console);

} // namespace editor
