// F2: writes the sector on screen back to the disk, after the red popup's confirmation. What
// the sector held goes into the journal first, and the device is read back afterwards; one line
// on the key bar's row says how it went.

#include "editor/ConfirmPopup.h"
#include "editor/Editor.h"
#include "editor/Notice.h"
#include "editor/NumberText.h"
#include "editor/WriteNotices.h"

#include "host/SectorWrite.h"

namespace editor {

using host::workJournal;
using host::WriteOutcome;
using host::writeSectorJournaled;

void runWriteBackDialog(EditorState& state) {
    drawConfirmPopup(state, {
                                "                               ",
                                "   Terugschrijven naar disk!   ",
                                "                               ",
                                "         Zeker weten?          ",
                                "                               ",
                                kConfirmPrompt,
                                "                               ",
                            });
    warnOfJournalOnDisk(state);
    if (confirmWithLeftShift(state)) {
        const std::string sector = decimalText(state.sectorNumber);
        const WriteOutcome outcome =
            writeSectorJournaled(*openDevice(state), workJournal(), sector);
        coverHexColumns(state.console);
        showWriteOutcome(state, outcome, sector);
    }
}

} // namespace editor
