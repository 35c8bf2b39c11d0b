/*
 * Carries out the device operations by running shell commands, mostly dd, through the runner and
 * the streamer of the ShellDisks that opened the device. Single-sector reads and writes pass their
 * bytes through work files. Long runs go through the streamer, whose callback gets idle ticks,
 * output and the end of the command, and answers whether to go on. A command tells little more
 * than its exit status, so failures come out as a plain EIO, and how far a run got is worked out
 * from bytes handed on, a file's size or dd's own messages.
 */
#include "host/ShellDisks.h"

#include "host/Commands.h"
#include "host/DeviceSize.h"
#include "host/SectorWrite.h"
#include "host/WorkFiles.h"
#include "host/WorkPlace.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// How far dd's write has come, from the last of the lines its status=progress prints: "N bytes
// (...) copied, ...".
std::uint64_t writtenSoFar(const std::string& said) {
    // The last match is the newest count. From "8388608 bytes (8.4 MB" the loop walks back over
    // the digits to 8388608; a line whose " bytes" has not arrived yet leaves the one before it in
    // force.
    const std::size_t bytes = said.rfind(" bytes");
    if (bytes == std::string::npos) return 0;
    std::size_t start = bytes;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(said[start - 1])))
        --start;
    // 19 digits always fit in 64 bits, so stoull cannot throw for a number out of range.
    if (start == bytes || bytes - start > 19) return 0;
    return std::stoull(said.substr(start, bytes - start));
}

// Keeps a reference to its ShellDisks, which must therefore outlive every device it opened.
class ShellDevice : public Device {
public:
    ShellDevice(ShellDisks& disks, std::string name)
        : disks_(disks)
        , name_(std::move(name)) {}

    const std::string& name() const override { return name_; }

    std::optional<std::uint64_t> size() override { return probeDeviceBytes(disks_.run, name_); }

    void geometry(DiskGeometry& geometry) override { probeGeometry(disks_.run, name_, geometry); }

    // The screen's read and the check's read are of one sector each.
    ReadResult pread(const SectorNumber& first, std::uint64_t count, ReadFor purpose) override {
        const char* file = purpose == ReadFor::Screen  ? kBufferFileName
                           : purpose == ReadFor::Check ? kCompareFileName
                                                       : kStructureFileName;
        // The buffer file keeps what dd leaves of it; the others live for this one read.
        const bool passing = purpose != ReadFor::Screen;
        // Removed beforehand too: if dd never creates the file, bytes left by an earlier read
        // would pass for this one's.
        if (passing) deleteFile(file);
        const int status =
            disks_.run(purpose == ReadFor::Screen ? readSectorCommand(name_, first.text)
                       : purpose == ReadFor::Check
                           ? readBackCommand(name_, first.text)
                           : readSectorsCommand(name_, first.text, std::to_string(count)));
        ReadResult result;
        result.bytes = fileBytes(file);
        if (passing) deleteFile(file);
        if (!passing) publishWorkFile(file, result.bytes);
        if (status == 0) return result;
        // A failed dd that could not open the device leaves the buffer file as it was: its bytes
        // are not this read's. dd does not say why it failed.
        if (!passing) result.bytes.clear();
        result.bytes.resize(result.bytes.size() / kSectorBytes * kSectorBytes);
        const std::uint64_t start = first.value().value_or(0);
        // Every sector after the bytes that came is marked failed, since dd does not tell which
        // one it was. Asked for 8 with 1300 bytes left behind, 1024 bytes are kept and the third
        // to eighth are marked.
        for (std::uint64_t k = result.bytes.size() / kSectorBytes; k < count; ++k)
            result.failed.push_back({start + k, EIO});
        return result;
    }

    Access access() override {
        // A writable device costs one command; only otherwise does a second one tell a missing
        // device from a read-only one.
        if (disks_.run(writableQueryCommand(name_)) == 0) return Access::Writable;
        if (disks_.run(deviceQueryCommand(name_)) != 0) return Access::Missing;
        return Access::ReadOnly; // a block device, but blockdev said read-only
    }

