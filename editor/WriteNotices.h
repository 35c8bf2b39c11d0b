#pragma once

#include "editor/EditorState.h"

#include "host/SectorWrite.h"

#include <string>

namespace editor {

// The one line after a write or an undo: what became of it, in the screen's language.
void showWriteOutcome(EditorState& state, host::WriteOutcome outcome, const std::string& sector);

// The warning below, as one line.
std::string journalOnDiskText(const std::string& device);
// Once per device and run, as a write to it is asked for (F2, u): the journal lies on that very
// disk, so a crash of the disk takes the journal with it.
void warnOfJournalOnDisk(EditorState& state);

// At the start, when a journal is there that cannot be read: no write can then be kept in it,
// so F2 and u will refuse, and the user should know before editing anything.
void warnOfUnreadableJournal(EditorState& state);

} // namespace editor
