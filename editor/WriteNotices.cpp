#include "editor/WriteNotices.h"

#include "editor/Notice.h"

#include "host/Journal.h"

namespace editor {

using host::journalOnDisk;
using host::journalReadable;
using host::outcomeText;
using host::workJournal;
using host::WriteOutcome;

void showWriteOutcome(EditorState& state, WriteOutcome outcome, const std::string& sector) {
    // An undo that finds the former bytes already in place counts as success too.
    const bool fine = outcome == WriteOutcome::Verified || outcome == WriteOutcome::AlreadyBack;
    showNotice(state, " " + outcomeText(outcome, deviceName(state), sector),
               fine ? NoticeKind::Info : NoticeKind::Warning);
}

std::string journalOnDiskText(const std::string& device) {
    return std::string("Let op: het journaal ") + workJournal() + " staat op " + device +
           " zelf; gaat die disk stuk, dan is het journaal ook weg.";
}

void warnOfJournalOnDisk(EditorState& state) {
    const std::string device = deviceName(state);
    // Only devices that got the warning are remembered; one whose journal lies elsewhere is
    // checked again on the next call.
    if (state.journalOnDiskSaid.count(device) || !journalOnDisk(device)) return;
    state.journalOnDiskSaid.insert(device);
    showNotice(state, " " + journalOnDiskText(device), NoticeKind::Warning);
}

void warnOfUnreadableJournal(EditorState& state) {
    // Why it cannot be read (a FIFO, a link, a directory in its place) is said on standard error
    // as the editor starts, and with every refused write.
    if (journalReadable(workJournal())) return;
    showNotice(state,
               std::string(" Let op: het journaal ") + workJournal() +
                   " kan niet gelezen worden; schrijven en ongedaan maken gaan niet.",
               NoticeKind::Warning);
}

} // namespace editor
