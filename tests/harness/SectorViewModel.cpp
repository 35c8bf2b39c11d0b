#include "tests/harness/SectorViewModel.h"

#include "tests/harness/DiskImage.h"

#include "editor/Editor.h"
#include "host/WorkFiles.h"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

using editor::drawFrame;
using editor::drawSectorView;
using host::kBufferFileName;

namespace e2e {

SectorViewModel::SectorViewModel()
    : previousDirectory_(std::filesystem::current_path())
    , disks_([this](const std::string&) {
        const auto start = std::chrono::steady_clock::now();
        // Overwritten in place: truncating first would have the file system write the file back
        // at every close, and that work would land on the drawing that follows.
        const SectorBytes bytes = patternSector(sector_);
        const int fd = ::open(kBufferFileName, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const auto written = ::pwrite(fd, bytes.data(), bytes.size(), 0);
            ::close(fd);
        }
        commandMs_ +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        return 0;
    })
    , state_(console_, disks_) {
    std::filesystem::current_path(dir_.path());
    drawFrame(console_);
}

SectorViewModel::~SectorViewModel() {
    std::filesystem::current_path(previousDirectory_);
}

double SectorViewModel::show(std::uint64_t sector) {
    sector_ = sector;
    commandMs_ = 0;
    state_.byteAddress = 512.0 * static_cast<double>(sector);
    drawSectorView(state_);
    return commandMs_;
}

} // namespace e2e
