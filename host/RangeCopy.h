#pragma once

#include "host/Device.h"
#include "host/Journal.h"
#include "host/TableBackup.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

// Runs of sectors between a device and a file, in bulk reads and writes of dd rather than one
// command per sector: a run saved to a file, and a file written onto a run, journalled as one
// record that takes the whole run back.

// What a copy is doing, for its progress line.
enum class CopyStep {
    Saving,    // reading the run into the file
    Keeping,   // reading what the run holds now into the journal
    Writing,   // writing the file onto the run
    Verifying, // reading the run back
};

// Asked on the calling thread a few dozen times a second with the step and its bytes done so
// far of all; false stops the copy.
using CopyProgress = std::function<bool(CopyStep step, std::uint64_t done, std::uint64_t total)>;

enum class RangeOutcome {
    Saved,             // the file holds the run (an unreadable sector as zeros, named in the map)
    Written,           // the run holds the file, as read back from the device
    AlreadyBack,       // an undo with nothing to do: the run holds the former bytes already
    Cancelled,         // stopped: a partial file is gone, a partial write can be taken back
    Exists,            // not saved: the file is there, and overwriting it was not asked for
    NotAFile,          // the name is a link, a device, a directory: anything but a plain file
    CannotOpen,        // the file could not be made or read
    CannotWrite,       // the file could not be written (the file system full, say)
    WrongSize,         // not written: the file's size is no whole number of sectors, or zero
    Empty,             // nothing asked: a count of zero sectors
    PastTheEnd,        // the run does not lie wholly on the device
    Gone,              // the device is not there (any more)
    ReadOnly,          // not written: the device is read-only
    Unreadable,        // not written: what the run holds could not all be read, so not kept
    NotJournalled,     // not written: the journal or the former bytes' file could not be written
    JournalUnreadable, // not written: the journal is there but cannot be read
    Refused,           // the device refused the write part way or at once
    Differs,           // written, but the device gives other bytes back
    Changed,           // not taken back: the run holds neither what the write left nor before
    FormerLost,        // not taken back: the file of former bytes is gone or damaged
    TablesNotKept,     // not written: the disk's partition tables could not be saved first
};

struct RangeResult {
    RangeOutcome outcome = RangeOutcome::Saved;
    std::uint64_t sectors = 0;             // the sectors saved, or the run written
    std::vector<std::uint64_t> unreadable; // saved as zeros: the sectors that could not be read
    std::string sha256;                    // of the bytes saved, or written
    std::string mapFile;                   // the ddrescue map beside a file with zeros in it
    std::uint64_t record = 0;              // the journal record of a write
    std::string tables;                    // the partition tables saved before it
};

// Saves `count` sectors of /dev/<device> from `first` on into `file`, which is made afresh and
// must not be there unless `overwrite`; then it must be a plain file. Never follows a link and
// never writes a device. An unreadable sector is skipped and counted, saved as zeros, and named
// in a GNU ddrescue map <file>.map beside the file.
RangeResult saveRun(host::Device& device, std::uint64_t first, std::uint64_t count,
                    const std::string& file, bool overwrite, const CopyProgress& progress);

// The sectors `file` fills when written from `first` on, checked before anything is asked: the
// file is a plain one whose size is a whole number of sectors, and the run lies on the device.
// Otherwise the reason it cannot be written.
struct LoadPlan {
    std::optional<RangeOutcome> problem;
    std::uint64_t sectors = 0;
    std::uint64_t deviceSectors = 0;
};
LoadPlan planLoad(host::Device& device, std::uint64_t first, const std::string& file);

// Writes `file` onto /dev/<device> from sector `first` on. What the run holds goes into a file
// beside the journal first, and the journal gets one record naming it, on disk before the first
// byte is written, after the disk's partition tables unless `kept` has them; the run is read
// back afterwards.
RangeResult loadFile(host::Disks& disks, const std::string& journal, const std::string& device,
                     std::uint64_t first, const std::string& file, TableBackups& kept,
                     const CopyProgress& progress);

// Takes back the run that journal record `record` wrote, all of it at once, if every sector
// holds either what that write left there or already what it held before (a write that was
// stopped part way). The undo is itself journalled.
RangeResult undoRun(host::Disks& disks, const std::string& journal, const JournalRecord& record,
                    TableBackups& kept, const CopyProgress& progress);

// One line for the user about how a save, a write or an undo ended.
std::string rangeOutcomeText(const RangeResult& result, const std::string& device,
                             std::uint64_t first, const std::string& file);

} // namespace host
