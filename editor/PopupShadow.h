#pragma once

#include "editor/EditorState.h"

namespace editor {

// The drop shadow of a popup over columns 16 to 85 and rows `top` to `bottom` (within the dump's
// rows): the dump row below it from column 20 to 86, and column 86 from the row below its top
// down, printed again from their sources in light grey on black. Leaves those colours current.
void drawPopupShadow(EditorState& state, int top, int bottom);

// Blanks columns 16 to 19 of rows `top` to `bottom`, which lie left of the dump, so its redraw
// does not reach them; leaves 15 on 0 current.
void clearPopupMargin(console::Console& console, int top, int bottom);

} // namespace editor
