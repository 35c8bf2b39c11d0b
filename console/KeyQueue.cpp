/*
 * Both indices only move forward round the ring, and equal ones mean empty, so one slot always
 * stays unused.
 */
#include "console/KeyQueue.h"

namespace console {

void KeyQueue::push(KeyPress key, bool withLeftShift) {
    slots_[tail_] = {key, withLeftShift};
    tail_ = (tail_ + 1) % kSlots;
    if (tail_ == head_) head_ = (head_ + 1) % kSlots;
}

QueuedKey KeyQueue::pop() {
    if (empty()) return {};
    const QueuedKey key = slots_[head_];
    head_ = (head_ + 1) % kSlots;
    return key;
}

} // namespace console
