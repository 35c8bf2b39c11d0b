#pragma once

#include "console/KeyPress.h"
#include "console/KeyQueue.h"
#include "console/Palette.h"
#include "console/ScreenBackend.h"
#include "console/TextScreen.h"

#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// The editor's screen and keyboard: the text screen, the key queue and the held keys, shared
// between the editor's thread and a back-end's event thread under one lock.
class Console {
public:
    // Without an opener only a back-end attached beforehand shows the screen.
    explicit Console(ScreenOpener opener = {})
        : opener_(std::move(opener)) {}
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Opens the screen titled `title` through the opener, or keeps a back-end attached
    // beforehand; false when there is none, in which case every other operation still works on
    // the model.
    bool openScreen(std::string_view title);
    // Puts a back-end of the caller's behind the console (tests); it must outlive the console.
    void attach(ScreenBackend& backend);

    void locate(int row, int column);
    // Colour indices, as console/Palette.h names them in Cga.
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
    // Right after a read that delivered a key: whether the left Shift key was down as that key
    // was typed. Otherwise: whether it is down now.
    bool isLeftShiftDown();
    // Line entry with echo at the cursor in the current colours; gives the entry on Enter.
    std::string readLine();
    // The same entry, except that Esc ends it with nothing instead of emptying it.
    std::optional<std::string> readLineOrCancel();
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
    // A key typed with the left Shift key held, from a terminal that reports no Shift key of
    // its own; reading it answers isLeftShiftDown as for any key typed with Shift held.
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
    std::optional<std::string> lineEntry(bool escapeCancels);
    template <typename Done>
    void waitLocked(Lock& lock, Done done);
    bool physicalLeftShiftLocked() const { return (held_ & leftShiftKeys_).any(); }
    KeyPress popKeyLocked();
    void inputArrived();

    mutable std::mutex mutex_;
    std::condition_variable input_;
    TextScreen screen_;
    KeyQueue keys_;
    std::bitset<256> held_;
    std::bitset<256> leftShiftKeys_;
    // The left Shift state that came with the key read last, until the next poll. The write-back
    // confirmation asks for it right after reading a key; answering with the state as the key
    // was typed keeps a Shift key released, or pressed, a moment later from deciding it.
    std::optional<bool> shiftOfLastKey_;
    std::uint64_t inputEvents_ = 0; // key and held-key events so far
    bool changesAnnounced_ = false;
    ScreenOpener opener_;
    ScreenBackend* backend_ = nullptr;
    std::unique_ptr<ScreenBackend> ownBackend_;
};

} // namespace console
