#pragma once

#include <cstdint>
#include <string>

namespace host {

// The only command lines the program runs. `device` is a device name such as hda or sdb3;
// `sector` the sector number as its decimal text. A device name that holds a character the
// shell would interpret is quoted; ordinary names give the plain command text.

// Prints the geometry of /dev/<device> into the probe file.
std::string probeCommand(const std::string& device);
// Prints the size of /dev/<device> in bytes into the size file.
std::string sizeCommand(const std::string& device);
// Copies one sector of the device into the buffer file. The read passes the page cache, so a
// whole drive and its partitions, which have caches of their own, always show the same bytes;
// a device that refuses direct reads of 512 bytes (4096-byte logical sectors) is read through
// its cache right after that cache was dropped.
std::string readSectorCommand(const std::string& device, const std::string& sector);
// The same read into the compare file: the sector as the device holds it, before and after a
// write.
std::string readBackCommand(const std::string& device, const std::string& sector);
// Copies `count` sectors of the device from `sector` on into the structure view's file, past
// the page cache as the one-sector read.
std::string readSectorsCommand(const std::string& device, const std::string& sector,
                               const std::string& count);
// Copies the buffer file to one sector of the device, past the page cache as the reads (through
// a cache dropped first where the device's sectors are larger): never creates a file in place of a
// missing device, never cuts a file short, and ends only once the data is on the device.
std::string writeSectorCommand(const std::string& device, const std::string& sector);
// Succeeds when /dev/<device> is a block device (not missing, not a file left in /dev) that the
// kernel does not hold read-only; where blockdev cannot tell, dd's own failure will. Asked by
// exit status, not through a work file, so that it answers in a working directory that cannot
// be written too.
std::string writableQueryCommand(const std::string& device);
// Succeeds only when /dev/<device> is a block device.
std::string deviceQueryCommand(const std::string& device);
// Writes the device's bytes from byte `start` on to standard output, `count` of them or up to the
// device's end when `count` is empty; `start` and `count` are decimal texts. In blocks of
// 128 KiB, which stay in the processor's cache between the read and the write into the pipe,
// with a dozen such reads at once (blocks of 4 MiB do not; read-ahead is the kernel's either way).
// With a `directBlock` size, past the page cache in blocks of that size, so that a failure stops
// the read at the block that failed and nothing around it is read ahead.
std::string bulkReadCommand(const std::string& device, const std::string& start,
                            const std::string& count, std::uint64_t directBlock = 0);
// Writes `count` bytes of the device from byte `start` on to standard output, past the page cache
// in blocks of 4 MiB, and stops at the first that cannot be read; decimal texts.
std::string rangeReadCommand(const std::string& device, const std::string& start,
                             const std::string& count);
// The same read into the inherited descriptor `fd` of a plain file, at the offset it stands at
// (dd's seek on its standard output would count from there, not from the file's start).
std::string rangeReadIntoCommand(const std::string& device, const std::string& start,
                                 const std::string& count, int fd);
// Writes `count` bytes of its standard input, the inherited descriptor `fd`, onto the device
// from byte `start` on, past the page cache in blocks of 4 MiB, never creating a file in place
// of a missing device; ends once the data is on the device, and says how far it got on its
// standard output.
std::string rangeWriteCommand(const std::string& device, const std::string& start,
                              const std::string& count, int fd);
// sfdisk's dump of the device's partition table into the table dump file.
std::string tableDumpCommand(const std::string& device);
// Keeps the buffer file aside in the backup file, and brings it back.
std::string saveCopyCommand();
std::string restoreCopyCommand();

} // namespace host
