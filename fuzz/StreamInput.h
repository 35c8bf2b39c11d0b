#pragma once

#include "console/Console.h"
#include "fuzz/Invariant.h"
#include "fuzz/KeyStream.h"

#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

// Ends whatever the stream drove once every event has been delivered.
struct StreamEnded : std::runtime_error {
    StreamEnded()
        : std::runtime_error("the fuzzed keys are used up") {}
};

// A back-end with no window: each time the console is about to wait, it takes the changes as a
// real back-end does, checks the picture it keeps against the screen, and delivers one event.
class StreamInput final : public ScreenBackend {
public:
    static constexpr int kLeftShift = 1;
    static constexpr int kRightShift = 2;
    static constexpr int kAnyKey = 3;

    explicit StreamInput(Console& console, std::vector<KeyEvent> events = {})
        : console_(console)
        , events_(std::move(events)) {
        std::bitset<256> leftShift;
        leftShift.set(kLeftShift);
        console_.setLeftShiftKeys(leftShift);
        console_.attach(*this);
    }

    void append(const KeyEvent& event) { events_.push_back(event); }
    std::span<const KeyEvent> delivered() const { return std::span(events_).first(next_); }

    // Called at every wait, before the next event goes out.
    std::function<void()> onWait;

    void changed() override {}
    void bell() override {}
    void awaitingInput() override {
        checkPicture();
        if (onWait) onWait();
        if (next_ == events_.size()) throw StreamEnded();
        deliver(events_[next_++]);
    }

    // The picture built from the changes the console announced is the screen as it stands: no
    // change went unannounced.
    void checkPicture() {
        console_.takeChanges(picture_, mark_);
        const TextScreen screen = console_.snapshot();
        requireCursorOnScreen(screen);
        // TextCell is three bytes without padding; comparing them as memory keeps this cheap.
        require(std::memcmp(picture_.data(), screen.cells().data(), sizeof picture_) == 0,
                "a changed row was not reported to the back-end");
    }

private:
    void deliver(const KeyEvent& event) {
        using Type = KeyEvent::Type;
        switch (event.type) {
        case Type::Key:
            console_.keyDown(kAnyKey, event.key);
            console_.keyUp(kAnyKey);
            break;
        case Type::LeftShiftDown: console_.keyDown(kLeftShift, {}); break;
        case Type::LeftShiftUp: console_.keyUp(kLeftShift); break;
        case Type::RightShiftDown: console_.keyDown(kRightShift, {}); break;
        case Type::RightShiftUp: console_.keyUp(kRightShift); break;
        case Type::KeyWithLeftShift: console_.keyTypedWithLeftShift(event.key); break;
        }
    }

    Console& console_;
    std::vector<KeyEvent> events_;
    std::size_t next_ = 0;
    CellGrid picture_{};
    LineCursor mark_;
};
