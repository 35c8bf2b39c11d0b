#include "editor/Editor.h"

namespace editor {

using host::DiskGeometry;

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

// The device's last whole sector. When its size is unknown, the last sector the reported
// geometry covers. Never before sector 0: a device smaller than one sector, or one no probe has
// found counts for, ends at sector 0.
void goEnd(EditorState& state) {
    const DiskGeometry& g = state.geometry;
    const auto sectors = wholeSectors(state);
    const double last =
        sectors ? *sectors * 512 - 512 : g.heads * g.cylinders * g.sectorsPerTrack * 512 - 512;
    state.byteAddress = last >= 0 ? last : 0;
}

} // namespace editor
