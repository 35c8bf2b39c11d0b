// The whole editor under arbitrary key streams, on the screen model and disks in memory.
// Invariants: no crash or undefined behaviour, the cursor on the screen at every wait, every
// buffer file position the editor uses within 1 to 512, and a write only after a complete
// confirmation in the keys delivered so far, with the left Shift key released again.

#include "editor/Editor.h"
#include "fuzz/Invariant.h"
#include "fuzz/KeyStream.h"
#include "fuzz/PictureCheck.h"

#include "host/BufferFile.h"
#include "host/WorkFiles.h"

#include "tests/support/MemoryDisks.h"
#include "tests/support/PatternDisk.h"
#include "tests/support/WorkDirectory.h"

#include <cstddef>
#include <cstdint>

using console::Console;
using editor::EditorState;
using editor::runEditor;
using host::BufferFile;
using host::deleteFile;
using host::kBackupFileName;
using host::kBufferFileName;
using host::kCompareFileName;
using host::kJournalFileName;
using host::kProbeFileName;
using host::kSizeFileName;

namespace {

long positionsUsed = 0;

void requirePosition(long position) {
    ++positionsUsed;
    if (position < 1 || position > 512)
        fail("the editor used buffer file position " + std::to_string(position));
}

// Geometries that put End on the last sector, before sector 0, beyond the data, and on a
// fraction; wordings in English, in Dutch and without counts. Every run starts from a copy of the
// same disks, made once.
MemoryDisks standInDisks() {
    static const MemoryDisks disks = [] {
        MemoryDisks made;
        made.add("hda", patternDisk(64), "/dev/hda: 1 cylinders, 2 heads, 32 sectors/track");
        made.add("hda1", patternDisk(8), "/dev/hda1: 0 cylinders, 255 heads, 63 sectors/track");
        made.add("hdb", patternDisk(8), "/dev/hdb: 2 cilinders, 1 koppen, 4 sectoren/spoor");
        made.add("sda", patternDisk(16),
                 "/dev/sda: 1000000000000 cylinders, 255 heads, 63 sectors/track");
        made.add("sdb3", patternDisk(4), "/dev/sdb3: geometry unknown");
        made.add("sdc12", patternDisk(2), "/dev/sdc12: 3.5 cylinders, 2 heads, 1 sectors/track");
        return made;
    }();
    return disks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The work files of every run, in one directory of the target's own.
    static const WorkDirectory work;
    for (const char* name : {kBufferFileName, kBackupFileName, kProbeFileName, kSizeFileName,
                             kCompareFileName, kJournalFileName})
        deleteFile(name);

    Console console;
    ScriptedInput input(console, decodeKeyStream(ByteReader(data, size)));
    PictureCheck checkPicture(console);
    input.onWait = [&] { checkPicture(); };
    MemoryDisks disks = standInDisks();
    int writes = 0;
    disks.beforeCall = [&](MemoryDisks&, const MemoryDisks::Call& call) {
        if (call.kind != MemoryDisks::Kind::Write) return;
        const std::string what = MemoryDisks::text(call);
        const ShiftedKeys typed = shiftedKeys(input.delivered());
        if (++writes > completeConfirmations(typed))
            fail("a write without a complete confirmation: " + what);
        if (typed.leftShiftDown) fail("a write before the left Shift key was released: " + what);
    };
    EditorState state(console, disks);

    positionsUsed = 0;
    BufferFile::watch = requirePosition;
    try {
        runEditor(state, "qdm");
    } catch (const ScriptEnded&) {
    }
    checkPicture();
    BufferFile::watch = nullptr;
    // Every run draws a sector from the buffer file: none seen means the watch is not in place.
    require(positionsUsed > 0, "no buffer file position was observed");
    return 0;
}
