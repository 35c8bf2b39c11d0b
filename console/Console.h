#pragma once

#include "console/KeyPress.h"
#include "console/KeyQueue.h"
#include "console/ScreenBackend.h"
#include "console/TextScreen.h"

#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// The editor's screen and keyboard: the text screen, the key queue and the held keys, shared
// between the editor's thread and a back-end's event thread under one lock.
class Console {
public:
    Console() = default;
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Opens a window titled `title`, or keeps a back-end attached beforehand; false when no
    // display can be reached, in which case every other operation still works on the model.
    bool openScreen(std::string_view title);
    // Puts a back-end of the caller's behind the console (tests); it must outlive the console.
    void attach(ScreenBackend& backend);

    void locate(int row, int column);
    void setColor(int foreground, int background);
    void print(std::string_view bytes);
    void printLine(std::string_view bytes);
    void newLine();
    void printNumber(std::int32_t value);
    void printNumber(double value);

    // The oldest queued key, or none; never waits.
    KeyPress readKey();
    // The next key, waiting as long as needed.
    KeyPress waitKey();
    bool isLeftShiftDown();
    // Line entry with echo at the cursor in the current colours; gives the entry on Enter.
    std::string readLine();
    // Sleep until a key is waiting, and until the left Shift key is up: they let the loops that
    // poll readKey and isLeftShiftDown wait without spinning.
    void waitForKey();
    void waitUntilLeftShiftUp();

    // A copy of the screen as it stands.
    TextScreen snapshot() const;

    // The back-end's side.
    // A physical key went down (or repeated); `delivered` is what it types, possibly none.
    void keyDown(int keyId, KeyPress delivered);
    void keyUp(int keyId);
    // A key that belongs to no physical key, such as the window's close button.
    void keyTyped(KeyPress key);
    // For terminals that report no Shift key of their own: an upper-case letter typed counts
    // as typed with the left Shift key held, and the Shift as released at the first poll
    // (readKey, waitKey, waitForKey, waitUntilLeftShiftUp) after the letter has been read. Any
    // other key arriving releases it at once.
    void keyTypedWithLeftShift(KeyPress key);
    void focusLost();
    void setLeftShiftKeys(const std::bitset<256>& keyIds);
    // Copies the rows changed since the last call into `into` and gives their mask (bit r-1 for
    // row r), with the line-entry cursor as it stands.
    std::uint64_t takeChanges(CellGrid& into, LineCursor& cursor);

private:
    using Lock = std::unique_lock<std::mutex>;
    void printLocked(std::string_view bytes);
    void announceChanges();
    void ringBell();
    KeyPress waitKeyLocked(Lock& lock);
    template <typename Done>
    void waitLocked(Lock& lock, Done done);
    bool leftShiftDownLocked() const { return (held_ & leftShiftKeys_).any() || typedShift_; }
    KeyPress popKeyLocked();
    void pollTypedShiftLocked();
    void inputArrived();

    mutable std::mutex mutex_;
    std::condition_variable input_;
    TextScreen screen_;
    KeyQueue keys_;
    std::bitset<256> held_;
    std::bitset<256> leftShiftKeys_;
    // The left Shift as keyTypedWithLeftShift implies it, and whether its letter has been read
    // (the next poll releases it).
    bool typedShift_ = false;
    bool typedShiftRead_ = false;
    std::uint64_t inputEvents_ = 0; // key and held-key events so far
    bool changesAnnounced_ = false;
    ScreenBackend* backend_ = nullptr;
    std::unique_ptr<ScreenBackend> ownBackend_;
};
