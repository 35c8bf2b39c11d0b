#include "console/PaintSchedule.h"

#include <algorithm>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Changes that the editor does not follow with a wait for input still reach the display this
// soon.
constexpr auto kPaintDelay = std::chrono::milliseconds(20);

} // namespace

PaintSchedule::PaintSchedule()
    : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PaintSchedule::~PaintSchedule() {
    if (fd_ >= 0) ::close(fd_);
}

void PaintSchedule::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
}

void PaintSchedule::changed() {
    pending_.store(true);
    wake();
}

void PaintSchedule::awaitingInput() {
    if (!pending_.load()) return;
    urgent_.store(true);
    wake();
}

void PaintSchedule::repaintNow() {
    pending_.store(true);
    urgent_.store(true);
}

void PaintSchedule::drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(fd_, &count, sizeof count);
}

PaintSchedule::Clock::time_point PaintSchedule::wakeTime() const {
    return armed_ ? deadline_ : Clock::time_point::max();
}

bool PaintSchedule::due() {
    if (pending_.load() && !armed_) {
        armed_ = true;
        deadline_ = Clock::now() + kPaintDelay;
    }
    if (!urgent_.exchange(false) && !(armed_ && Clock::now() >= deadline_)) return false;
    armed_ = false;
    return true;
}

void PaintSchedule::painting() {
    pending_.store(false);
}

int pollTimeout(PaintSchedule::Clock::time_point when) {
    if (when == PaintSchedule::Clock::time_point::max()) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(when - PaintSchedule::Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}
