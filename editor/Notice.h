#pragma once

#include "editor/EditorState.h"

#include <string_view>

namespace editor {

// One line on the key bar's row that tells the outcome of something the user asked for, or a
// fact the screen alone would hide (a refused write, a sector past the end, a missing drive,
// search progress). It stands until the next key, which brings the key bar back.
enum class NoticeKind {
    Info,    // black on grey, as the key bar itself
    Warning, // yellow on red, as the write-back popup: something was not done
};

// Replaces the row with `text` (cut to one row, padded with blanks); the cursor and the colours
// are left as they were, so a notice can be shown from inside any command.
void showNotice(EditorState& state, std::string_view text, NoticeKind kind = NoticeKind::Info);
// Brings the key bar back when a notice stands; does nothing otherwise.
void clearNotice(EditorState& state);

} // namespace editor
