#pragma once

#include "tests/support/TempDir.h"

#include "editor/EditorState.h"
#include "host/ShellDisks.h"

#include <cstdint>
#include <filesystem>

namespace e2e {

// The editor's screen model with no window and no disk: the frame, then drawSectorView as a
// page-down to a sector does it, over pattern sectors that a stand-in for dd writes into the
// buffer file. It works in a directory of its own, which is the current one while it lives.
class SectorViewModel {
public:
    SectorViewModel();
    ~SectorViewModel();
    SectorViewModel(const SectorViewModel&) = delete;
    SectorViewModel& operator=(const SectorViewModel&) = delete;

    // Draws the view of `sector`; gives how long the stand-in for dd took, in milliseconds.
    double show(std::uint64_t sector);

    console::Console& console() { return console_; }

private:
    TempDir dir_;
    std::filesystem::path previousDirectory_;
    console::Console console_;
    host::ShellDisks disks_;
    editor::EditorState state_;
    std::uint64_t sector_ = 0;
    double commandMs_ = 0;
};

} // namespace e2e
