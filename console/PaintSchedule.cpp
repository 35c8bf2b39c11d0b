#include "console/PaintSchedule.h"

#include <algorithm>
#include <cstdint>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace console {

namespace {

// Changes that the editor does not follow with a wait for input still reach the display this
// soon.
constexpr auto kPaintDelay = std::chrono::milliseconds(20);

void watch(int epoll, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

} // namespace

PaintSchedule::PaintSchedule()
    : fd_(::epoll_create1(EPOLL_CLOEXEC))
    , wakes_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    , timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    watch(fd_, wakes_);
    watch(fd_, timer_);
    // Changes from before the event thread ran are shown within the delay, too.
    arm(true);
}

PaintSchedule::~PaintSchedule() {
    for (const int fd : {fd_, wakes_, timer_})
        if (fd >= 0) ::close(fd);
}

void PaintSchedule::arm(bool on) {
    itimerspec when{};
    if (on) when.it_value.tv_nsec = std::chrono::nanoseconds(kPaintDelay).count();
    ::timerfd_settime(timer_, 0, &when, nullptr);
}

void PaintSchedule::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakes_, &one, sizeof one);
}

void PaintSchedule::changed() {
    if (!pending_.exchange(true)) arm(true);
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
    [[maybe_unused]] const auto woken = ::read(wakes_, &count, sizeof count);
    if (::read(timer_, &count, sizeof count) == sizeof count) expired_ = true;
}

bool PaintSchedule::due() {
    const bool expired = std::exchange(expired_, false);
    return urgent_.exchange(false) || (expired && pending_.load());
}

// The timer goes before the flag: a change made after the flag is cleared sets the timer again
// and is shown by the next paint; one made before it is taken by this paint.
void PaintSchedule::painting() {
    arm(false);
    expired_ = false;
    pending_.store(false);
}

int pollTimeout(PaintSchedule::Clock::time_point when) {
    if (when == PaintSchedule::Clock::time_point::max()) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(when - PaintSchedule::Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

} // namespace console
