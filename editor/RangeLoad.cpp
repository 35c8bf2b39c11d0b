// "l": a file written onto sectors, from the sector on screen or a typed start, after the red
// popup's confirmation that names the run and the partitions it touches. The run's former bytes
// go into the journal first, as one record that u takes back whole; the run is read back after.

#include "editor/ConfirmPopup.h"
#include "editor/Editor.h"
#include "editor/KeyBarEntry.h"
#include "editor/Notice.h"
#include "editor/RangeProgress.h"
#include "editor/RangeText.h"
#include "editor/WriteNotices.h"

#include "host/RangeCopy.h"

namespace editor {

using host::DeviceIdentity;
using host::identifyDevice;
using host::JournalRecord;
using host::loadFile;
using host::LoadPlan;
using host::planLoad;
using host::RangeOutcome;
using host::rangeOutcomeText;
using host::RangeResult;
using host::recordTimeText;
using host::undoRun;
using host::workJournal;

namespace {

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// Shared by loading and undoing; the last row takes any text, and undoing puts the record's time
// there instead of partitions. The count must be at least 1: with first 0 and count 0 the last
// sector would wrap to the largest 64-bit number.
void drawLoadPopup(EditorState& state, const std::string& title, std::uint64_t first,
                   std::uint64_t count, const std::string& partitions) {
    drawConfirmPopup(state,
                     {
                         confirmRow(title),
                         confirmRow(" eerste sector " + number(first)),
                         confirmRow(" laatste sector " + number(first + count - 1)),
                         confirmRow(" " + number(count) + " sectoren op " + deviceName(state)),
                         confirmRow(" " + partitions),
                         kConfirmPrompt,
                         confirmRow(""),
                     });
}

// The digest does not fit beside the run on the row; the log has both.
std::string writtenText(const RangeResult& result, const std::string& device, std::uint64_t first,
                        const std::string& file) {
    // Only a completed write gets the short wording; every other outcome keeps the full text,
    // which has the reason.
    if (result.outcome != RangeOutcome::Written)
        return rangeOutcomeText(result, device, first, file);
    return number(result.sectors) + " sectoren geschreven en gecontroleerd: sector " +
           number(first) + " tm " + number(first + result.sectors - 1) + " van " + device;
}

} // namespace

// Each step before loadFile can end the command with nothing written: an abandoned or empty file
// name, no start sector, a problem in the plan, or a refused confirmation. The device name is
// taken once at the start, so the write and all messages use the same one.
void loadFileOntoSectors(EditorState& state) {
    const std::string device = deviceName(state);
    const std::optional<std::string> file =
        readLineOnKeyBar(state, "Bestand naar disk schrijven: ");
    if (!file || file->empty()) return;
    const auto first = askStartSector(state, "Schrijven vanaf sector");
    if (!first) return;
    const LoadPlan plan = planLoad(*openDevice(state), *first, *file);
    // Checked before the popup is drawn, so the user is never asked to confirm a load already
    // known to fail. The plan's sector count goes along because the outcome's text is made from
    // the result.
    if (plan.problem) {
        RangeResult refused;
        refused.outcome = *plan.problem;
        refused.sectors = plan.sectors;
        showNotice(state, " Niet geschreven: " + rangeOutcomeText(refused, device, *first, *file),
                   NoticeKind::Warning);
        return;
    }
    // The end of the range is inclusive, hence the minus 1: 8 sectors from 2048 touch up to 2055.
    drawLoadPopup(state, "  Bestand naar disk schrijven!", *first, plan.sectors,
                  partitionsTouched(device, *first, *first + plan.sectors - 1));
    // Stands between the popup and the wait for its answer, so the warning comes while the user
    // can still decline.
    warnOfJournalOnDisk(state);
    if (!confirmWithLeftShift(state)) return;
    // The file is passed by name again, not as the plan. The table backups come from the editor's
    // state, the same object undoRangeWrite passes, so it outlives this one command.
    const RangeResult result = loadFile(state.disks, workJournal(), device, *first, *file,
                                        state.tablesKept, progressOnKeyBar(state));
    coverHexColumns(state.console);
    const std::string text = writtenText(result, device, *first, *file);
    // Gets two wordings: the short one for the row, and a full one that also names the file, the
    // device and, when there are any, the saved partition tables.
    tellRangeOutcome(
        state, result, text,
        *file + " naar " + device + ": " + rangeOutcomeText(result, device, *first, *file) +
            (result.tables.empty() ? ""
                                   : "; partitietabellen bewaard als " + result.tables + "-*"));
}

// Takes the first sector from the record's text, which must be a decimal number because
// std::stoull throws otherwise. The former bytes come from the file the record names.
void undoRangeWrite(EditorState& state, const JournalRecord& record) {
    const std::uint64_t first = std::stoull(record.sector);
    drawLoadPopup(state, "  Schrijfactie ongedaan maken", first, record.sectors,
                  "van " + recordTimeText(record.time));
    warnOfJournalOnDisk(state);
    const bool confirmed = confirmWithLeftShift(state);
    if (!confirmed) return;
    // Device names can pass to another disk after a reboot or replugging, so the name alone does
    // not prove this is the disk the record was made on. The check comes after the confirmation,
    // which may have waited a long time, and just before the write. A device that cannot be
    // identified is compared as a default identity.
    const auto identity = identifyDevice(record.device).value_or(DeviceIdentity{});
    if (!identity.sameDeviceAs(record.identity)) {
        showNotice(state,
                   " Niet teruggezet: " + record.device + " is niet meer de disk van record " +
                       number(record.number) + " (" + identity.describe() + ")",
                   NoticeKind::Warning);
        return;
    }
    const RangeResult result =
        undoRun(state.disks, workJournal(), record, state.tablesKept, progressOnKeyBar(state));
    coverHexColumns(state.console);
    const std::string text = writtenText(result, record.device, first, record.formerFile);
    // The full wording names the record's number, so a log entry can be matched with the journal.
    tellRangeOutcome(state, result, text,
                     "record " + number(record.number) + " teruggezet: " +
                         rangeOutcomeText(result, record.device, first, record.formerFile));
}

} // namespace editor
