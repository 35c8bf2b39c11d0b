#pragma once

#include "disks/DriveNames.h"

#include <string>
#include <string_view>
#include <vector>

namespace app {

// What the command line asks for. Everything the program prints on a terminal is Dutch, as its
// screen is.
struct Arguments {
    enum class Action {
        Edit,    // the editor: on the drives the machine has, or on `disks`
        Help,    // --help: the usage on standard output
        Version, // --version
        List,    // --list: the machine's disks and partitions
        Journal, // --journal [DISK...]: the records of the write journal, of `disks` if named
        Undo,    // --undo N [DISK...]: bring back the sector that journal record N overwrote
        Save,    // --save START COUNT FILE DISK: a run of sectors into a file
        Load,    // --load FILE START DISK: a file onto sectors, asked first unless --yes
        Error,   // anything else: `error` says what, with status 2
    };
    Action action = Action::Edit;
    bool readOnly = false;          // --read-only: every disk reached through a read-only device
    std::vector<std::string> disks; // the DISK arguments, in order; empty for the machine's own
    std::string undoRecord;         // the N of --undo, as typed
    std::vector<std::string> range; // the words after --save or --load, as typed
    bool yes = false;               // --yes: --load without asking
    std::string error;              // for Action::Error: one line, without the program's name
};

inline constexpr std::size_t kMostDisks = disks::kDriveNames.size();

// `words` are the arguments after the program's name.
Arguments parseArguments(const std::vector<std::string>& words);

// The usage text of --help; its first line is the one an error prints.
std::string usageText(std::string_view program);
std::string usageLine(std::string_view program);

} // namespace app
