#pragma once

#include "host/Device.h"
#include "host/Journal.h"

#include <functional>
#include <optional>
#include <string>

namespace host {

// How a write of the buffer file to one sector ended.
enum class WriteOutcome {
    Verified,          // written, and the device itself gave the same bytes back
    ReadOnly,          // not written: the device is read-only
    Gone,              // not written: the device is not there (any more)
    Unreadable,        // not written: the sector could not be read first (past the end, say)
    NoWorkFiles,       // not written: the working directory takes no work files
    Refused,           // not written: the device refused the write
    NotJournalled,     // not written: what it would overwrite could not be kept first
    JournalUnreadable, // not written: the journal is there but cannot be read, so nothing can be
                       // kept
    Changed,           // not taken back: the sector no longer holds what that write left
    AlreadyBack,       // not written, and no need: the sector holds the former bytes already
    Differs,           // written, but what the device gives back is not what was written
    NotReadBack,       // written, but the device cannot give the sector back (still unreadable)
    FormerUnreadable,  // not taken back: the sector was unreadable before, no bytes to bring back
};

// The sector before and after, 512 bytes each, handed over before the write starts; the write
// goes ahead only when it gives none, that is once the pair is kept where a crash cannot take
// it. Otherwise the outcome to end with. A sector that could not be read before comes as 512
// zeros with `formerUnreadable`.
using BeforeWrite = std::function<std::optional<WriteOutcome>(
    const std::string& former, const std::string& written, bool formerUnreadable)>;

// Writes the buffer file to the sector, checked: the device must be there and writable,
// `beforeWrite` must agree, the write must succeed and the read-back must match. A buffer file
// shorter than 512 bytes leaves the rest of the sector as it was; on a sector that cannot be
// read (a write is how a drive is made to remap it) the rest is zeros.
WriteOutcome writeSectorChecked(host::Device& device, const std::string& sector,
                                const BeforeWrite& beforeWrite);

// The checked write with the journal: what the sector held is kept in `journal` before the
// write starts. With `undoing`, the write takes that record back, and only when the sector
// still holds exactly what that record wrote.
WriteOutcome writeSectorJournaled(host::Device& device, const std::string& journal,
                                  const std::string& sector,
                                  const JournalRecord* undoing = nullptr);

// One line for the user: the outcome, and for a write that did not happen, why.
std::string outcomeText(WriteOutcome outcome, const std::string& device, const std::string& sector);

// The file's bytes; "" when it cannot be read.
std::string fileBytes(const std::string& name);

// The file made to hold exactly `bytes`; false when it could not be written.
bool putFileBytes(const std::string& name, const std::string& bytes);

} // namespace host
