#include "editor/Editor.h"

namespace {

bool isCharacter(KeyPress key, char c) {
    return key.is(KeyPress::character(static_cast<std::uint8_t>(c)));
}

bool isPartitionDigit(KeyPress key) {
    return key.isCharacter() && key.code > '0' && key.code < ':';
}

} // namespace

void handleDriveKey(EditorState& state) {
    state.prevPartition = state.partition;
    state.prevDriveType = state.driveType;
    state.prevDriveLetter = state.driveLetter;

    if (isCharacter(state.key, '0')) state.partition = "";
    if (isPartitionDigit(state.key))
        state.partition = std::string(1, static_cast<char>(state.key.code));
    // "t" and a digit select partitions 11 to 19; whatever the second key is, it becomes the key
    // of this pass for the tests below and the main loop's.
    if (isCharacter(state.key, 't')) {
        state.key = state.console.waitKey();
        if (isPartitionDigit(state.key))
            state.partition = "1" + std::string(1, static_cast<char>(state.key.code));
    }
    if (isCharacter(state.key, 's')) state.driveType = "sd";
    if (isCharacter(state.key, 'h')) state.driveType = "hd";
    if (state.key.isCharacter() && state.key.code > 64 && state.key.code < 'e')
        state.driveLetter = std::string(1, static_cast<char>(state.key.code));
}

void commitDeviceChange(EditorState& state) {
    const std::string name = deviceName(state);
    if (name == state.probedDevice) return;
    const std::unique_ptr<host::Device> device = state.disks.open(name);
    device->geometry(state.geometry);
    if (!state.geometry.line.empty()) {
        state.probedDevice = name;
        state.deviceBytes = device->size();
        state.byteAddress = 0;
    } else {
        state.driveLetter = state.prevDriveLetter;
        state.partition = state.prevPartition;
        state.driveType = state.prevDriveType;
    }
}
