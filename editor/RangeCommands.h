#pragma once

#include "host/Device.h"
#include "host/Journal.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace editor {

// Runs of sectors from the command line, for scripts: each prints the SHA-256 of the bytes
// saved or written and gives 0, or one line on standard error and 2.

// --save START COUNT FILE DISK.
int saveFromCommandLine(std::string_view program, const std::vector<std::string>& words,
                        host::Disks& disks, std::FILE* out);

// --load FILE START DISK: asks on the terminal for "ja" first, and refuses without one unless
// `yes`.
int loadFromCommandLine(std::string_view program, const std::vector<std::string>& words, bool yes,
                        host::Disks& disks, std::FILE* answers, std::FILE* out);

// For the journal's list: the rest of a record of a run, after its first sector.
std::string rangeRecordText(const host::JournalRecord& record);

// --undo N for the record of a run, once asked: gives 0 when the run holds its former bytes.
int undoRangeFromCommandLine(std::string_view program, const host::JournalRecord& record,
                             host::Disks& disks, std::FILE* out);

} // namespace editor
