#pragma once

#include "host/Geometry.h"
#include "host/StreamShell.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one way the editor, the search, the structure view and the journal reach a disk: a set of
// devices by name, each with the few calls a block device needs (after nbdkit's plugin calls:
// open, get_size, pread, pwrite, flush, with an errno for what failed). The machine's
// implementation, ShellDisks, runs the shell's dd, sfdisk, blockdev and cp for each call; the
// tests' MemoryDisks keeps its devices in memory and can fail chosen sectors, lie about writes
// and shrink.

namespace host {

inline constexpr std::uint64_t kSectorBytes = 512;

// A sector number as the editor names it: its decimal text, which a command takes as it stands
// (a position typed past any disk, "1e+20" or "-1", reaches dd unchanged and dd refuses it),
// and its value when that text is a plain whole number.
struct SectorNumber {
    std::string text;

    static SectorNumber of(std::uint64_t sector) { return {std::to_string(sector)}; }
    // The value of a text of decimal digits only, and short enough for a disk; none otherwise.
    std::optional<std::uint64_t> value() const;
};

// One sector that could not be read, and why (an errno value; EIO when the tool does not say).
struct SectorFailure {
    std::uint64_t sector = 0;
    int error = 0;
};

// What a read of a run of sectors gave. `bytes` holds the sectors read, in order, from the first
// on: fewer than asked when the device ends first (no failure then), or when a sector could not
// be read: the read stops there, as dd's does, and `failed` names that sector and every one after
// it that was asked for, each with its errno (ENOENT for a device that is not there at all, where
// the device can tell).
struct ReadResult {
    std::string bytes;
    std::vector<SectorFailure> failed;

    bool ok() const { return failed.empty(); }
};

// What a write of one sector gave: 0, or the errno of what failed. With `started` false the bytes
// never reached the device (they could not be set out for it first).
struct WriteResult {
    int error = 0;
    bool started = true;

    bool ok() const { return error == 0 && started; }
};

// Whether a device can take a write, as the kernel tells it.
enum class Access { Writable, ReadOnly, Missing };

// What a read is for. The shell passes each through a work file of its own; the screen's read
// also leaves its bytes in the buffer file, which the view and the edits work on.
enum class ReadFor {
    Screen,    // the sector on screen: the buffer file then holds what was read (it is left as
               // it was when the device could not be opened, as dd leaves it)
    Check,     // the sector as the device holds it, before and after a write
    Structure, // further sectors the structure view decodes
};

// A stretch of a device's bytes for a streamed read: from `start` on, `count` bytes or up to the
// device's end when `count` is none.
// With a `directBlock` (512 or a multiple of it) the stretch is read past every cache in blocks
// of that size, with no read-ahead around them: a read that fails stops at the block that
// failed, and no sector outside the stretch is touched; `start` and `count` are then whole
// sectors.
struct ByteRange {
    std::uint64_t start = 0;
    std::optional<std::uint64_t> count;
    std::uint64_t directBlock = 0;
};

// Asked on the calling thread a few dozen times a second while a run of sectors is read or
// written, with the bytes done so far; false stops it.
using RunProgress = std::function<bool(std::uint64_t bytesDone)>;
// Takes the sectors of a run's read as they come, whole ones in order, on one thread at a time
// (not always the caller's); false stops the read.
using RunTaker = std::function<bool(std::string_view sectors)>;

// How a read of a run went: the sectors handed on, whether that was all of them, and whether
// the progress or the taker stopped it.
struct RunReadResult {
    std::uint64_t sectors = 0;
    bool complete = false;
    bool stopped = false;
};

// One open device, /dev/<name>. Opening asks the device nothing; every call asks afresh, so a
// device that went away or shrank since is found so by the next call.
class Device {
public:
    virtual ~Device() = default;

    // The name the device was opened by, such as hda or sdb3.
    virtual const std::string& name() const = 0;

    // get_size: the device's size in bytes; none when it cannot be learnt.
    virtual std::optional<std::uint64_t> size() = 0;

    // The geometry the partitioning tool reports; a device that does not answer gives an empty
    // line (and leaves the counts of `geometry` as they were).
    virtual void geometry(DiskGeometry& geometry) = 0;

    // pread: `count` sectors from `first` on.
    virtual ReadResult pread(const SectorNumber& first, std::uint64_t count, ReadFor purpose) = 0;

    // Whether a write can go to the device at all.
    virtual Access access() = 0;

    // pwrite: one sector, `bytes` of 512, past every cache, and on the device when this returns.
    virtual WriteResult pwrite(const SectorNumber& sector, std::string_view bytes) = 0;

    // A run of `count` sectors from `first` on, past every cache, handed to `take` as it comes;
    // the read stops at the first sector that cannot be read, as pread's does. By default in
    // preads of a few hundred sectors; a device that can do better reads in bulk.
    virtual RunReadResult readRun(std::uint64_t first, std::uint64_t count, const RunTaker& take,
                                  const RunProgress& progress);

    // The same read straight into the plain file open as `sink`, which ends at its byte `sinkAt`
    // and grows from there, so that the bytes need not pass through the program; `progress` gets
    // the bytes in the file so far. By default through readRun.
    virtual RunReadResult readRunInto(std::uint64_t first, std::uint64_t count, int sink,
                                      std::uint64_t sinkAt, const RunProgress& progress);

    // pwrite of a run: `count` sectors of the plain file open as `source`, from its byte
    // `sourceAt` on, onto the device from sector `first` on, past every cache, and on the device
    // when this returns. `stopped` says that the progress stopped it part way. By default one
    // pwrite per sector.
    virtual WriteResult writeRun(std::uint64_t first, std::uint64_t count, int source,
                                 std::uint64_t sourceAt, const RunProgress& progress,
                                 bool& stopped);

    // The partitioning tool's dump of the device's table, to be fed back to it; "" when it
    // knows none (or cannot say).
    virtual std::string tableDump() { return ""; }

    // flush: whatever the device still holds of the writes before, onto it. A pwrite of the
    // shell's ends on the device already, so there nothing is left to do.
    virtual WriteResult flush() = 0;

    // The ranges read at once, their bytes handed to `consume` as they come (see streamShell for
    // the pieces, their order and the threads they come on).
    virtual void streamRead(const std::vector<ByteRange>& ranges,
                            const StreamConsumer& consume) = 0;
};

// The machine's disks by name, and the sector kept aside: what the editor is given to reach them.
// A partition is a device of its own (hda3), opened by its name as the drive is.
class Disks {
public:
    virtual ~Disks() = default;

    // open: /dev/<name>. Never fails; the device's calls say what is not there.
    virtual std::unique_ptr<Device> open(const std::string& name) = 0;

    // The buffer file kept aside in the backup file (F3), and brought back from it (F4).
    virtual void keepCopy() = 0;
    virtual void bringBackCopy() = 0;
};

} // namespace host
