// What each key does: one table, read top to bottom, in the order the help and the README list
// the keys. A key that is in no row does nothing but redraw the view.

#include "editor/Editor.h"

namespace editor {

namespace ScanCode = console::ScanCode;
using console::KeyPress;

namespace {

using Run = KeyPress (*)(EditorState& state, KeyPress key);

// The keys from `first` to `last` (of one kind), and their command, which gives back the key the
// pass ends on.
struct KeyRow {
    KeyPress first;
    KeyPress last;
    Run run;

    bool holds(KeyPress key) const {
        return key.kind == first.kind && key.code >= first.code && key.code <= last.code;
    }
};

constexpr KeyPress ext(std::uint8_t scanCode) {
    return KeyPress::extended(scanCode);
}
constexpr KeyPress ch(char c) {
    return KeyPress::character(static_cast<std::uint8_t>(c));
}

template <void (*command)(EditorState&)>
KeyPress plain(EditorState& state, KeyPress key) {
    command(state);
    return key;
}

template <void (*command)(EditorState&, KeyPress)>
KeyPress withKey(EditorState& state, KeyPress key) {
    command(state, key);
    return key;
}

template <PositionField field>
KeyPress entry(EditorState& state, KeyPress key) {
    enterPosition(state, field);
    return key;
}

KeyPress partitionAboveTen(EditorState& state, KeyPress key);

constexpr KeyRow kKeys[] = {
    {ext(ScanCode::PageUp), ext(ScanCode::PageUp), plain<pageUp>},
    {ext(ScanCode::PageDown), ext(ScanCode::PageDown), plain<pageDown>},
    {ext(ScanCode::Home), ext(ScanCode::Home), plain<goHome>},
    {ext(ScanCode::End), ext(ScanCode::End), plain<goEnd>},
    {ext(ScanCode::F5), ext(ScanCode::F5), entry<PositionField::SectorHex>},
    {ext(ScanCode::F6), ext(ScanCode::F6), entry<PositionField::SectorDecimal>},
    {ext(ScanCode::F7), ext(ScanCode::F7), entry<PositionField::AddressHex>},
    {ext(ScanCode::F8), ext(ScanCode::F8), entry<PositionField::AddressDecimal>},
    {ext(ScanCode::F10), ext(ScanCode::F10), plain<searchDevice>},
    {ch('h'), ch('h'), plain<selectIdeDrives>},
    {ch('s'), ch('s'), plain<selectScsiDrives>},
    // Drive a to d; the letters before them (A to `) name no drive, and the view stays.
    {ch('A'), ch('d'), withKey<selectDriveLetter>},
    {ch('0'), ch('0'), plain<selectWholeDrive>},
    {ch('1'), ch('9'), withKey<selectPartition>},
    {ch('t'), ch('t'), partitionAboveTen},
    {ch('e'), ch('e'), plain<runEditMode>},
    {ext(ScanCode::F2), ext(ScanCode::F2), plain<runWriteBackDialog>},
    {ch('u'), ch('u'), plain<runUndoDialog>},
    {ch('o'), ch('o'), plain<saveRangeToFile>},
    {ch('l'), ch('l'), plain<loadFileOntoSectors>},
    {ext(ScanCode::F3), ext(ScanCode::F3), plain<saveSectorCopy>},
    {ext(ScanCode::F4), ext(ScanCode::F4), plain<restoreSectorCopy>},
    {ext(ScanCode::F9), ext(ScanCode::F9), plain<showStructurePopup>},
    {ext(ScanCode::F1), ext(ScanCode::F1), plain<showHelpPopup>},
    // Esc: the pass ends on it, and with it the program.
};

const KeyRow* rowOf(KeyPress key) {
    for (const KeyRow& row : kKeys)
        if (row.holds(key)) return &row;
    return nullptr;
}

// t and a digit: partition 11 to 19. Any other character after the t does what it does alone
// (a second t or a 0 nothing); a key that is not a character goes nowhere.
KeyPress partitionAboveTen(EditorState& state, KeyPress) {
    const KeyPress second = state.console.waitKey();
    if (ch('1').code <= second.code && second.code <= ch('9').code && second.isCharacter()) {
        selectPartitionAboveTen(state, second);
        return second;
    }
    if (!second.isCharacter() || second.is(ch('t')) || second.is(ch('0'))) return second;
    const KeyRow* row = rowOf(second);
    return row ? row->run(state, second) : second;
}

} // namespace

KeyPress runKey(EditorState& state, KeyPress key) {
    if (key.isCharacter()) rememberSelection(state);
    const KeyRow* row = rowOf(key);
    return row ? row->run(state, key) : key;
}

} // namespace editor
