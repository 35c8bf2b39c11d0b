#include "editor/Editor.h"

#include "host/WorkFiles.h"

void saveSectorCopy(EditorState& state) {
    state.disks.keepCopy();
}

// The next pass shows the restored bytes without reading the disk, so that F2 can write them to
// the sector now on screen.
void restoreSectorCopy(EditorState& state) {
    deleteFile(kBufferFileName);
    state.disks.bringBackCopy();
    state.skipReread = true;
}
