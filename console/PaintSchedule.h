#pragma once

#include <atomic>
#include <chrono>

// When a back-end's event thread paints: at once when the editor is about to wait for input,
// otherwise within a short delay of the first change, and not at all while nothing changed, so
// that an idle editor never wakes up. The editor's thread reports through changed() and
// awaitingInput(); the event thread sleeps in poll() on fd() until wakeTime() and asks due()
// after every wake-up.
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

    // The event thread.
    int fd() const { return fd_; }
    void drain();                       // after poll() saw fd() readable
    Clock::time_point wakeTime() const; // when due() turns true by itself; max() for never
    bool due();                         // whether to paint now
    void painting();                    // right before the changes are taken from the model

private:
    int fd_ = -1;
    std::atomic<bool> pending_{true}; // the model has changes not yet painted
    std::atomic<bool> urgent_{false}; // the editor waits for input: paint now
    bool armed_ = false;              // a delayed paint is due at deadline_
    Clock::time_point deadline_{};
};

// A poll() timeout in milliseconds until `when`: -1 for never, 0 for the past.
int pollTimeout(PaintSchedule::Clock::time_point when);
