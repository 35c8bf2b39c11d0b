#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// Who a block device is, as the kernel knows it, so that a journal record is never taken back
// onto another disk that got the same name (names change between boots, loop devices between
// attaches). Empty texts are facts the kernel does not give for this device.
struct DeviceIdentity {
    std::uint64_t bytes = 0;    // its size
    std::string model;          // of the disk it is, or is a partition of
    std::string serial;         //
    std::string wwid;           // world wide name or id
    std::string diskSequence;   // the kernel's number for this disk since boot
    std::string backingFile;    // for a loop device: the file behind it
    std::string partitionStart; // for a partition: its first sector on the disk

    // Whether a device now is the one a record was written to. The disk sequence number changes
    // at every boot, so it counts only where nothing lasting (serial, WWID, backing file) tells.
    bool sameDeviceAs(const DeviceIdentity& recorded) const;
    // One line for the user, such as "512 MiB, model X, serienummer Y".
    std::string describe() const;
};

// Asks the kernel (sysfs) about /dev/<device>; none when it is no block device.
std::optional<DeviceIdentity> identifyDevice(const std::string& device);
// Whether the working directory, and so the journal, lies on the disk /dev/<device> is, or is
// a partition of.
bool journalOnDisk(const std::string& device);

// One overwritten sector: enough to put it back, and to check first that it is still as left.
struct JournalRecord {
    std::uint64_t number = 0; // 1 for the journal's first record; kept in the record itself
    std::int64_t time = 0;    // when it was written, in seconds since 1970
    std::string device;       // the device name on screen, such as hda or sdb3
    DeviceIdentity identity;
    std::string sector;       // the sector number as the write command had it
    std::string former;       // the 512 bytes before
    std::string written;      // the 512 bytes after
    std::uint64_t undoes = 0; // the record this write took back; 0 for an ordinary write
    // The sector could not be read before the write (the way a drive is made to remap it):
    // `former` is zeros that nobody read, and nothing can be brought back.
    bool formerUnreadable = false;

    // A run of sectors written at once (a file written onto the disk): `former` and `written`
    // stay empty, and `formerFile`, beside the journal, holds the run's former bytes followed by
    // the CRC-32 of each written sector, so that an interrupted write can still be taken back.
    // Readers from before runs existed skip such a record, as they skip any they cannot read.
    std::uint64_t sectors = 1;
    std::string formerFile;
    std::string formerSha256;  // of the former bytes
    std::string writtenSha256; // of the written bytes
    // The copy of the disk's partition tables made before the write: the files that start with
    // this name.
    std::string tableBackup;

    bool isRange() const { return !formerFile.empty(); }
};

// Every whole record of the journal file, in order; none when there is no file, or when it
// cannot be read (journalReadable tells). Damage (a flipped byte, a tail a crash cut short)
// loses only the record it is in, and never makes the reading fail.
std::vector<JournalRecord> readJournal(const std::string& path);

// The journal of the working directory, rsk01.jnl, which the editor and --journal and --undo keep.
const char* workJournal();
// False when a file is there but cannot be read (a directory in its place, an I/O error): no
// record can then follow its last one, so nothing is written that would need one.
bool journalReadable(const std::string& path);
// Why the journal cannot be used, as one line that names it (a link, a FIFO, a directory, a file
// of another user, a read error); "" when it can, or is not there yet.
std::string journalProblem(const std::string& path);

// A record's time as the popup and the list show it: local time, "2026-12-22 08:15:00".
std::string recordTimeText(std::int64_t seconds);

// Appends `record` at the end, numbered one past the last record, and returns only once it is on
// disk: the file and the directory that holds it synced. Nothing already in the file is cut or
// changed, damaged bytes included: a later reader may make more of them. False when any of it
// fails, and when the journal cannot be read.
bool appendJournal(const std::string& path, JournalRecord& record);
// Why the last appendJournal failed, in Dutch ("de werkmap is vol"); "" after one that did not.
const std::string& lastJournalProblem();

// The latest record that took back `number`; none when nothing did.
std::optional<std::uint64_t> undoneBy(const std::vector<JournalRecord>& records,
                                      std::uint64_t number);

} // namespace host
