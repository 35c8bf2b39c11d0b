#pragma once

#include "console/Console.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

// One event of a script: a key typed, or one of the Shift keys going down or up.
struct KeyEvent {
    enum class Type : std::uint8_t {
        Key,
        LeftShiftDown,
        LeftShiftUp,
        RightShiftDown,
        RightShiftUp,
        KeyWithLeftShift, // a terminal's shifted key: no physical Shift, the key says it
    };
    Type type = Type::Key;
    console::KeyPress key;
};

// Ends whatever the script drove once every event has been delivered.
struct ScriptEnded : std::runtime_error {
    ScriptEnded()
        : std::runtime_error("the scripted keys are used up") {}
};

// Input for a console with no window: each time the console is about to wait, the next scripted
// event is delivered. When the script is used up the wait ends with ScriptEnded.
class ScriptedInput final : public console::ScreenBackend {
public:
    static constexpr int kLeftShift = 1;
    static constexpr int kRightShift = 2;
    static constexpr int kAnyKey = 3;

    explicit ScriptedInput(console::Console& console, std::vector<KeyEvent> events = {})
        : console_(console)
        , events_(std::move(events)) {
        std::bitset<256> leftShift;
        leftShift.set(kLeftShift);
        console_.setLeftShiftKeys(leftShift);
        console_.attach(*this);
    }

    ScriptedInput& append(const KeyEvent& event) {
        events_.push_back(event);
        return *this;
    }
    ScriptedInput& key(console::KeyPress key) { return append({KeyEvent::Type::Key, key}); }
    ScriptedInput& character(char c) {
        return key(console::KeyPress::character(static_cast<std::uint8_t>(c)));
    }
    ScriptedInput& extended(std::uint8_t scanCode) {
        return key(console::KeyPress::extended(scanCode));
    }
    // Each byte of `text` as a character key.
    ScriptedInput& type(std::string_view text) {
        for (const char c : text)
            character(c);
        return *this;
    }
    // kLeftShift or kRightShift going down, or up.
    ScriptedInput& press(int shiftKey) {
        using Type = KeyEvent::Type;
        return append({shiftKey == kLeftShift ? Type::LeftShiftDown : Type::RightShiftDown, {}});
    }
    ScriptedInput& release(int shiftKey) {
        using Type = KeyEvent::Type;
        return append({shiftKey == kLeftShift ? Type::LeftShiftUp : Type::RightShiftUp, {}});
    }

    // Called each time the console is about to wait, before the next event is delivered.
    std::function<void()> onWait;

    std::size_t remaining() const { return events_.size() - next_; }
    std::span<const KeyEvent> delivered() const { return std::span(events_).first(next_); }
    int bells() const { return bells_; }

    void changed() override {}
    void bell() override { ++bells_; }
    void awaitingInput() override {
        if (onWait) onWait();
        if (next_ == events_.size()) throw ScriptEnded();
        deliver(events_[next_++]);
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

    console::Console& console_;
    std::vector<KeyEvent> events_;
    std::size_t next_ = 0;
    int bells_ = 0;
};
