#include "host/Commands.h"

#include "host/Shell.h"
#include "host/WorkFiles.h"

namespace host {

namespace {
std::string devicePath(const std::string& device) {
    return shellWord("/dev/" + device);
}

std::string readInto(const std::string& device, const std::string& sector, const char* file,
                     const std::string& count = "1") {
    const std::string read = "dd if=" + devicePath(device) + " of=" + file +
                             " bs=512 count=" + shellWord(count) + " skip=" + shellWord(sector);
    // The direct read's complaint is not worth showing: the fallback reports a real failure.
    return read + " iflag=direct 2>/dev/null || { blockdev --flushbufs " + devicePath(device) +
           "; " + read + "; }";
}
} // namespace

std::string probeCommand(const std::string& device) {
    return "sfdisk -g " + devicePath(device) + " > " + kProbeFileName;
}

std::string sizeCommand(const std::string& device) {
    return "blockdev --getsize64 " + devicePath(device) + " > " + kSizeFileName;
}

std::string readSectorCommand(const std::string& device, const std::string& sector) {
    return readInto(device, sector, kBufferFileName);
}

std::string readBackCommand(const std::string& device, const std::string& sector) {
    return readInto(device, sector, kCompareFileName);
}

std::string readSectorsCommand(const std::string& device, const std::string& sector,
                               const std::string& count) {
    return readInto(device, sector, kStructureFileName, count);
}

// Past the cache as the read, for the same reason and more: a buffered write of 512 bytes is a
// read-modify-write of the cache's whole block, and the drive's copy of that block may be older
// than a write through a partition, which it would then take back. A device of larger logical
// sectors refuses that; it is written through its cache once that cache was dropped, so that the
// block is read afresh from the disk. The sector size is asked first rather than the direct
// write tried and its failure hidden: dd's report of the write belongs in the command log.
// Without an answer (no blockdev) the write goes direct, as on most disks.
std::string writeSectorCommand(const std::string& device, const std::string& sector) {
    const std::string write =
        std::string("dd if=") + kBufferFileName + " of=" + devicePath(device) +
        " bs=512 count=1 seek=" + shellWord(sector) + " conv=notrunc,nocreat,fsync";
    return "case \"$(blockdev --getss " + devicePath(device) + ")\" in 512|'') " + write +
           " oflag=direct;; *) blockdev --flushbufs " + devicePath(device) + " && " + write +
           ";; esac";
}

std::string writableQueryCommand(const std::string& device) {
    return deviceQueryCommand(device) + " && [ \"$(blockdev --getro " + devicePath(device) +
           ")\" != 1 ]";
}

std::string deviceQueryCommand(const std::string& device) {
    return "[ -b " + devicePath(device) + " ]";
}

// exec: the shell becomes dd, so that stopping the read stops the one process that reads.
std::string bulkReadCommand(const std::string& device, const std::string& start,
                            const std::string& count, std::uint64_t directBlock) {
    std::string line =
        "exec dd if=" + devicePath(device) +
        (directBlock ? " bs=" + std::to_string(directBlock) + " iflag=direct,skip_bytes"
                     : std::string(" bs=128K iflag=skip_bytes"));
    if (!count.empty()) line += ",count_bytes";
    line += " skip=" + shellWord(start);
    if (!count.empty()) line += " count=" + shellWord(count);
    return line + " status=none";
}

std::string rangeReadCommand(const std::string& device, const std::string& start,
                             const std::string& count) {
    return "exec dd if=" + devicePath(device) +
           " bs=4M iflag=direct,skip_bytes,count_bytes skip=" + shellWord(start) +
           " count=" + shellWord(count) + " status=none";
}

std::string rangeReadIntoCommand(const std::string& device, const std::string& start,
                                 const std::string& count, int fd) {
    return rangeReadCommand(device, start, count) + " >&" + std::to_string(fd);
}

std::string rangeWriteCommand(const std::string& device, const std::string& start,
                              const std::string& count, int fd) {
    return "exec dd of=" + devicePath(device) +
           " bs=4M iflag=fullblock,count_bytes count=" + shellWord(count) +
           " oflag=direct,seek_bytes seek=" + shellWord(start) +
           " conv=notrunc,nocreat,fsync status=progress 0<&" + std::to_string(fd) + " 2>&1";
}

std::string tableDumpCommand(const std::string& device) {
    return "sfdisk --dump " + devicePath(device) + " > " + kTableDumpFileName;
}

std::string saveCopyCommand() {
    return std::string("cp ") + kBufferFileName + " " + kBackupFileName;
}

std::string restoreCopyCommand() {
    return std::string("cp ") + kBackupFileName + " " + kBufferFileName;
}

} // namespace host