    // dd copies the buffer file, which then has to hold exactly these bytes at its start: a
    // short file would be written as a short last block, through the cache even when told not to.
    WriteResult pwrite(const SectorNumber& sector, std::string_view bytes) override {
        const std::string buffer = fileBytes(kBufferFileName);
        // A longer file that already starts with these bytes is left alone. In other cases it is
        // replaced, so a short buffer file ends up as the full sector. Failing to fill it is
        // reported apart from a failed dd, as a write that never began.
        if (buffer.substr(0, kSectorBytes) != bytes &&
            !putFileBytes(kBufferFileName, std::string(bytes)))
            return {EIO, false};
        if (disks_.run(writeSectorCommand(name_, sector.text)) != 0) return {EIO};
        return {};
    }

    WriteResult flush() override { return {}; }

    // One dd past the cache in blocks of 4 MiB, its output handed on in whole sectors: a part
    // sector at a failure is dropped.
    RunReadResult readRun(std::uint64_t first, std::uint64_t count, const RunTaker& take,
                          const RunProgress& progress) override {
        RunReadResult result;
        // Holds the start of a sector whose rest is still to come, less than 512 bytes between
        // pieces. A piece of 1000 bytes hands on 512 and keeps 488; a next one of 600 gives 24 to
        // complete that sector, hands on 512 more and keeps 64.
        std::string part;
        std::atomic<std::uint64_t> handed{0};
        const auto hand = [&](std::string_view bytes) {
            // Counted only after the taker accepted them, so refused bytes are not part of
            // `sectors`.
            if (!take(bytes)) return false;
            handed += bytes.size();
            return true;
        };
        disks_.stream({rangeReadCommand(name_, std::to_string(first * kSectorBytes),
                                        std::to_string(count * kSectorBytes))},
                      [&](const StreamPiece& piece) {
                          if (piece.index == StreamPiece::kIdle) {
                              if (progress(handed.load())) return StreamReply::More;
                              result.stopped = true;
                              return StreamReply::StopAll;
                          }
                          if (piece.ended) {
                              result.complete = piece.status == 0;
                              return StreamReply::StopAll;
                          }
                          std::string_view bytes = piece.bytes;
                          if (!part.empty()) {
                              const std::size_t fill =
                                  std::min(bytes.size(), kSectorBytes - part.size());
                              part.append(bytes.substr(0, fill));
                              bytes.remove_prefix(fill);
                              // The piece was too small to complete the sector and is used up
                              // entirely.
                              if (part.size() < kSectorBytes) return StreamReply::More;
                              if (!hand(part)) {
                                  result.stopped = true;
                                  return StreamReply::StopAll;
                              }
                              part.clear();
                          }
                          const std::size_t whole = bytes.size() / kSectorBytes * kSectorBytes;
                          if (whole && !hand(bytes.substr(0, whole))) {
                              result.stopped = true;
                              return StreamReply::StopAll;
                          }
                          part.assign(bytes.substr(whole));
                          return StreamReply::More;
                      });
        result.sectors = handed.load() / kSectorBytes;
        // Exit status 0 is not enough: dd also ends well when the device stops early, and then
        // fewer sectors than asked were handed on.
        result.complete = result.complete && !result.stopped && result.sectors == count;
        return result;
    }

    // dd writes the file itself, as its standard output, and the file's size says how far it is.
    RunReadResult readRunInto(std::uint64_t first, std::uint64_t count, int sink,
                              std::uint64_t sinkAt, const RunProgress& progress) override {
        RunReadResult result;
        // Anything past `sinkAt` counts as read by this run, so the file must not reach beyond it
        // beforehand. With `sinkAt` 1024 and a size of 5120 that is 4096 bytes, or 8 sectors. The
        // cap keeps a longer file from giving more than was asked.
        const auto inFile = [&]() -> std::uint64_t {
            struct stat status {};
            if (::fstat(sink, &status) != 0) return 0;
            const auto size = static_cast<std::uint64_t>(status.st_size);
            return size > sinkAt ? std::min(size - sinkAt, count * kSectorBytes) : 0;
        };
        // dd inherits the descriptor and with it this file position, so this is what places its
        // output.
        if (::lseek(sink, static_cast<off_t>(sinkAt), SEEK_SET) < 0) return result;
        // Stays -1 unless the end of the command is seen, so a stream that breaks off does not
        // count as complete.
        int status = -1;
        disks_.stream({rangeReadIntoCommand(name_, std::to_string(first * kSectorBytes),
                                            std::to_string(count * kSectorBytes), sink)},
                      [&](const StreamPiece& piece) {
                          if (piece.index == StreamPiece::kIdle) {
                              if (progress(inFile())) return StreamReply::More;
                              result.stopped = true;
                              return StreamReply::StopAll;
                          }
                          if (piece.ended) {
                              status = piece.status;
                              return StreamReply::StopAll;
                          }
                          // The data goes straight to the file; what arrives here is not needed.
                          return StreamReply::More;
                      });
        result.sectors = inFile() / kSectorBytes;
        result.complete = !result.stopped && status == 0 && result.sectors == count;
        return result;
    }

