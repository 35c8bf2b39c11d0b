#include "editor/Editor.h"
#include "editor/Notice.h"
#include "editor/WriteNotices.h"

#include "host/Journal.h"
#include "host/WorkFiles.h"
#include "host/WorkPlace.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

void startUp(EditorState& state, std::string_view title) {
    state.partition = "";
    state.prevPartition = state.partition;
    state.driveType = "hd";
    state.prevDriveType = state.driveType;
    state.driveLetter = "a";
    state.prevDriveLetter = state.driveLetter;
    state.probedDevice = "";

    sayWhenNotRoot(state, title);
    // Before the screen opens; the copies above keep "hd" for the first pass's revert.
    openDevice(state)->geometry(state.geometry);
    if (state.geometry.line.empty()) state.driveType = "sd";

    deleteFile(kBufferFileName);
    // Names planted in the working directory: said before the screen opens, the first also on
    // the key bar's row; the editor goes on without them.
    std::vector<std::string> refused = refusedWorkFiles();
    if (const std::string journal = journalProblem(kJournalFileName); !journal.empty())
        refused.push_back(journal);
    for (const std::string& line : refused)
        std::fprintf(stderr, "%s: %s\n", std::string(title).c_str(), line.c_str());
    if (!state.console.openScreen(title)) {
        // Without a window or a terminal no key can ever arrive, Esc included: say so and stop.
        std::fprintf(stderr, "%s: geen X-beeldscherm en geen terminal gevonden\n",
                     std::string(title).c_str());
        deleteFile(kBufferFileName);
        std::exit(1);
    }
    drawFrame(state.console);
    showRootNotice(state);
    if (!state.noticeShown) warnOfUnreadableJournal(state);
    if (!state.noticeShown && !refused.empty())
        showNotice(state, " " + refused.front(), NoticeKind::Warning);
}

namespace {

// Each check sees `key` as the handlers before it left it.
void dispatchExtendedKey(EditorState& state) {
    const auto pressed = [&](std::uint8_t scanCode) {
        return state.key.is(KeyPress::extended(scanCode));
    };
    if (pressed(ScanCode::PageUp)) pageUp(state);
    if (pressed(ScanCode::PageDown)) pageDown(state);
    if (pressed(ScanCode::Home)) goHome(state);
    if (pressed(ScanCode::End)) goEnd(state);
    if (pressed(ScanCode::F1)) showHelpPopup(state);
    if (pressed(ScanCode::F2)) runWriteBackDialog(state);
    if (pressed(ScanCode::F3)) saveSectorCopy(state);
    if (pressed(ScanCode::F4)) restoreSectorCopy(state);
    if (pressed(ScanCode::F5)) enterPosition(state, PositionField::SectorHex);
    if (pressed(ScanCode::F6)) enterPosition(state, PositionField::SectorDecimal);
    if (pressed(ScanCode::F7)) enterPosition(state, PositionField::AddressHex);
    if (pressed(ScanCode::F8)) enterPosition(state, PositionField::AddressDecimal);
    if (pressed(ScanCode::F9)) showStructurePopup(state);
    if (pressed(ScanCode::F10)) searchDevice(state);
}

bool isEscape(KeyPress key) {
    return key.is(KeyPress::character(CharCode::Esc));
}

} // namespace

void runPass(EditorState& state) {
    commitDeviceChange(state);
    // What the last key's command came to (a write refused, say) goes first: it stands until
    // the next key, as every notice does.
    if (!state.noticeShown) showUnansweredDriveNotice(state);
    if (!state.keepScreen) drawSectorView(state);
    state.keepScreen = false;
    state.skipReread = false;

    state.key = state.console.waitKey();
    clearNotice(state);
    unmarkMatch(state);
    if (state.key.isExtended()) dispatchExtendedKey(state);
    if (state.key.isCharacter()) {
        handleDriveKey(state);
        if (state.key.is(KeyPress::character('e'))) runEditMode(state);
        if (state.key.is(KeyPress::character('u'))) runUndoDialog(state);
        if (state.key.is(KeyPress::character('o'))) saveRangeToFile(state);
        if (state.key.is(KeyPress::character('l'))) loadFileOntoSectors(state);
    }
}

int runEditor(EditorState& state, std::string_view title) {
    startUp(state, title);
    do {
        runPass(state);
    } while (!isEscape(state.key));
    deleteFile(kBufferFileName);
    return 0;
}
