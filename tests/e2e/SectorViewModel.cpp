/*
 * Draws the sector view in this process: the callback given to the state ignores its command text
 * and writes the pattern of sector_ to the buffer file.
 */
#include "tests/e2e/SectorViewModel.h"

#include "tests/e2e/DiskImage.h"

#include "editor/Editor.h"
#include "host/WorkFiles.h"

#include <chrono>
#include <fstream>

namespace e2e {

SectorViewModel::SectorViewModel()
    : previousDirectory_(std::filesystem::current_path())
    , state_(console_, [this](const std::string&) {
        const auto start = std::chrono::steady_clock::now();
        const SectorBytes bytes = patternSector(sector_);
        std::ofstream(kBufferFileName, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        commandMs_ +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }) {
    // From here on relative paths lead into dir_, until the destructor goes back.
    std::filesystem::current_path(dir_.path());
    drawFrame(console_);
}

SectorViewModel::~SectorViewModel() {
    std::filesystem::current_path(previousDirectory_);
}

double SectorViewModel::show(std::uint64_t sector) {
    sector_ = sector;
    // Reset before drawing, because the callback adds its own time, which show() returns.
    commandMs_ = 0;
    state_.byteAddress = 512.0 * static_cast<double>(sector);
    drawSectorView(state_);
    return commandMs_;
}

} // namespace e2e
