#pragma once

#include "editor/EditorState.h"

#include "host/RangeCopy.h"

#include <cstdint>
#include <optional>
#include <string>

namespace editor {

// What the keys for runs of sectors share: the sector on screen as the default start, the
// progress line on the key bar's row with Esc to stop, and the line for the log.

// The sector on screen as a whole number; none when it is not one (before the device's start).
std::optional<std::uint64_t> sectorOnScreen(const EditorState& state);

// A start typed on the key bar's row after `prompt`; Enter alone takes the sector on screen.
// None when cancelled or not a sector number, which is then said.
std::optional<std::uint64_t> askStartSector(EditorState& state, const std::string& prompt);

// A few times a second: bytes done, speed and time left on the key bar's row; false once Esc was
// pressed.
host::CopyProgress progressOnKeyBar(EditorState& state);

// The outcome on the key bar's row, and the same line on standard error, which is the command
// log while the screen is on the terminal.
void tellRangeOutcome(EditorState& state, const host::RangeResult& result,
                      const std::string& screenText, const std::string& logText);

} // namespace editor
