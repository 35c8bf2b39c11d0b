#pragma once

#include "editor/EditorState.h"

#include <optional>
#include <string>
#include <string_view>

namespace editor {

// A line typed on the key bar's row after `prompt`, in the style of the position entries: a
// black gap with the entry in the bar's colours. None when Esc cancelled it. The key bar comes
// back afterwards.
std::optional<std::string> readLineOnKeyBar(EditorState& state, std::string_view prompt);

} // namespace editor
