#pragma once

#include <string>
#include <string_view>

namespace editor {

// The typed text of a position entry: the line's first field (leading blanks and tabs dropped;
// a quoted field up to its closing quote, otherwise up to the first comma), at most 4096
// characters.
std::string firstField(std::string_view line);

// The field text the entry sets the position from: the first field's last `room` characters; one
// of `width` characters or fewer padded on the left with zeros to `width`.
std::string positionText(std::string_view line, int width, int room);

} // namespace editor
