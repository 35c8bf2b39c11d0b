#pragma once

#include "console/Console.h"

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// Input for a console with no window: each time the editor is about to wait, the next scripted
// event is delivered. When the script is used up the wait ends with ScriptEnded, which stops
// whatever the test drove.
struct ScriptEnded : std::runtime_error {
    ScriptEnded()
        : std::runtime_error("the scripted keys are used up") {}
};

class ScriptedInput final : public ScreenBackend {
public:
    static constexpr int kLeftShift = 1;
    static constexpr int kRightShift = 2;
    static constexpr int kAnyKey = 3;

    explicit ScriptedInput(Console& console)
        : console_(console) {
        std::bitset<256> leftShift;
        leftShift.set(kLeftShift);
        console_.setLeftShiftKeys(leftShift);
        console_.attach(*this);
    }

    ScriptedInput& key(KeyPress key) {
        events_.push_back({Event::Type::Key, key, kAnyKey});
        return *this;
    }
    ScriptedInput& character(char c) {
        return key(KeyPress::character(static_cast<std::uint8_t>(c)));
    }
    ScriptedInput& extended(std::uint8_t scanCode) { return key(KeyPress::extended(scanCode)); }
    // Each byte of `text` as a character key.
    ScriptedInput& type(std::string_view text) {
        for (const char c : text)
            character(c);
        return *this;
    }
    ScriptedInput& press(int keyId) {
        events_.push_back({Event::Type::Down, {}, keyId});
        return *this;
    }
    ScriptedInput& release(int keyId) {
        events_.push_back({Event::Type::Up, {}, keyId});
        return *this;
    }

    // Called each time the editor is about to wait, before the next event is delivered.
    std::function<void()> onWait;

    std::size_t remaining() const { return events_.size(); }
    int bells() const { return bells_; }

    void changed() override {}
    void bell() override { ++bells_; }
    void awaitingInput() override {
        if (onWait) onWait();
        if (events_.empty()) throw ScriptEnded();
        const Event event = events_.front();
        events_.pop_front();
        switch (event.type) {
        case Event::Type::Key:
            console_.keyDown(event.keyId, event.key);
            console_.keyUp(event.keyId);
            break;
        case Event::Type::Down: console_.keyDown(event.keyId, {}); break;
        case Event::Type::Up: console_.keyUp(event.keyId); break;
        }
    }

private:
    struct Event {
        enum class Type { Key, Down, Up } type;
        KeyPress key;
        int keyId;
    };
    Console& console_;
    std::deque<Event> events_;
    int bells_ = 0;
};
