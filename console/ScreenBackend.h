#pragma once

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
