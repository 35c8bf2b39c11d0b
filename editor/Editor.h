#pragma once

#include "editor/EditorState.h"

#include "host/BufferFile.h"
#include "host/Journal.h"

#include <optional>
#include <string_view>

namespace editor {

// The editor's procedures, one per command, all over the one EditorState.

// Start-up, the main loop and the exit; gives the program's exit status. Start-up is false when
// no screen could be opened (it has said so on standard error).
bool startUp(EditorState& state, std::string_view title);
// One pass: device check, redraw, one key and its command; gives the key the pass ended on (Esc
// ends the program).
console::KeyPress runPass(EditorState& state);
// What the key does, as the key table (editor/Keys.cpp) says; gives the key the pass ends on:
// `key`, or the second key of a two-key command.
console::KeyPress runKey(EditorState& state, console::KeyPress key);
int runEditor(EditorState& state, std::string_view title);

void drawFrame(console::Console& console);
// The position bar's labels, columns `first` to `last` of row 2, in the bar's colours; the
// value fields among them blank.
void drawPositionLabels(console::Console& console, int first, int last);
// Row 35, in its own colours; leaves the cursor on row 36.
void drawKeyBar(console::Console& console);
void drawSectorView(EditorState& state);
// The dump alone, from the buffer file (or as unreadable), with the last match marked.
void drawDump(EditorState& state);

void commitDeviceChange(EditorState& state);

// What the screen alone would hide at start: that disks need root (also one line on standard
// error, before the screen opens), and that the drive shown has never answered its probe.
void sayWhenNotRoot(const EditorState& state, std::string_view title);
void showRootNotice(EditorState& state);
void showUnansweredDriveNotice(EditorState& state);
// The drive keys' commands. Every one-character key first keeps the selection as it was, which
// comes back when the new one does not answer its probe.
void rememberSelection(EditorState& state);
void selectWholeDrive(EditorState& state);                                 // 0
void selectPartition(EditorState& state, console::KeyPress digit);         // 1 to 9
void selectPartitionAboveTen(EditorState& state, console::KeyPress digit); // t, then 1 to 9
void selectScsiDrives(EditorState& state);                                 // s
void selectIdeDrives(EditorState& state);                                  // h
// a to d (and A to `, no drive)
void selectDriveLetter(EditorState& state, console::KeyPress letter);

// The number of whole sectors of the device, from its size; none when the size is unknown.
std::optional<double> wholeSectors(const EditorState& state);
// A notice when the sector on screen does not lie wholly on the device.
void tellWhenPastTheEnd(EditorState& state);
// A notice when the copy of the sector in the working directory could no longer be kept (a full
// or read-only directory, a directory in its place): the working directory is at fault, not the
// disk.
void tellWhenTheWorkDirectoryFails(EditorState& state);

void pageUp(EditorState& state);
void pageDown(EditorState& state);
void goHome(EditorState& state);
void goEnd(EditorState& state);

// The four value fields of the position bar that F5 to F8 edit.
enum class PositionField { SectorHex, SectorDecimal, AddressHex, AddressDecimal };
void enterPosition(EditorState& state, PositionField field);
void saveSectorCopy(EditorState& state);
void restoreSectorCopy(EditorState& state);

void runEditMode(EditorState& state);
void runWriteBackDialog(EditorState& state);
void runUndoDialog(EditorState& state);       // "u": the latest journalled write taken back
void saveRangeToFile(EditorState& state);     // "o": a run of sectors into a file
void loadFileOntoSectors(EditorState& state); // "l": a file onto a run of sectors
// "u" for the record of a run: the whole run back, after the same confirmation.
void undoRangeWrite(EditorState& state, const host::JournalRecord& record);
void showHelpPopup(EditorState& state);
void showStructurePopup(EditorState& state);

// F10: asks for a pattern and searches the device for it from the sector on screen on.
void searchDevice(EditorState& state);
// The bytes of the last match, marked in the dump the view has just drawn; and back as the
// view draws them, once the next key has come.
void markMatch(EditorState& state, const host::BufferFile& buffer);
void unmarkMatch(EditorState& state);

} // namespace editor
