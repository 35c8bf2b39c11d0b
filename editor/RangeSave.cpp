// "o": a run of sectors saved to a file, from the sector on screen or a typed start, for a typed
// count or up to a typed last sector. The key bar's row asks for each and then shows the
// progress; Esc stops the save and removes what it wrote.

#include "editor/ConfirmPopup.h"
#include "editor/Editor.h"
#include "editor/KeyBarEntry.h"
#include "editor/Notice.h"
#include "editor/RangeProgress.h"
#include "editor/RangeText.h"

#include "host/RangeCopy.h"

#include <sys/stat.h>

namespace editor {

using console::KeyPress;
using host::RangeOutcome;
using host::rangeOutcomeText;
using host::RangeResult;
using host::saveRun;

namespace {

// A count, or "tm" and the last sector.
std::optional<std::uint64_t> askCount(EditorState& state, std::uint64_t first) {
    const std::optional<std::string> line =
        readLineOnKeyBar(state, "Aantal sectoren, of tm en de laatste sector: ");
    if (!line) return std::nullopt;
    std::string text = *line;
    const std::size_t start = text.find_first_not_of(' ');
    const bool last = start != std::string::npos && text.compare(start, 2, "tm") == 0;
    if (last) text.erase(0, start + 2);
    const auto value = sectorNumberOf(text);
    if (!value || (last && *value < first)) {
        showNotice(state, " Geen aantal of laatste sector: " + *line, NoticeKind::Warning);
        return std::nullopt;
    }
    return last ? *value - first + 1 : *value;
}

// Whether a file of that name may be written: not there, or a plain file the user agrees to
// overwrite (j).
std::optional<bool> mayWrite(EditorState& state, const std::string& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) return true; // refused with its reason by the save itself
    showNotice(state, " " + file + " bestaat al. Overschrijven? j = ja, elke andere toets = nee",
               NoticeKind::Warning);
    const KeyPress key = state.console.waitKey();
    clearNotice(state);
    if (key.is(KeyPress::character('j'))) return true;
    showNotice(state, " Niets bewaard: " + file + " bestaat al");
    return std::nullopt;
}

std::string screenText(const RangeResult& result, const std::string& device, std::uint64_t first,
                       const std::string& file) {
    if (result.outcome != RangeOutcome::Saved)
        return "Niets bewaard: " + rangeOutcomeText(result, device, first, file);
    std::string text = std::to_string(result.sectors) + " sectoren bewaard";
    if (!result.unreadable.empty())
        text += ", " + std::to_string(result.unreadable.size()) + " onleesbaar (zie " +
                result.mapFile + ")";
    text += ", SHA-256 " + result.sha256;
    // The digest whole on the row, before anything else.
    if (text.size() > 99)
        text = std::to_string(result.sectors) + " sect., SHA-256 " + result.sha256;
    return text;
}

} // namespace

void saveRangeToFile(EditorState& state) {
    const std::string device = deviceName(state);
    const auto first = askStartSector(state, "Opslaan vanaf sector");
    if (!first) return;
    const auto count = askCount(state, *first);
    if (!count) return;
    const std::optional<std::string> file = readLineOnKeyBar(state, "Naar bestand: ");
    if (!file || file->empty()) return;
    const auto overwrite = mayWrite(state, *file);
    if (!overwrite) return;
    const RangeResult result =
        saveRun(*openDevice(state), *first, *count, *file, *overwrite, progressOnKeyBar(state));
    tellRangeOutcome(state, result, screenText(result, device, *first, *file),
                     device + " sector " + std::to_string(*first) + ": " +
                         rangeOutcomeText(result, device, *first, *file));
}

} // namespace editor
