#pragma once

#include "host/Device.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace editor {

// The journal from the command line, for a write to take back after a crash or a reboot, when
// the editor that made it is gone. Both read rsk01.jnl in the current directory.

// With `namedDisks` the commands were given disks, which /dev now holds under the names they had
// at the start: only the records of those disks count, each found by its device name and the
// identity it recorded.

// --journal: one line per record on `out`; gives the exit status: 0, or 1 with a line on
// standard error when the journal is there but cannot be read.
int listJournal(std::string_view program, std::FILE* out, bool namedDisks = false);

// --undo N: record N's former bytes back onto its device, after the same checks as the editor's
// undo and the word "ja" read from `answers`. Gives 0 only when the restored bytes read back.
int undoJournalRecord(std::string_view program, const std::string& number, host::Disks& disks,
                      std::FILE* answers, std::FILE* out, bool namedDisks = false);

} // namespace editor
