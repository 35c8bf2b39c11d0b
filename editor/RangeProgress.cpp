/*
 * Handles the talk with the user around a run of sectors: it settles where the run starts, gives
 * the copy a callback to report through, and states the result. The callback drives the middle
 * part: at each call it first looks for Esc, then updates its timing, and paints only when enough
 * time has passed. It refers to the caller's EditorState, which must therefore outlive the copy.
 */
#include "editor/RangeProgress.h"

#include "editor/KeyBarEntry.h"
#include "editor/Notice.h"
#include "editor/RangeText.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace editor {

namespace CharCode = console::CharCode;
using console::KeyPress;
using host::CopyProgress;
using host::CopyStep;
using host::RangeOutcome;
using host::RangeResult;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

const char* stepText(CopyStep step) {
    switch (step) {
    case CopyStep::Saving: return "Opslaan";
    case CopyStep::Keeping: return "Vroegere bytes bewaren";
    case CopyStep::Writing: return "Schrijven";
    case CopyStep::Verifying: return "Teruglezen";
    }
    // Reached only by a value outside the four cases; without a default label the compiler can
    // warn when a step is added.
    return "";
}

} // namespace

std::optional<std::uint64_t> sectorOnScreen(const EditorState& state) {
    // The negated comparison turns away NaN as well as negative addresses; neither has a sector
    // number to convert to.
    if (!(state.byteAddress >= 0)) return std::nullopt;
    return static_cast<std::uint64_t>(std::floor(state.byteAddress / 512));
}

std::optional<std::uint64_t> askStartSector(EditorState& state, const std::string& prompt) {
    const auto here = sectorOnScreen(state);
    const std::string text =
        prompt + (here ? " (Enter = " + number(*here) + ", hex met 0x)" : " (hex met 0x)") + ": ";
    const std::optional<std::string> line = readLineOnKeyBar(state, text);
    if (!line) return std::nullopt;
    // Without a sector on screen a blank line goes on to sectorNumberOf, which gives none for it,
    // so the warning appears.
    if (line->find_first_not_of(' ') == std::string::npos && here) return here;
    const auto typed = sectorNumberOf(*line);
    if (!typed)
        showNotice(state, " Geen sectornummer: " + *line + " (decimaal, of hex met 0x)",
                   NoticeKind::Warning);
    return typed;
}

CopyProgress progressOnKeyBar(EditorState& state) {
    struct Pace {
        Clock::time_point began = Clock::now();
        // Counts as shown from the outset, so a copy shorter than the interval paints no progress
        // at all.
        Clock::time_point shown = began;
        CopyStep step = CopyStep::Saving;
    };
    // Shared, so that copies of the callback go on with the same times.
    auto pace = std::make_shared<Pace>();
    return [&state, pace](CopyStep step, std::uint64_t done, std::uint64_t total) {
        bool escape = false;
        // Empties the key queue: an Esc behind other keys still counts.
        for (KeyPress key = state.console.readKey(); !key.isNone(); key = state.console.readKey())
            escape = escape || key.is(KeyPress::character(CharCode::Esc));
        if (escape) return false;
        const Clock::time_point now = Clock::now();
        // Speed is measured within one step, so a slow step does not distort the estimate for the
        // next.
        if (step != pace->step) {
            pace->step = step;
            pace->began = now;
        }
        if (now - pace->shown < kProgressInterval) return true;
        pace->shown = now;
        const double seconds = std::chrono::duration<double>(now - pace->began).count();
        const double perSecond = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        // With 250,000,000 of 1,000,000,000 bytes done after 5 s this gives 25 %, 50 MB/s and 15 s
        // left.
        std::string text = std::string(" ") + stepText(step) + ": " + number(done / 1000000) +
                           " van " + number(total / 1000000) + " MB (" +
                           number(total ? done * 100 / total : 100) + " %), " +
                           number(static_cast<std::uint64_t>(perSecond / 1000000)) + " MB/s";
        // Keeps the division from zero and the unsigned subtraction from wrapping.
        if (perSecond > 0 && total > done)
            text +=
                ", nog " +
                number(static_cast<std::uint64_t>(static_cast<double>(total - done) / perSecond)) +
                " s";
        showNotice(state, text + "   Esc=stoppen");
        return true;
    };
}

void tellRangeOutcome(EditorState& state, const RangeResult& result, const std::string& screenText,
                      const std::string& logText) {
    const bool fine = result.outcome == RangeOutcome::Saved ||
                      result.outcome == RangeOutcome::Written ||
                      result.outcome == RangeOutcome::AlreadyBack;
    showNotice(state, " " + screenText, fine ? NoticeKind::Info : NoticeKind::Warning);
    std::fprintf(stderr, "qdm: %s\n", logText.c_str());
    std::fflush(stderr);
}

} // namespace editor