    // One dd past the cache in blocks of 4 MiB from the inherited file, which says how far it got.
    WriteResult writeRun(std::uint64_t first, std::uint64_t count, int source,
                         std::uint64_t sourceAt, const RunProgress& progress,
                         bool& stopped) override {
        // A stopped write returns without an error, so the caller must look at `stopped` before
        // taking the result for a finished run.
        stopped = false;
        // The position is shared with dd, which reads from it. A failure here is reported as a
        // write that never began, with the real errno.
        if (::lseek(source, static_cast<off_t>(sourceAt), SEEK_SET) < 0) return {errno, false};
        int status = -1;
        std::string said;
        disks_.stream({rangeWriteCommand(name_, std::to_string(first * kSectorBytes),
                                         std::to_string(count * kSectorBytes), source)},
                      [&](const StreamPiece& piece) {
                          if (piece.index == StreamPiece::kIdle) {
                              if (progress(writtenSoFar(said))) return StreamReply::More;
                              stopped = true;
                              return StreamReply::StopAll;
                          }
                          if (piece.ended) {
                              status = piece.status;
                              return StreamReply::StopAll;
                          }
                          said.append(piece.bytes);
                          // Keeps a long run's messages from piling up: at 5000 bytes the first
                          // 3976 go. The cut falls at the old end, away from the newest count that
                          // is looked up.
                          if (said.size() > 4096) said.erase(0, said.size() - 1024);
                          return StreamReply::More;
                      });
        if (stopped || status == 0) return {};
        return {EIO};
    }

    std::string tableDump() override {
        // Cleared first so that an old dump is not taken for this one, and again afterwards
        // because the file serves only this call.
        deleteFile(kTableDumpFileName);
        const int status = disks_.run(tableDumpCommand(name_));
        std::string dump = fileBytes(kTableDumpFileName);
        deleteFile(kTableDumpFileName);
        // A failed command may leave part of a table, which is dropped rather than returned.
        return status == 0 ? dump : "";
    }

    void streamRead(const std::vector<ByteRange>& ranges, const StreamConsumer& consume) override {
        std::vector<std::string> lines;
        // One command line per range, in the order given; a range without a count passes an empty
        // one. The consumer gets the stream's pieces unfiltered, idle ticks and ends included.
        for (const ByteRange& range : ranges)
            lines.push_back(bulkReadCommand(name_, std::to_string(range.start),
                                            range.count ? std::to_string(*range.count) : "",
                                            range.directBlock));
        disks_.stream(lines, consume);
    }

private:
    ShellDisks& disks_;
    std::string name_;
};

} // namespace

// Runs no command, so a name without a device behind it opens as well; access() is what finds out.
std::unique_ptr<Device> ShellDisks::open(const std::string& name) {
    return std::make_unique<ShellDevice>(*this, name);
}

void ShellDisks::keepCopy() {
    run(saveCopyCommand());
    // After the command, so that the copy the user sees is the new one. The exit status is not
    // looked at: a failed copy publishes whatever the work file then holds.
    publishWorkFile(kBackupFileName);
}

void ShellDisks::bringBackCopy() {
    run(restoreCopyCommand());
    // The buffer file has changed without a read, so its visible copy has to be renewed here.
    publishWorkFile(kBufferFileName);
}

} // namespace host
