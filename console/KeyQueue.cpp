#include "console/KeyQueue.h"

void KeyQueue::push(KeyPress key) {
    slots_[tail_] = key;
    tail_ = (tail_ + 1) % kSlots;
    if (tail_ == head_) head_ = (head_ + 1) % kSlots;
}

KeyPress KeyQueue::pop() {
    if (empty()) return {};
    const KeyPress key = slots_[head_];
    head_ = (head_ + 1) % kSlots;
    return key;
}
