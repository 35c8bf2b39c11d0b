#include "editor/Editor.h"
#include "editor/Notice.h"
#include "editor/WriteNotices.h"

#include "host/Journal.h"
#include "host/WorkPlace.h"

#include <cstdio>
#include <string>
#include <vector>

namespace editor {

namespace CharCode = console::CharCode;
using console::KeyPress;
using host::BufferFile;
using host::journalProblem;
using host::refusedWorkFiles;
using host::workJournal;

bool startUp(EditorState& state, std::string_view title) {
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

    BufferFile::remove();
    // Names planted in the working directory: said before the screen opens, the first also on
    // the key bar's row; the editor goes on without them.
    std::vector<std::string> refused = refusedWorkFiles();
    if (const std::string journal = journalProblem(workJournal()); !journal.empty())
        refused.push_back(journal);
    for (const std::string& line : refused)
        std::fprintf(stderr, "%s: %s\n", std::string(title).c_str(), line.c_str());
    if (!state.console.openScreen(title)) {
        // Without a window or a terminal no key can ever arrive, Esc included: say so and stop.
        std::fprintf(stderr, "%s: geen X-beeldscherm en geen terminal gevonden\n",
                     std::string(title).c_str());
        BufferFile::remove();
        return false;
    }
    drawFrame(state.console);
    showRootNotice(state);
    if (!state.noticeShown) warnOfUnreadableJournal(state);
    if (!state.noticeShown && !refused.empty())
        showNotice(state, " " + refused.front(), NoticeKind::Warning);
    return true;
}

namespace {

bool isEscape(KeyPress key) {
    return key.is(KeyPress::character(CharCode::Esc));
}

} // namespace

KeyPress runPass(EditorState& state) {
    commitDeviceChange(state);
    // What the last key's command came to (a write refused, say) goes first: it stands until
    // the next key, as every notice does.
    if (!state.noticeShown) showUnansweredDriveNotice(state);
    if (!state.keepScreen) drawSectorView(state);
    state.keepScreen = false;
    state.skipReread = false;

    const KeyPress key = state.console.waitKey();
    clearNotice(state);
    unmarkMatch(state);
    return runKey(state, key);
}

int runEditor(EditorState& state, std::string_view title) {
    if (!startUp(state, title)) return 1;
    while (!isEscape(runPass(state))) {
    }
    BufferFile::remove();
    return 0;
}

} // namespace editor
