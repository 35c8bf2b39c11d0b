#include "editor/Editor.h"
#include "editor/Notice.h"

#include "host/BufferFile.h"
#include "host/WorkPlace.h"

namespace editor {

using host::BufferFile;
using host::fetchBackupFile;
using host::workPlaceProblem;

void saveSectorCopy(EditorState& state) {
    state.disks.keepCopy();
    // Kept for this run, but not where a later run would find it.
    if (!workPlaceProblem().empty())
        showNotice(state, " Werkmap: " + workPlaceProblem(), NoticeKind::Warning);
}

// The next pass shows the restored bytes without reading the disk, so that F2 can write them to
// the sector now on screen.
void restoreSectorCopy(EditorState& state) {
    BufferFile::remove();
    // A backup file another user planted is not read: the line says which and why.
    const std::string refused = fetchBackupFile();
    state.disks.bringBackCopy();
    state.skipReread = true;
    if (!refused.empty()) showNotice(state, " " + refused, NoticeKind::Warning);
}

} // namespace editor
