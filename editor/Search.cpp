// F10: the device searched for a pattern from the sector on screen to its end, in bulk reads
// through the shell at once rather than one command per sector, each read searched on a thread
// of its own as it comes, with the keyboard looked at on the editor's thread meanwhile.

#include "console/Palette.h"

#include "editor/Editor.h"
#include "editor/KeyBarEntry.h"
#include "editor/Notice.h"
#include "editor/NumberText.h"
#include "editor/SearchPattern.h"

#include "host/BufferFile.h"
#include "host/WorkFiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPrompt = "Zoeken naar (hex-bytes of \"tekst\"): ";
// A read for each processor, up to a point: one dd into one socket cannot keep up with the page
// cache, since every byte is copied twice more on its way here, but a dozen side by side can.
constexpr std::uint64_t kMinReads = 4;
constexpr std::uint64_t kMaxReads = 16;
constexpr std::uint64_t kMinReadBytes = std::uint64_t{64} << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// The search's stretch of the device that one command reads: matches that begin in
// [from, to) are its own; it reads on a pattern's length minus one past `to` for the matches
// that straddle into the next stretch.
// Its read's thread alone changes it; `next`, `match`, `done` and `status` under the search's
// lock, since the other threads look at them.
struct Stretch {
    std::uint64_t from = 0;
    std::uint64_t to = 0;   // the device's end when that is not known
    std::uint64_t next = 0; // the offset of the next byte its command delivers
    std::string carry;      // the last bytes delivered, a pattern's length minus one at most
    std::optional<std::uint64_t> match;
    bool done = false; // ended, stopped, or has its match
    int status = 0;    // its command's exit status, once ended
};

struct Search {
    std::string pattern;
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end; // the device's size when known
    std::vector<Stretch> stretches;
    std::mutex lock; // over what the stretches' threads share
    Clock::time_point began = Clock::now();
    Clock::time_point lastProgress = began; // the editor's thread alone
    bool stopped = false;                   // the editor's thread alone
};

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

