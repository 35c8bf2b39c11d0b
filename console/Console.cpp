/*
 * Keeps one text screen, key queue and set of held keys behind a single mutex, so that a drawing
 * thread and a reading thread can share them. Output changes the screen model and then tells the
 * back-end once that rows are dirty; the back-end fetches them through takeChanges, which allows
 * the next announcement. Input travels the other way: key events update the held keys or the
 * queue, count up inputEvents_ and wake whoever sleeps in waitLocked. Methods named with Locked,
 * as well as announceChanges, ringBell and inputArrived, expect the caller to hold the mutex.
 */
#include "console/Console.h"

#include "console/NumberStyle.h"

#include <cstdio>
#include <unistd.h>

namespace console {

Console::~Console() {
    // The back-end's thread may still be reading the screen; stop it before the screen goes.
    ownBackend_.reset();
}

bool Console::openScreen(std::string_view title) {
    {
        Lock lock(mutex_);
        screen_ = TextScreen{};
        keys_ = KeyQueue{};
        held_.reset();
        shiftOfLastKey_.reset();
        if (backend_) { // attached beforehand, by a test
            changesAnnounced_ = false;
            announceChanges();
            return true;
        }
    }
    // The lock is released by now because attach takes the same non-recursive mutex, as would an
    // opener that calls back into this console.
    if (opener_) ownBackend_ = opener_(*this, title);
    if (!ownBackend_) return false;
    attach(*ownBackend_);
    return true;
}

void Console::attach(ScreenBackend& backend) {
    Lock lock(mutex_);
    backend_ = &backend;
    changesAnnounced_ = false;
    announceChanges();
}

void Console::announceChanges() {
    if (changesAnnounced_ || screen_.dirtyRows() == 0 || !backend_) return;
    changesAnnounced_ = true;
    // Called with the mutex held, so a back-end that called takeChanges from inside changed()
    // would deadlock.
    backend_->changed();
}

void Console::locate(int row, int column) {
    Lock lock(mutex_);
    screen_.locate(row, column);
}

void Console::setColor(int foreground, int background) {
    Lock lock(mutex_);
    screen_.setColor(foreground, background);
}

void Console::printLocked(std::string_view bytes) {
    for (int bells = screen_.print(bytes); bells > 0; --bells)
        ringBell();
    announceChanges();
}

void Console::ringBell() {
    if (backend_) {
        backend_->bell();
    } else {
        [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, "\a", 1);
    }
}

void Console::print(std::string_view bytes) {
    Lock lock(mutex_);
    printLocked(bytes);
}

void Console::printLine(std::string_view bytes) {
    Lock lock(mutex_);
    // Both prints share one lock, so no snapshot can fall between the text and its line break.
    printLocked(bytes);
    printLocked("\n");
}

void Console::newLine() {
    print("\n");
}

void Console::printNumber(std::int32_t value) {
    print(numberText(value));
}

void Console::printNumber(double value) {
    print(numberText(value));
}

KeyPress Console::readKey() {
    Lock lock(mutex_);
    return popKeyLocked();
}

KeyPress Console::popKeyLocked() {
    const QueuedKey next = keys_.pop();
    shiftOfLastKey_.reset();
    // An empty queue leaves no remembered state, so isLeftShiftDown then reports the held keys.
    if (!next.key.isNone()) shiftOfLastKey_ = next.withLeftShift;
    return next.key;
}

KeyPress Console::waitKey() {
    Lock lock(mutex_);
    return waitKeyLocked(lock);
}

// Sleeps until `done` holds. Before each sleep the back-end may show the screen or deliver
// input; any input event then ends the sleep, so that `done` is looked at again.
template <typename Done>
void Console::waitLocked(Lock& lock, Done done) {
    while (!done()) {
        // Noted before the lock is dropped: an event delivered during awaitingInput makes the
        // counter differ, so the wait below returns at once instead of missing it.
        const std::uint64_t seen = inputEvents_;
        if (backend_) {
            ScreenBackend& backend = *backend_;
            lock.unlock();
            backend.awaitingInput();
            lock.lock();
        }
        input_.wait(lock, [&] { return inputEvents_ != seen; });
    }
}

KeyPress Console::waitKeyLocked(Lock& lock) {
    waitLocked(lock, [&] { return !keys_.empty(); });
    return popKeyLocked();
}

void Console::waitForKey() {
    Lock lock(mutex_);
    shiftOfLastKey_.reset();
    waitLocked(lock, [&] { return !keys_.empty(); });
}

void Console::waitUntilLeftShiftUp() {
    Lock lock(mutex_);
    shiftOfLastKey_.reset();
    waitLocked(lock, [&] { return !physicalLeftShiftLocked(); });
}

bool Console::isLeftShiftDown() {
    Lock lock(mutex_);
    // Asking does not use up the remembered state; repeated calls agree until another read or wait
    // replaces or clears it.
    return shiftOfLastKey_ ? *shiftOfLastKey_ : physicalLeftShiftLocked();
}

TextScreen Console::snapshot() const {
    Lock lock(mutex_);
    return screen_;
}

void Console::inputArrived() {
    ++inputEvents_;
    input_.notify_all();
}

void Console::keyDown(int keyId, KeyPress delivered) {
    Lock lock(mutex_);
    if (keyId >= 0 && keyId < 256) held_.set(static_cast<std::size_t>(keyId));
    // The Shift state is stored with the key at this moment, after held_ has been updated. An id
    // outside 0-255 is not tracked as held, yet its key is still queued.
    if (!delivered.isNone()) keys_.push(delivered, physicalLeftShiftLocked());
    inputArrived();
}

void Console::keyUp(int keyId) {
    Lock lock(mutex_);
    if (keyId >= 0 && keyId < 256) held_.reset(static_cast<std::size_t>(keyId));
    inputArrived();
}

void Console::keyTyped(KeyPress key) {
    Lock lock(mutex_);
    keys_.push(key, physicalLeftShiftLocked());
    inputArrived();
}

void Console::keyTypedWithLeftShift(KeyPress key) {
    Lock lock(mutex_);
    keys_.push(key, true);
    inputArrived();
}

void Console::focusLost() {
    Lock lock(mutex_);
    // A key still marked as held with no keyUp to follow would keep waitUntilLeftShiftUp asleep.
    held_.reset();
    inputArrived();
}

void Console::setLeftShiftKeys(const std::bitset<256>& keyIds) {
    Lock lock(mutex_);
    leftShiftKeys_ = keyIds;
}

std::uint64_t Console::takeChanges(CellGrid& into, LineCursor& cursor) {
    Lock lock(mutex_);
    const std::uint64_t rows = screen_.takeDirtyRows();
    const CellGrid& cells = screen_.cells();
    for (int row = 0; row < kRows; ++row) {
        // Bit 0 is the top row: a mask of 5 copies the first and third rows and leaves the rest of
        // `into` untouched.
        if (!(rows >> row & 1)) continue;
        const auto first = cells.begin() + row * kColumns;
        std::copy(first, first + kColumns, into.begin() + row * kColumns);
    }
    cursor = screen_.lineCursor();
    changesAnnounced_ = false;
    return rows;
}

} // namespace console
