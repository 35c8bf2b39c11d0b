#include "editor/Editor.h"

void saveSectorCopy(EditorState& state) {
    state.disks.keepCopy();
}

// The next pass shows the restored bytes without reading the disk, so that F2 can write them to
// the sector now on screen.
void restoreSectorCopy(EditorState& state) {
    BufferFile::remove();
    state.disks.bringBackCopy();
    state.skipReread = true;
}
