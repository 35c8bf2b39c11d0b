#include "host/ShellDisks.h"

#include "host/Commands.h"
#include "host/DeviceSize.h"
#include "host/SectorWrite.h"
#include "host/WorkFiles.h"

#include <cerrno>

namespace host {

namespace {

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
        if (passing) deleteFile(file);
        const int status =
            disks_.run(purpose == ReadFor::Screen ? readSectorCommand(name_, first.text)
                       : purpose == ReadFor::Check
                           ? readBackCommand(name_, first.text)
                           : readSectorsCommand(name_, first.text, std::to_string(count)));
        ReadResult result;
        result.bytes = fileBytes(file);
        if (passing) deleteFile(file);
        if (status == 0) return result;
        // A failed dd that could not open the device leaves the buffer file as it was: its bytes
        // are not this read's. dd does not say why it failed.
        if (!passing) result.bytes.clear();
        result.bytes.resize(result.bytes.size() / kSectorBytes * kSectorBytes);
        const std::uint64_t start = first.value().value_or(0);
        for (std::uint64_t k = result.bytes.size() / kSectorBytes; k < count; ++k)
            result.failed.push_back({start + k, EIO});
        return result;
    }

    Access access() override {
        if (disks_.run(writableQueryCommand(name_)) == 0) return Access::Writable;
        if (disks_.run(deviceQueryCommand(name_)) != 0) return Access::Missing;
        return Access::ReadOnly; // a block device, but blockdev said read-only
    }

    // dd copies the buffer file, which then has to hold exactly these bytes at its start: a
    // short file would be written as a short last block, through the cache even when told not to.
    WriteResult pwrite(const SectorNumber& sector, std::string_view bytes) override {
        const std::string buffer = fileBytes(kBufferFileName);
        if (buffer.substr(0, kSectorBytes) != bytes &&
            !putFileBytes(kBufferFileName, std::string(bytes)))
            return {EIO, false};
        if (disks_.run(writeSectorCommand(name_, sector.text)) != 0) return {EIO};
        return {};
    }

    WriteResult flush() override { return {}; }

    void streamRead(const std::vector<ByteRange>& ranges, const StreamConsumer& consume) override {
        std::vector<std::string> lines;
        for (const ByteRange& range : ranges)
            lines.push_back(bulkReadCommand(name_, std::to_string(range.start),
                                            range.count ? std::to_string(*range.count) : ""));
        disks_.stream(lines, consume);
    }

private:
    ShellDisks& disks_;
    std::string name_;
};

} // namespace

std::unique_ptr<Device> ShellDisks::open(const std::string& name) {
    return std::make_unique<ShellDevice>(*this, name);
}

void ShellDisks::keepCopy() {
    run(saveCopyCommand());
}

void ShellDisks::bringBackCopy() {
    run(restoreCopyCommand());
}

} // namespace host
