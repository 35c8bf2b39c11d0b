#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace disks {

struct LoopOptions {
    std::uint64_t offset = 0;      // where in the image the device starts, in bytes
    std::uint64_t sizeLimit = 0;   // the device's length in bytes; 0 for the rest of the image
    bool readOnly = false;         // a read-only block device: every write to it fails
    std::uint32_t sectorBytes = 0; // its logical sector size; 0 for the kernel's 512
    // Reads and writes go past the page cache to the image, so that the device holds no copy
    // of its own that could disagree with the image; the kernel leaves it off where the image's
    // file system cannot do direct I/O (directIo() then says false).
    bool directIo = false;
};

// An image file, or a range of one, or a block device, attached to a free loop device for as long
// as the object lives. The device is also marked to detach itself when its last user closes it,
// so a program that is killed leaves no loop device behind: the kernel writes the device's cache
// through before that last close lets it go.
class LoopDevice {
public:
    // Throws SystemError when the image cannot be opened or no loop device can be had.
    static LoopDevice attach(const std::string& imagePath, const LoopOptions& options = {});

    LoopDevice(LoopDevice&& other) noexcept;
    LoopDevice& operator=(LoopDevice&& other) noexcept;
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    ~LoopDevice();

    int number() const { return number_; }
    std::string path() const; // /dev/loopN
    dev_t device() const { return device_; }
    // The device's length in bytes, as the kernel sees it.
    std::uint64_t size() const;
    // Whether the kernel does the device's I/O past the page cache.
    bool directIo() const;

    // Writes what the device's users wrote, and the kernel still caches for it, through to the
    // image file. Closing the device does this by itself only when nobody else has it open, and
    // this object keeps it open.
    void sync() const;

    // Detaches now instead of at destruction, after a sync; afterwards the object holds no
    // device.
    void detach();

private:
    LoopDevice(int fd, int number, dev_t device)
        : fd_(fd)
        , number_(number)
        , device_(device) {}

    int fd_ = -1;
    int number_ = -1;
    dev_t device_ = 0;
};

} // namespace disks
