#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace console {

class Console;

// What the console asks of whatever shows its picture and delivers its keys (a window, a
// terminal, a test script). Back-ends read the picture with Console::takeChanges and report
// keys with Console::keyDown, keyUp and focusLost, from any thread.
class ScreenBackend {
public:
    virtual ~ScreenBackend() = default;

    // Rows changed that are not shown yet; they must reach the display within about 30 ms.
    // Called with the console lock held, once per batch of changes: must not call back.
    virtual void changed() = 0;

    // The editor is about to sleep until input arrives: show every change now. Called without
    // the console lock, so a scripted back-end may deliver its next key from here.
    virtual void awaitingInput() = 0;

    // A bell byte was printed. Called with the console lock held.
    virtual void bell() = 0;
};

// Why a back-end can go on no longer: its display or its terminal went away, or, while it held
// the terminal, one of the signals that end the program arrived (its number with it).
struct ScreenEnd {
    enum class Cause { DisplayLost, TerminalLost, Signal } cause;
    int signalNumber = 0;
};

// Told by a back-end why it can go on no longer, from whichever thread saw it, the terminal
// given back already; it ends the program and does not return. A plain function, since a
// display's error handler may call it.
using ScreenEndHandler = void (*)(ScreenEnd why);

// Makes the back-end a console is shown on, titled `title`; null when there is none to be had.
using ScreenOpener =
    std::function<std::unique_ptr<ScreenBackend>(Console&, std::string_view title)>;

} // namespace console
