#pragma once

#include "editor/Editor.h"

#include <string>
#include <string_view>

namespace editor {

// Where a value field of the position bar stands: its first column, the width its values are
// zero-padded to, and its room: the columns up to the next label, which a value with more
// digits than the width may take.
struct FieldLayout {
    int column;
    int width;
    int room;
};

FieldLayout layoutOf(PositionField field);

// What the field shows for the text of a value: zero-padded to the width; a longer text of a
// value that is not negative whole, as far as the room reaches (beyond it, its last
// characters); then blanks to the end of the room, which clear what a longer value left there.
// A negative value's text keeps the width, its last characters.
std::string fieldText(std::string_view valueText, bool negative, const FieldLayout& layout);

} // namespace editor
