#include "disks/LoopDevice.h"

#include "disks/Error.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace disks {

namespace {

// Another process may take the device that LOOP_CTL_GET_FREE named before we configure it;
// each such loss costs one more round.
constexpr int kAttachAttempts = 64;

// Closes its descriptor on each way out of attach, including the exceptions and the continue
// statements, unless release has handed it on.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

loop_config configFor(int imageFd, const std::string& imagePath, const LoopOptions& options) {
    loop_config config{};
    config.fd = static_cast<__u32>(imageFd);
    config.info.lo_offset = options.offset;
    config.info.lo_sizelimit = options.sizeLimit;
    config.block_size = options.sectorBytes;
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (options.readOnly) config.info.lo_flags |= LO_FLAGS_READ_ONLY;
    if (options.directIo) config.info.lo_flags |= LO_FLAGS_DIRECT_IO;
    std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), imagePath.c_str(),
                 LO_NAME_SIZE - 1);
    return config;
}

// Some kernels refuse direct I/O that the image's file system cannot do instead of leaving it
// off: the device then goes through the cache, as directIo() tells.
bool configure(int loop, loop_config& config) {
    if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) return true;
    if (errno != EINVAL || !(config.info.lo_flags & LO_FLAGS_DIRECT_IO)) return false;
    config.info.lo_flags &= ~static_cast<__u32>(LO_FLAGS_DIRECT_IO);
    return ::ioctl(loop, LOOP_CONFIGURE, &config) == 0;
}

} // namespace

LoopDevice LoopDevice::attach(const std::string& imagePath, const LoopOptions& options) {
    FileDescriptor image(
        ::open(imagePath.c_str(), (options.readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC));
    if (image.get() < 0) throwSystemError("kan image " + imagePath + " niet openen");
    FileDescriptor control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (control.get() < 0) throwSystemError("kan /dev/loop-control niet openen");

    loop_config config = configFor(image.get(), imagePath, options);
    for (int attempt = 0; attempt < kAttachAttempts; ++attempt) {
        const int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
        if (number < 0) throwSystemError("geen vrij loop device");
        const std::string path = "/dev/loop" + std::to_string(number);
        FileDescriptor loop(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (loop.get() < 0) {
            // A device just added may have no node yet, or may not take openers yet.
            if (errno == ENOENT || errno == ENXIO) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            throwSystemError("kan " + path + " niet openen");
        }
        if (!configure(loop.get(), config)) {
            if (errno == EBUSY) continue;
            throwSystemError("kan " + imagePath + " niet aan " + path + " koppelen");
        }
        struct stat status {};
        if (::fstat(loop.get(), &status) < 0)
            throwSystemError("kan de gegevens van " + path + " niet lezen");
        return LoopDevice(loop.release(), number, status.st_rdev);
    }
    throw SystemError("geen loop device bleef vrij voor " + imagePath, EBUSY);
}

LoopDevice::LoopDevice(LoopDevice&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , number_(std::exchange(other.number_, -1))
    , device_(std::exchange(other.device_, 0)) {}

// Lets go of the device held so far before taking over the other one; without the self test,
// assigning an object to itself would detach its own device.
LoopDevice& LoopDevice::operator=(LoopDevice&& other) noexcept {
    if (this != &other) {
        detach();
        fd_ = std::exchange(other.fd_, -1);
        number_ = std::exchange(other.number_, -1);
        device_ = std::exchange(other.device_, 0);
    }
    return *this;
}

LoopDevice::~LoopDevice() {
    detach();
}

std::string LoopDevice::path() const {
    return "/dev/loop" + std::to_string(number_);
}

std::uint64_t LoopDevice::size() const {
    std::uint64_t bytes = 0;
    if (::ioctl(fd_, BLKGETSIZE64, &bytes) < 0)
        throwSystemError("kan de grootte van " + path() + " niet lezen");
    return bytes;
}

bool LoopDevice::directIo() const {
    loop_info64 info{};
    if (::ioctl(fd_, LOOP_GET_STATUS64, &info) < 0)
        throwSystemError("kan de toestand van " + path() + " niet lezen");
    return (info.lo_flags & LO_FLAGS_DIRECT_IO) != 0;
}

void LoopDevice::sync() const {
    if (::fsync(fd_) < 0) throwSystemError("kan " + path() + " niet wegschrijven");
}

void LoopDevice::detach() {
    if (fd_ < 0) return;
    // A detach drops what the device still caches: written out first, or the writes are lost.
    ::fsync(fd_);
    // Fails harmlessly while someone else still has the device open; the autoclear flag then
    // detaches it at their last close, which writes the cache out by itself.
    ::ioctl(fd_, LOOP_CLR_FD);
    ::close(fd_);
    // Back to the empty state, so a second detach, or the destructor after an explicit one,
    // returns at once.
    fd_ = -1;
    number_ = -1;
    device_ = 0;
}

} // namespace disks