std::string hexNumber(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

std::uint64_t searchedBytes(const Search& search) {
    std::uint64_t bytes = 0;
    for (const Stretch& stretch : search.stretches)
        bytes += std::min(stretch.next, std::max(stretch.to, stretch.from)) - stretch.from;
    return bytes;
}

void showProgress(EditorState& state, const Search& search) {
    const std::uint64_t done = searchedBytes(search);
    const double seconds = std::chrono::duration<double>(Clock::now() - search.began).count();
    const double perSecond = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    std::string text = " Zoeken op " + deviceName(state) + ": " + number(done / 1000000);
    if (search.end) {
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
    showNotice(state, text + "   Esc=stoppen");
}

// Every key typed during the search is taken; only Esc means something.
bool escapePressed(Console& console) {
    bool escape = false;
    for (KeyPress key = console.readKey(); !key.isNone(); key = console.readKey())
        escape = escape || key.is(KeyPress::character(CharCode::Esc));
    return escape;
}

// The earliest match so far, once every stretch before its own is done without one.
std::optional<std::uint64_t> settledMatch(const Search& search) {
    for (const Stretch& stretch : search.stretches) {
        if (stretch.match) return stretch.match;
        if (!stretch.done) return std::nullopt;
    }
    return std::nullopt;
}

bool allDone(const Search& search) {
    return std::all_of(search.stretches.begin(), search.stretches.end(),
                       [](const Stretch& stretch) { return stretch.done; });
}

bool beyondAMatch(const Search& search, std::size_t index) {
    for (std::size_t i = 0; i < index; ++i) {
        if (search.stretches[i].match) return true;
    }
    return false;
}

// The bytes checked where the last piece and this one meet, then this one, then the carry
// kept for the next; only the bookkeeping under the lock.
void takeBytes(Stretch& stretch, Search& search, std::string_view bytes) {
    const std::string& pattern = search.pattern;
    const std::size_t keep = pattern.size() - 1;
    const std::uint64_t carryAt = stretch.next - stretch.carry.size();
    std::optional<std::uint64_t> found;
    if (!stretch.carry.empty()) {
        const std::string joint = stretch.carry + std::string(bytes.substr(0, keep));
        if (const std::size_t at = findBytes(joint, pattern); at != std::string::npos)
            found = carryAt + at;
    }
    if (!found) {
        if (const std::size_t at = findBytes(bytes, pattern); at != std::string::npos)
            found = stretch.next + at;
    }
    if (bytes.size() >= keep) {
        stretch.carry.assign(bytes.substr(bytes.size() - keep));
    } else {
        stretch.carry += bytes;
        stretch.carry.erase(0, stretch.carry.size() - std::min(stretch.carry.size(), keep));
    }
    const std::lock_guard hold(search.lock);
    stretch.next += bytes.size();
    if (found) {
        stretch.done = true;
        if (*found < stretch.to) stretch.match = found;
    } else if (stretch.next >= stretch.to && stretch.next - stretch.to >= keep) {
        stretch.done = true;
    }
}

// On the thread of the stretch's read.
StreamReply takeRead(Search& search, Stretch& stretch, const StreamPiece& piece) {
    if (!piece.ended) takeBytes(stretch, search, piece.bytes);
    const std::lock_guard hold(search.lock);
    if (piece.ended) {
        stretch.done = true;
        stretch.status = piece.status;
    }
    if (!stretch.done && !beyondAMatch(search, piece.index)) return StreamReply::More;
    stretch.done = true;
    if (settledMatch(search) || allDone(search)) return StreamReply::StopAll;
    return StreamReply::StopThis;
}

// On the editor's thread, a few dozen times a second.
StreamReply takeIdle(EditorState& state, Search& search) {
    if (escapePressed(state.console)) {
        search.stopped = true;
        return StreamReply::StopAll;
    }
    if (Clock::now() - search.lastProgress >= kProgressInterval) {
        search.lastProgress = Clock::now();
        const std::lock_guard hold(search.lock);
        showProgress(state, search);
    }
    return StreamReply::More;
}

StreamReply take(EditorState& state, Search& search, const StreamPiece& piece) {
    if (piece.index >= search.stretches.size()) return takeIdle(state, search);
    return takeRead(search, search.stretches[piece.index], piece);
}

std::uint64_t readsAtOnce() {
    return std::clamp<std::uint64_t>(std::thread::hardware_concurrency(), kMinReads, kMaxReads);
}

// One stretch per read, each a few dozen megabytes at least; one read to the end of a device
// whose size is not known.
std::vector<Stretch> stretchesOf(std::uint64_t start, std::optional<std::uint64_t> end) {
    const auto stretch = [](std::uint64_t from, std::uint64_t to) {
        Stretch made;
        made.from = from;
        made.to = to;
        made.next = from;
        return made;
    };
    if (!end) return {stretch(start, UINT64_MAX)};
    const std::uint64_t total = *end - start;
    const std::uint64_t reads = std::clamp<std::uint64_t>(total / kMinReadBytes, 1, readsAtOnce());
    std::vector<Stretch> stretches;
    for (std::uint64_t i = 0; i < reads; ++i) {
        const std::uint64_t from = start + total * i / reads;
        const std::uint64_t to = start + total * (i + 1) / reads;
        stretches.push_back(stretch(from, to));
    }
    return stretches;
}

std::vector<host::ByteRange> readRanges(const Search& search) {
    std::vector<host::ByteRange> ranges;
    for (const Stretch& stretch : search.stretches) {
        host::ByteRange range{stretch.from, std::nullopt};
        if (search.end)
            range.count =
                std::min(*search.end, stretch.to + search.pattern.size() - 1) - stretch.from;
        ranges.push_back(range);
    }
    return ranges;
}

void report(EditorState& state, const Search& search) {
    if (const auto match = settledMatch(search)) {
        state.matchDevice = deviceName(state);
        state.matchAt = *match;
        state.matchMarked = true;
        state.byteAddress = 512 * std::floor(static_cast<double>(*match) / 512);
        showNotice(state, " Gevonden op byte " + number(*match) + " (hex " + hexNumber(*match) +
                              "), sector " + number(*match / 512) + " van " + deviceName(state) +
                              "; F10 en Enter zoekt verder");
        return;
    }
    const std::uint64_t reached = search.start + searchedBytes(search);
    if (search.stopped) {
        showNotice(state, " Zoeken gestopt bij byte " + number(reached) + "; niets gevonden");
        return;
    }
    const bool failed = std::any_of(search.stretches.begin(), search.stretches.end(),
                                    [](const Stretch& stretch) { return stretch.status != 0; });
    if (failed) {
        showNotice(state,
                   " Lezen van /dev/" + deviceName(state) + " mislukt bij byte " + number(reached) +
                       "; tot daar niet gevonden",
                   NoticeKind::Warning);
        return;
    }
    showNotice(state, " Niet gevonden van byte " + number(search.start) + " tot het einde van " +
                          deviceName(state));
}

void runSearch(EditorState& state, const std::string& pattern, std::uint64_t start) {
    Search search;
    search.pattern = pattern;
    search.start = start;
    search.end = state.deviceBytes;
    state.searchPattern = pattern;
    if (search.end && *search.end <= start) {
        showNotice(state,
                   " Niet gevonden: na byte " + number(start) + " eindigt " + deviceName(state));
        return;
    }
    search.stretches = stretchesOf(start, search.end);
    showProgress(state, search);
    openDevice(state)->streamRead(
        readRanges(search), [&](const StreamPiece& piece) { return take(state, search, piece); });
    report(state, search);
}

// The byte after the start of the sector on screen; after a match still on screen, the byte
// after the match.
std::uint64_t searchStart(const EditorState& state, bool searchOn) {
    if (searchOn && state.matchDevice == deviceName(state) &&
        state.byteAddress == 512 * std::floor(static_cast<double>(state.matchAt) / 512))
        return state.matchAt + 1;
    if (!(state.byteAddress >= 0)) return 0;
    return static_cast<std::uint64_t>(std::floor(state.byteAddress)) + 1;
}

// Prints the bytes of the last match that lie in the sector on screen, in `hex` and `glyph`
// colours, from the buffer file as the view does.
void paintMatch(EditorState& state, const BufferFile& buffer, int hexForeground, int hexBackground,
                int glyphForeground, int glyphBackground) {
    const double offset = static_cast<double>(state.matchAt) - state.byteAddress;
    const double length = static_cast<double>(state.searchPattern.size());
    if (offset + length <= 0 || offset >= 512) return;
    const auto first = static_cast<int>(std::max(0.0, offset));
    const auto last = static_cast<int>(std::min(512.0, offset + length));
    Console& console = state.console;
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    for (int i = first; i < last; ++i) {
        const int byte = buffer.readByte(i + 1);
        const int row = 3 + i / 16;
        const int k = i % 16;
        console.locate(row, 32 + 3 * k);
        console.setColor(hexForeground, hexBackground);
        console.print(std::string{kHexDigits[byte >> 4 & 15], kHexDigits[byte & 15]});
        console.locate(row, 81 + k);
        console.setColor(glyphForeground, glyphBackground);
        console.print(std::string(1, static_cast<char>(displayGlyph(byte))));
    }
    console.setColor(Cga::White, Cga::Black);
    console.locate(35, 1);
}

} // namespace

void searchDevice(EditorState& state) {
    const std::optional<std::string> line = readLineOnKeyBar(state, kPrompt);
    if (!line) return;
    if (line->find_first_not_of(" \t") == std::string::npos) {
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
    runSearch(state, pattern.bytes, searchStart(state, false));
}

void markMatch(EditorState& state, const BufferFile& buffer) {
    if (state.matchMarked)
        paintMatch(state, buffer, Cga::Black, Cga::Yellow, Cga::Black, Cga::Yellow);
}

void unmarkMatch(EditorState& state) {
    if (!state.matchMarked) return;
    const BufferFile buffer(kBufferFileName);
    paintMatch(state, buffer, Cga::White, Cga::Black, Cga::White, Cga::DarkGrey);
    state.matchMarked = false;
}
