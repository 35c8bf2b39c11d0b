// F10 on the screen: the pattern asked for on the key bar's row, the scan's progress and outcome
// there, and the match marked in the dump. The scan itself is SearchScan's.

#include "console/Palette.h"

#include "editor/Editor.h"
#include "editor/KeyBarEntry.h"
#include "editor/Notice.h"
#include "editor/NumberText.h"
#include "editor/ScreenLayout.h"
#include "editor/SearchPattern.h"
#include "editor/SearchScan.h"
#include "editor/Unreadable.h"

#include "host/BufferFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

namespace editor {

namespace Cga = console::Cga;
namespace CharCode = console::CharCode;
using console::Console;
using console::KeyPress;
using host::BufferFile;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrompt = "Zoeken naar (hex-bytes of \"tekst\"): ";
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

std::string skippedText(std::uint64_t sectors) {
    return number(sectors) + (sectors == 1 ? " onleesbare sector" : " onleesbare sectoren");
}

std::string hexNumber(std::uint64_t value) {
    // Room for the 16 digits a 64-bit value can have, and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

// The search from byte `start` on, to `end` when the device's size is known.
struct SearchSpan {
    // The start is included, the end is not.
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end;
};

// Share and time left refer to the span searched, not to the whole device: from byte 1,000,000,000
// to 5,000,000,000, with 1,000,000,000 searched in 10 s, the line says 25 %, 30 s left and 100
// MB/s.
void showProgress(EditorState& state, const SearchSpan& search, const ScanProgress& progress) {
    const std::uint64_t done = progress.searched;
    const double perSecond =
        progress.seconds > 0 ? static_cast<double>(done) / progress.seconds : 0;
    std::string text = " Zoeken op " + deviceName(state) + ": " + number(done / 1000000);
    if (search.end) {
        // Cannot wrap: runSearch returns before the first progress line when the end is not past
        // the start.
        const std::uint64_t total = *search.end - search.start;
        text += " van " + number(total / 1000000) + " MB (" +
                number(total ? done * 100 / total : 100) + " %)";
        if (perSecond > 0)
            text +=
                ", nog " +
                number(static_cast<std::uint64_t>(static_cast<double>(total - done) / perSecond)) +
                " s";
    } else {
        text += " MB";
    }
    text += ", " + number(static_cast<std::uint64_t>(perSecond / 1000000)) + " MB/s";
    if (progress.skipped) text += ", " + skippedText(progress.skipped);
    showNotice(state, text + "   Esc=stoppen");
}

// Every key typed during the search is taken; only Esc means something.
bool escapePressed(Console& console) {
    // Reads on after an Esc until no key is waiting, so that keys typed during the scan are not
    // left for the editor to act on afterwards.
    bool escape = false;
    for (KeyPress key = console.readKey(); !key.isNone(); key = console.readKey())
        escape = escape || key.is(KeyPress::character(CharCode::Esc));
    return escape;
}

// The order of the cases matters: a match is told first, whatever else the outcome holds, and "not
// found up to the end" is left for a scan that was neither stopped nor lost.
void report(EditorState& state, std::uint64_t start, const ScanOutcome& outcome) {
    const std::string skipped =
        outcome.skipped ? "; " + skippedText(outcome.skipped) + " overgeslagen" : "";
    if (const auto match = outcome.match) {
        // Kept with the position so that searchStart can tell a match on this device from one on
        // another.
        state.matchDevice = deviceName(state);
        state.matchAt = *match;
        state.matchMarked = true;
        // Moves the screen to the start of the sector in which the match begins: a match at byte
        // 1300 gives 1024, sector 2. The match may run on into the next sector.
        state.byteAddress = 512 * std::floor(static_cast<double>(*match) / 512);
        // Without the hexadecimal offset where sectors were skipped, so that the line fits.
        if (outcome.skipped)
            showNotice(state, " Gevonden op byte " + number(*match) + ", sector " +
                                  number(*match / 512) + " van " + deviceName(state) + "; " +
                                  number(outcome.skipped) +
                                  " onleesbaar overgeslagen; F10 Enter zoekt verder");
        else
            showNotice(state, " Gevonden op byte " + number(*match) + " (hex " + hexNumber(*match) +
                                  "), sector " + number(*match / 512) + " van " +
                                  deviceName(state) + "; F10 en Enter zoekt verder");
        return;
    }
    if (outcome.stopped) {
        showNotice(state, " Zoeken gestopt bij byte " + number(outcome.reached) +
                              "; niets gevonden" + skipped);
        return;
    }
    if (outcome.lost) {
        showNotice(state,
                   " Zoeken afgebroken bij byte " + number(outcome.reached) + ": " +
                       deviceName(state) + " is weg, kleiner of antwoordt niet meer; tot daar " +
                       "niet gevonden" + skipped,
                   NoticeKind::Warning);
        return;
    }
    showNotice(state, " Niet gevonden van byte " + number(start) + " tot het einde van " +
                          deviceName(state) + skipped);
}

// The scan, with Esc looked for and the progress shown between its reads' pieces.
void runSearch(EditorState& state, const std::string& pattern, std::uint64_t start) {
    const SearchSpan search{start, state.deviceBytes};
    // Stored before the scan, so that Enter alone repeats this pattern even if nothing is found or
    // the search is stopped.
    state.searchPattern = pattern;
    // Happens when searching on after a match on the device's last byte: on 1024 bytes, a match at
    // 1023 makes the start 1024.
    if (search.end && *search.end <= start) {
        showNotice(state,
                   " Niet gevonden: na byte " + number(start) + " eindigt " + deviceName(state));
        return;
    }
    // Painted at once, since the callback below waits a full interval before it paints.
    showProgress(state, search, {});
    Clock::time_point lastProgress = Clock::now();
    // The disk's map as it is now: what it knows to be bad is not read again.
    const auto map = deviceMap(deviceName(state));
    // Carries a pointer into the map, so `map` has to stay in scope until the scan returns; null
    // means nothing is known. The first sector converts between the device's own sector numbers
    // and those the map uses.
    const KnownBadSectors known{map ? &map->map : nullptr, map ? map->firstSector : 0};
    const ScanOutcome outcome = scanDevice(
        *openDevice(state), pattern, start, search.end, known, [&](const ScanProgress& progress) {
            // Esc is looked for at each call, the row repainted only once per interval; returning
            // false asks the scan to stop.
            if (escapePressed(state.console)) return false;
            if (Clock::now() - lastProgress >= kProgressInterval) {
                lastProgress = Clock::now();
                showProgress(state, search, progress);
            }
            return true;
        });
    // Done whatever the outcome: a search that was stopped or found its match still passes on the
    // sectors it could not read.
    for (const auto& [first, count] : outcome.unreadable)
        noteUnreadable(deviceName(state), first, count);
    report(state, start, outcome);
}

// The byte after the start of the sector on screen; after a match still on screen, the byte
// after the match.
std::uint64_t searchStart(const EditorState& state, bool searchOn) {
    // One byte past the match, not past its whole length, so overlapping matches are found too:
    // "AA AA" occurs twice in AA AA AA. Once the screen has moved to another sector or device, the
    // search starts from there instead.
    if (searchOn && state.matchDevice == deviceName(state) &&
        state.byteAddress == 512 * std::floor(static_cast<double>(state.matchAt) / 512))
        return state.matchAt + 1;
    // An address before the device's start, or NaN, searches from byte 0.
    if (!(state.byteAddress >= 0)) return 0;
    return static_cast<std::uint64_t>(std::floor(state.byteAddress)) + 1;
}

// Prints the bytes of the last match that lie in the sector on screen, in `hex` and `glyph`
// colours, from the buffer file as the view does.
void paintMatch(EditorState& state, const BufferFile& buffer, int hexForeground, int hexBackground,
                int glyphForeground, int glyphBackground) {
    // Negative when the match began in an earlier sector. With 1024 on screen and 8 bytes matched
    // at 1020 the offset is -4, and the clamping below leaves bytes 0 to 3 to paint.
    const double offset = static_cast<double>(state.matchAt) - state.byteAddress;
    const double length = static_cast<double>(state.searchPattern.size());
    if (offset + length <= 0 || offset >= 512) return;
    const auto first = static_cast<int>(std::max(0.0, offset));
    const auto last = static_cast<int>(std::min(512.0, offset + length));
    Console& console = state.console;
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    for (int i = first; i < last; ++i) {
        // The buffer file counts its bytes from 1, the dump from 0.
        const int byte = buffer.readByte(i + 1);
        const int row = layout::dumpRowOf(i);
        const int k = i % 16;
        console.locate(row, layout::hexColumnOf(k));
        console.setColor(hexForeground, hexBackground);
        console.print(std::string{kHexDigits[byte >> 4 & 15], kHexDigits[byte & 15]});
        console.locate(row, layout::glyphColumnOf(k));
        console.setColor(glyphForeground, glyphBackground);
        console.print(std::string(1, static_cast<char>(displayGlyph(byte))));
    }
    // Leaves the console in plain colours with the cursor on the key bar's row, so that later
    // printing does not take over the match's colours or place.
    console.setColor(Cga::White, Cga::Black);
    console.locate(layout::kKeyBarRow, 1);
}

} // namespace

void searchDevice(EditorState& state) {
    const std::optional<std::string> line = readLineOnKeyBar(state, kPrompt);
    if (!line) return;
    if (line->find_first_not_of(" \t") == std::string::npos) {
        // Enter alone needs an earlier pattern to go on with; runSearch is only ever given one
        // that is not empty, so empty here means there is none yet.
        if (state.searchPattern.empty()) {
            showNotice(state, " Nog niets gezocht: hexadecimale bytes of \"tekst\" typen",
                       NoticeKind::Warning);
            return;
        }
        runSearch(state, state.searchPattern, searchStart(state, true));
        return;
    }
    const SearchPattern pattern = parsePattern(*line);
    if (pattern.bytes.empty()) {
        showNotice(state, " " + pattern.error, NoticeKind::Warning);
        return;
    }
    // A new pattern starts from the sector on screen even when the last match is still there.
    runSearch(state, pattern.bytes, searchStart(state, false));
}

void markMatch(EditorState& state, const BufferFile& buffer) {
    if (state.matchMarked)
        paintMatch(state, buffer, Cga::Black, Cga::Yellow, Cga::Black, Cga::Yellow);
}

// Works out the same cells as markMatch and prints them in the dump's ordinary colours. It must
// therefore run while the address, the pattern and the buffer file are still those the mark was
// painted from; after a change it would repaint other cells.
void unmarkMatch(EditorState& state) {
    if (!state.matchMarked) return;
    const BufferFile buffer;
    paintMatch(state, buffer, Cga::White, Cga::Black, Cga::White, Cga::DarkGrey);
    state.matchMarked = false;
}

} // namespace editor
