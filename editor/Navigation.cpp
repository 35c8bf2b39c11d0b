#include "editor/Editor.h"

void pageUp(EditorState& state) {
    state.byteAddress -= 512;
    if (!(state.byteAddress >= 0)) state.byteAddress = 0;
}

// No upper limit: past the device's end the view shows what the failed read leaves.
void pageDown(EditorState& state) {
    state.byteAddress += 512;
}

void goHome(EditorState& state) {
    state.byteAddress = 0;
}

// The last sector the reported geometry covers; -512 when no probe has found one.
void goEnd(EditorState& state) {
    const DiskGeometry& g = state.geometry;
    state.byteAddress = g.heads * g.cylinders * g.sectorsPerTrack * 512 - 512;
}
