#pragma once

#include "console/Console.h"
#include "fuzz/Invariant.h"

#include <cstring>

// The picture a back-end builds from the changes the console announces, checked against the
// screen as it stands: no change may go unannounced.
class PictureCheck {
public:
    explicit PictureCheck(console::Console& console)
        : console_(console) {}
    // One picture per console: a copy would miss the changes the other one took.
    PictureCheck(const PictureCheck&) = delete;
    PictureCheck& operator=(const PictureCheck&) = delete;

    void operator()() {
        console_.takeChanges(picture_, mark_);
        const console::TextScreen screen = console_.snapshot();
        requireCursorOnScreen(screen);
        // TextCell is three bytes without padding; comparing them as memory keeps this cheap.
        require(std::memcmp(picture_.data(), screen.cells().data(), sizeof picture_) == 0,
                "a changed row was not reported to the back-end");
    }

private:
    console::Console& console_;
    console::CellGrid picture_{};
    console::LineCursor mark_;
};
