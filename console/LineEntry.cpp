// Line entry: the entry is echoed from the cell where the cursor stood when it began, one cell
// per character, wrapping at column 100 and scrolling the screen when it passes row 37.

#include "console/Console.h"

#include <algorithm>

namespace console {

namespace {

// Maps entry positions to screen cells for one line entry. Each scroll it makes lowers start by
// one row, so a position keeps pointing at the same character while the text moves up.
struct EntryEcho {
    TextScreen& screen;
    int start; // cell index of entry position 0; negative once scrolled off the top

    // The cell of entry position i, scrolling the screen when it lies below row 37.
    int cellOf(int i) {
        // With start 3650, position 50 falls on cell 3700, one past the last; one scroll makes
        // start 3550 and the cell 3600, row 37, column 1.
        while (start + i >= kCells) {
            screen.scrollUp();
            start -= kColumns;
        }
        return start + i;
    }

    void draw(const std::string& entry, int i) {
        const int cell = cellOf(i);
        // Text scrolled off the top has no cell to draw in but stays part of the entry.
        if (cell < 0) return;
        // A position at or past the end draws a blank, which is how removed characters are wiped.
        const auto glyph =
            static_cast<std::uint8_t>(i < static_cast<int>(entry.size()) ? entry[i] : ' ');
        screen.putGlyph(cell / kColumns + 1, cell % kColumns + 1, glyph);
    }

    // Draws positions from..entry end, and `extra` blanks after it for cells freed by a removal.
    void drawFrom(const std::string& entry, int from, int extra = 0) {
        for (int i = from; i < static_cast<int>(entry.size()) + extra; ++i)
            draw(entry, i);
    }

    void showCursorAt(int i) {
        const int cell = cellOf(i);
        if (cell >= 0) screen.showLineCursor(cell / kColumns + 1, cell % kColumns + 1);
    }
};

} // namespace

std::string Console::readLine() {
    return lineEntry(false).value_or("");
}

std::optional<std::string> Console::readLineOrCancel() {
    return lineEntry(true);
}

std::optional<std::string> Console::lineEntry(bool escapeCancels) {
    Lock lock(mutex_);
    // An earlier print may have filled the last cell and left its scroll pending; without doing it
    // now, the entry would start on top of that character.
    if (screen_.scrollPending()) {
        screen_.scrollUp();
        screen_.placeCursor(kRows, 1);
    }
    EntryEcho echo{screen_, (screen_.row() - 1) * kColumns + (screen_.column() - 1)};
    std::string entry;
    int position = 0;
    const auto length = [&] { return static_cast<int>(entry.size()); };

    for (;;) {
        echo.showCursorAt(position);
        announceChanges();
        const KeyPress key = waitKeyLocked(lock);
        screen_.hideLineCursor();
        echo.draw(entry, position);

        if (key.isCharacter()) {
            const std::uint8_t code = key.code;
            if (code == CharCode::Enter || code == CharCode::LineFeed) break;
            if (code >= 32) {
                entry.insert(entry.begin() + position, static_cast<char>(code));
                echo.drawFrom(entry, position);
                ++position;
            } else if (code == CharCode::Tab) {
                // Tab stops count from the start of the entry, not from the screen's column:
                // position 5 gets 3 blanks, position 8 gets 8.
                const int blanks = 8 - position % 8;
                entry.insert(static_cast<std::size_t>(position), static_cast<std::size_t>(blanks),
                             ' ');
                echo.drawFrom(entry, position);
                position += blanks;
            } else if (code == CharCode::Backspace && position > 0) {
                entry.erase(entry.begin() + --position);
                echo.drawFrom(entry, position, 1);
            } else if (code == CharCode::Esc) {
                // Taken before the clear, since it says how many cells to blank.
                const int oldLength = length();
                entry.clear();
                echo.drawFrom(entry, 0, oldLength);
                position = 0;
                if (escapeCancels) {
                    // start is negative once the entry's first row has scrolled away; the cursor
                    // then goes to the top left cell.
                    screen_.placeCursorAtCell(std::max(0, echo.start));
                    announceChanges();
                    return std::nullopt;
                }
            }
        } else if (key.isExtended()) {
            switch (key.code) {
            case ScanCode::Delete:
                if (position == length()) {
                    ringBell();
                } else {
                    entry.erase(entry.begin() + position);
                    echo.drawFrom(entry, position, 1);
                }
                break;
            case ScanCode::Left:
                if (position > 0) --position;
                break;
            case ScanCode::Right:
                if (position < length()) ++position;
                break;
            case ScanCode::Home: position = 0; break;
            case ScanCode::End: position = length(); break;
            case ScanCode::Up:
                // One screen row is 100 positions: from 130 Up goes to 30, and from 99 it does
                // nothing.
                if (position - kColumns >= 0) position -= kColumns;
                break;
            case ScanCode::Down:
                if (position + kColumns <= length()) position += kColumns;
                break;
            default: break;
            }
        }
        announceChanges();
    }

    // When the cursor stood before the end, the cell after the entry may be one past the screen;
    // placeCursorAtCell then leaves the scroll pending.
    screen_.placeCursorAtCell(std::max(0, echo.start + length()));
    announceChanges();
    return entry;
}

} // namespace console
