#pragma once

#include "editor/Editor.h"

#include "tests/support/MemoryDisks.h"
#include "tests/support/PatternDisk.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/WorkDirectory.h"

// The whole editor with no window and no disks: scripted keys in, the screen model and the
// recorded device calls out, in a working directory of its own.
struct EditorRun {
    WorkDirectory work;
    console::Console console;
    ScriptedInput input{console};
    MemoryDisks disks;
    editor::EditorState state{console, disks};

    static constexpr int kKeysUsedUp = -1;

    // Start-up and passes until Esc ends the program (its exit status) or the keys run out.
    int run() {
        try {
            return editor::runEditor(state, "qdm");
        } catch (const ScriptEnded&) {
            return kKeysUsedUp;
        }
    }

    // The passes after start-up has already run.
    void runPasses() {
        try {
            for (;;)
                editor::runPass(state);
        } catch (const ScriptEnded&) {
        }
    }

    console::TextScreen screen() const { return console.snapshot(); }
};
