#pragma once

#include "host/Shell.h"

#include <functional>
#include <string>

// How a write of the buffer file to one sector ended.
enum class WriteOutcome {
    Verified,      // written, and the device itself gave the same bytes back
    ReadOnly,      // not written: the device is read-only
    Gone,          // not written: the device is not there (any more)
    Unreadable,    // not written: the sector could not be read first (past the end, say)
    NoWorkFiles,   // not written: the working directory takes no work files
    Refused,       // not written: the device refused the write
    NotJournalled, // not written: what it would overwrite could not be kept first
    Differs,       // written, but what the device gives back is not what was written
};

// The sector before and after, 512 bytes each, handed over before the write starts; the write
// goes ahead only when it gives true, that is once the pair is kept where a crash cannot take it.
using BeforeWrite = std::function<bool(const std::string& former, const std::string& written)>;

// Writes the buffer file to the sector, checked: the device must be there and writable and the
// sector readable, `beforeWrite` must agree, the write must succeed and the read-back must match.
// A buffer file shorter than 512 bytes leaves the rest of the sector as it was.
WriteOutcome writeSectorChecked(const CommandRunner& run, const std::string& device,
                                const std::string& sector, const BeforeWrite& beforeWrite);

// One line for the user: the outcome, and for a write that did not happen, why.
std::string outcomeText(WriteOutcome outcome, const std::string& device, const std::string& sector);

// The file's bytes; "" when it cannot be read.
std::string fileBytes(const std::string& name);
