// "u": takes back the latest write to the device on screen that the journal holds and nothing
// has taken back yet, after the same confirmation as F2. The former bytes go back through the
// same journalled, checked write, so an undo can itself be undone.

#include "editor/ConfirmPopup.h"
#include "editor/Editor.h"
#include "editor/Notice.h"
#include "editor/NumberText.h"
#include "editor/WriteNotices.h"

#include "host/Journal.h"
#include "host/SectorWrite.h"

#include <optional>

namespace editor {

using host::BufferFile;
using host::DeviceIdentity;
using host::identifyDevice;
using host::journalReadable;
using host::JournalRecord;
using host::readJournal;
using host::recordTimeText;
using host::undoneBy;
using host::workJournal;
using host::WriteOutcome;
using host::writeSectorJournaled;

namespace {

std::optional<JournalRecord> latestNotUndone(const std::vector<JournalRecord>& records,
                                             const std::string& device) {
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->device == device && !undoneBy(records, it->number)) return *it;
    return std::nullopt;
}

// The first bytes that would come back, as the dump shows bytes: as many as leave the row the
// blank right margin every row of the popup has.
std::string firstBytes(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < 7 && i < bytes.size(); ++i)
        text += " " + zeroPad(hexText(static_cast<std::uint8_t>(bytes[i])), 2);
    return text;
}

void drawUndoPopup(EditorState& state, const JournalRecord& record) {
    drawConfirmPopup(state, {
                                confirmRow(""),
                                confirmRow("  Schrijfactie ongedaan maken"),
                                confirmRow(" " + record.device + " sector " + record.sector),
                                confirmRow(" van " + recordTimeText(record.time)),
                                confirmRow(" terug:" + firstBytes(record.former)),
                                kConfirmPrompt,
                                confirmRow(""),
                            });
}

} // namespace

void runUndoDialog(EditorState& state) {
    const std::string device = deviceName(state);
    if (!journalReadable(workJournal())) {
        showNotice(state,
                   std::string(" Niets ongedaan gemaakt: het journaal ") + workJournal() +
                       " kan niet gelezen worden",
                   NoticeKind::Warning);
        return;
    }
    const std::optional<JournalRecord> record = latestNotUndone(readJournal(workJournal()), device);
    if (!record) {
        showNotice(state, std::string(" Niets ongedaan te maken: ") + workJournal() +
                              " heeft geen schrijfactie op " + device +
                              " die nog niet teruggezet is");
        return;
    }
    if (record->isRange()) {
        undoRangeWrite(state, *record);
        return;
    }
    if (record->formerUnreadable) {
        showNotice(state,
                   " Niets ongedaan gemaakt: sector " + record->sector + " van " + device +
                       " was onleesbaar voor die schrijfactie; geen bytes om terug te zetten",
                   NoticeKind::Warning);
        return;
    }
    const auto identity = identifyDevice(device).value_or(DeviceIdentity{});
    drawUndoPopup(state, *record);
    warnOfJournalOnDisk(state);
    if (confirmWithLeftShift(state)) {
        if (!identity.sameDeviceAs(record->identity)) {
            showNotice(state,
                       " Niet teruggezet: " + device + " is niet meer de disk van record " +
                           std::to_string(record->number) + " (" + identity.describe() + ")",
                       NoticeKind::Warning);
        } else {
            BufferFile::put(record->former);
            const WriteOutcome outcome = writeSectorJournaled(
                *state.disks.open(device), workJournal(), record->sector, &*record);
            coverHexColumns(state.console);
            showWriteOutcome(state, outcome, record->sector);
        }
    }
}

} // namespace editor
