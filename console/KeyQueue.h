#pragma once

#include "console/KeyPress.h"

#include <array>

namespace console {

// A key typed and not yet read, with whether the left Shift key was down as it was typed.
struct QueuedKey {
    KeyPress key;
    bool withLeftShift = false;
};

// The keys typed and not yet read: a ring of 16 slots that holds 15 keys. A key that arrives
// when it is full pushes out the oldest one.
class KeyQueue {
public:
    static constexpr int kCapacity = 15;

    void push(KeyPress key, bool withLeftShift = false);
    // The oldest key, removed; a none key when the queue is empty.
    QueuedKey pop();
    bool empty() const { return head_ == tail_; }
    int size() const { return (tail_ - head_ + kSlots) % kSlots; }

private:
    static constexpr int kSlots = kCapacity + 1;
    std::array<QueuedKey, kSlots> slots_{};
    int head_ = 0; // the oldest key
    int tail_ = 0; // the slot the next key goes into
};

} // namespace console
