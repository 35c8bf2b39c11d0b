/*
 * Keeps the drive choice as three strings in the state and switches to it only once the device
 * answers. The select functions change just the choice; commitDeviceChange then probes it and
 * either adopts it or goes back. rememberSelection has to run before a select function, or there
 * is nothing right to go back to.
 */
#include "editor/Editor.h"

namespace editor {

using console::KeyPress;

void rememberSelection(EditorState& state) {
    state.prevPartition = state.partition;
    state.prevDriveType = state.driveType;
    state.prevDriveLetter = state.driveLetter;
}

void selectWholeDrive(EditorState& state) {
    state.partition = "";
}

void selectPartition(EditorState& state, KeyPress digit) {
    // The key's character is stored as text: '3' gives "3".
    state.partition = std::string(1, static_cast<char>(digit.code));
}

void selectPartitionAboveTen(EditorState& state, KeyPress digit) {
    // '2' gives "12", so this reaches 10 to 19.
    state.partition = "1" + std::string(1, static_cast<char>(digit.code));
}

void selectScsiDrives(EditorState& state) {
    state.driveType = "sd";
}

void selectIdeDrives(EditorState& state) {
    state.driveType = "hd";
}

void selectDriveLetter(EditorState& state, KeyPress letter) {
    state.driveLetter = std::string(1, static_cast<char>(letter.code));
}

void commitDeviceChange(EditorState& state) {
    const std::string name = deviceName(state);
    // Choosing the current device again costs no probe and keeps the position.
    if (name == state.probedDevice) return;
    const std::unique_ptr<host::Device> device = state.disks.open(name);
    device->geometry(state.geometry);
    // An empty geometry line means no answer.
    if (!state.geometry.line.empty()) {
        state.probedDevice = name;
        state.deviceBytes = device->size();
        // The old address belonged to the previous device.
        state.byteAddress = 0;
    } else {
        // probedDevice, deviceBytes and byteAddress were not touched, so they still fit the
        // restored choice.
        state.driveLetter = state.prevDriveLetter;
        state.partition = state.prevPartition;
        state.driveType = state.prevDriveType;
    }
}

} // namespace editor
