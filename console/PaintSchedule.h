#pragma once

#include <atomic>
#include <chrono>

namespace console {

// When a back-end's event thread paints: at once when the editor is about to wait for input,
// otherwise within a short delay of the first change, and not at all while nothing changed, so
// that an idle editor never wakes up. The editor's thread reports through changed() and
// awaitingInput(); the event thread sleeps in poll() on fd() and asks due() after every
// wake-up. A back-end may instead paint on the editor's thread when pending() holds as it is
// about to wait for input, sparing the hand-off to a sleeping thread right when the user waits
// for the picture; drain(), due() and painting() share state, so it then makes these calls
// under the one lock it paints under.
//
// The first change of a pass does not wake the event thread: it only sets a timer for the
// delay, which the next paint takes back. The editor's thread usually goes on to run a command
// then, and a thread woken beside it for nothing costs that command time.
class PaintSchedule {
public:
    using Clock = std::chrono::steady_clock;

    PaintSchedule();
    ~PaintSchedule();
    PaintSchedule(const PaintSchedule&) = delete;
    PaintSchedule& operator=(const PaintSchedule&) = delete;

    // Any thread.
    void wake();          // ends the event thread's poll()
    void changed();       // the model has rows not shown yet
    void awaitingInput(); // show them now, if there are any
    void repaintNow();    // paint at the next wake-up, whatever changed (a resize)
    bool pending() const { return pending_.load(); } // changes not painted yet

    // The event thread, and painting() on whichever thread paints.
    int fd() const { return fd_; } // readable on a wake() and when the delay is over
    void drain();                  // after poll() saw fd() readable
    bool due();                    // whether to paint now
    void painting();               // right before the changes are taken from the model

private:
    void arm(bool on);

    int fd_ = -1;                     // an epoll descriptor over the two below
    int wakes_ = -1;                  // eventfd: wake()
    int timer_ = -1;                  // timerfd: the delay after the first change
    std::atomic<bool> pending_{true}; // the model has changes not yet painted
    std::atomic<bool> urgent_{false}; // the editor waits for input: paint now
    bool expired_ = false;            // the delay is over
};

// A poll() timeout in milliseconds until `when`: -1 for never, 0 for the past.
int pollTimeout(PaintSchedule::Clock::time_point when);

} // namespace console
