// The whole editor under arbitrary key streams, on the screen model and the stand-in disks.
// Invariants: no crash or undefined behaviour, the cursor on the screen at every wait, every
// buffer file position the editor uses within 1 to 512, only the five known command lines, and
// a write only after a complete confirmation in the keys delivered so far, with the left Shift
// key released again.

#include "editor/Editor.h"
#include "fuzz/Invariant.h"
#include "fuzz/KeyStream.h"
#include "fuzz/StandInDisks.h"
#include "fuzz/StreamInput.h"

#include "host/BufferFile.h"
#include "host/WorkFiles.h"

#include "tests/support/WorkDirectory.h"

#include <cstddef>
#include <cstdint>

namespace {

long positionsUsed = 0;

void requirePosition(long position) {
    ++positionsUsed;
    if (position < 1 || position > 512)
        fail("the editor used buffer file position " + std::to_string(position));
}

} // namespace

// The link step of this target redirects the editor's calls of the two BufferFile members here
// (ld --wrap), so that every position is seen without the editor carrying a hook for it.
extern "C" int __real__ZNK10BufferFile8readByteEl(const BufferFile* file, long position);
extern "C" void __real__ZN10BufferFile9writeByteEli(BufferFile* file, long position, int value);

extern "C" int __wrap__ZNK10BufferFile8readByteEl(const BufferFile* file, long position) {
    requirePosition(position);
    return __real__ZNK10BufferFile8readByteEl(file, position);
}

extern "C" void __wrap__ZN10BufferFile9writeByteEli(BufferFile* file, long position, int value) {
    requirePosition(position);
    __real__ZN10BufferFile9writeByteEli(file, position, value);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The work files of every run, in one directory of the target's own.
    static const WorkDirectory work;
    for (const char* name :
         {kBufferFileName, kBackupFileName, kProbeFileName, kCompareFileName, kJournalFileName})
        deleteFile(name);

    Console console;
    StreamInput input(console, decodeKeyStream(ByteReader(data, size)));
    StandInDisks disks;
    int writes = 0;
    EditorState state(console, [&](const std::string& line) {
        const StandInDisks::Command command = disks.run(line);
        if (command == StandInDisks::Command::Unknown) fail("a command of no known form: " + line);
        if (command != StandInDisks::Command::Write) return 0;
        const ShiftedKeys typed = shiftedKeys(input.delivered());
        if (++writes > completeConfirmations(typed))
            fail("a write without a complete confirmation: " + line);
        if (typed.leftShiftDown) fail("a write before the left Shift key was released: " + line);
        return 0;
    });

    positionsUsed = 0;
    try {
        runEditor(state, "qdm");
    } catch (const StreamEnded&) {
    }
    input.checkPicture();
    // Every run draws a sector from the buffer file: none seen means the wrap is not in place.
    require(positionsUsed > 0, "no buffer file position was observed");
    return 0;
}
