#include "app/Arguments.h"
#include "app/ScreenChoice.h"

#include "editor/Editor.h"
#include "editor/JournalCommands.h"
#include "editor/RangeCommands.h"

#include "disks/DiskCheck.h"
#include "disks/DiskFacts.h"
#include "disks/DiskSet.h"
#include "disks/SetupStep.h"
#include "disks/Source.h"

#include "host/ProgramEnd.h"
#include "host/ShellDisks.h"
#include "host/WorkPlace.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using app::Arguments;
using app::openWindowOrTerminal;
using app::parseArguments;
using app::usageLine;
using app::usageText;
using console::Console;
using editor::EditorState;
using editor::listJournal;
using editor::loadFromCommandLine;
using editor::runEditor;
using editor::saveFromCommandLine;
using editor::undoJournalRecord;
using host::enterWorkPlace;
using host::prepareProgramEnd;
using host::runShell;
using host::workPlaceDirectory;

namespace {

// The window's title: the program's file name without directory and extension.
std::string programTitle(const char* path) {
    std::string name = path ? path : "qdm";
    name.erase(0, name.rfind('/') + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

// The disks' commands run in the program's own work place (see host/WorkPlace.h).
int workPlaceShell(const std::string& commandLine) {
    return runShell(commandLine, workPlaceDirectory());
}

void enterWorkPlaceOrSay(const std::string& title) {
    if (const std::string problem = enterWorkPlace(); !problem.empty())
        std::fprintf(stderr, "%s: %s\n", title.c_str(), problem.c_str());
}

int runEditorHere(const std::string& title) {
    prepareProgramEnd(title);
    enterWorkPlaceOrSay(title);
    Console console(openWindowOrTerminal);
    host::ShellDisks disks{workPlaceShell};
    EditorState state{console, disks};
    state.asRoot = ::geteuid() == 0;
    return runEditor(state, title);
}

// On the terminal only Dutch lines: the tools' own reports (dd's record counts, say) stay off
// it, and the outcome line says what became of the write.
int quietShell(const std::string& commandLine) {
    return runShell("{ " + commandLine + "; } 2>/dev/null", workPlaceDirectory());
}

int refuse(const std::string& title, const std::string& why, int status) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), why.c_str());
    return status;
}

// The disks given, attached as a start attaches them, in a /dev of its own where they are the
// drives, and then `then`. The loop devices and helpers go when the program ends: here after
// `then`, or by their autoclear and the kernel's signal to the helpers when the program is ended
// from outside. `quiet`: no line per disk.
int onDisks(const std::string& title, const std::vector<std::string>& paths, bool readOnly,
            bool quiet, const std::function<int()>& then) {
    if (::geteuid() != 0)
        return refuse(title, "disks openen kan alleen als root (probeer: sudo " + title + " ...)",
                      2);
    if (const auto problem = disks::problemWithDisks(paths)) return refuse(title, *problem, 2);
    std::vector<disks::OpenedDisk> opened;
    try {
        opened = disks::attachDisks(paths, readOnly);
        const auto say = [&](const std::string& line) {
            if (!line.empty()) std::fprintf(stderr, "%s: %s\n", title.c_str(), line.c_str());
        };
        if (!quiet) {
            for (const disks::OpenedDisk& disk : opened)
                for (const std::string& line : disks::startLines(disk))
                    say(line);
            say(disks::tableWarningsNotice(opened));
        }
        disks::enterPrivateDev(disks::driveMapOf(opened));
    } catch (const disks::Refusal& refusal) {
        return refuse(title, refusal.what(), 2);
    } catch (const std::exception& error) {
        return refuse(title, error.what(), 1);
    }
    return then();
}

int undoRecord(const std::string& title, const Arguments& arguments) {
    enterWorkPlaceOrSay(title);
    host::ShellDisks disks{quietShell};
    return undoJournalRecord(title, arguments.undoRecord, disks, stdin, stdout,
                             !arguments.disks.empty());
}

// --save and --load on a block device as it is; on an image, attached as a start attaches it,
// as the drive hda of a /dev of its own.
int copyRun(const std::string& title, const Arguments& arguments) {
    std::vector<std::string> words = arguments.range;
    std::string& disk = words.back();
    const auto run = [&] {
        enterWorkPlaceOrSay(title);
        host::ShellDisks disks{quietShell};
        if (arguments.action == Arguments::Action::Save)
            return saveFromCommandLine(title, words, disks, stdout);
        return loadFromCommandLine(title, words, arguments.yes, disks, stdin, stdout);
    };
    struct stat status {};
    const std::string node = disk.starts_with("/dev/") ? disk : "/dev/" + disk;
    if (disk.find('/') == std::string::npos || disk.starts_with("/dev/"))
        if (::stat(node.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) return run();
    const std::string image = disk;
    disk = std::string(disks::kDriveNames.front());
    return onDisks(title, {image}, false, true, run);
}

int listMachineDisks(const std::string& title) {
    try {
        std::fputs(disks::machineList(title).c_str(), stdout);
    } catch (const std::exception& error) {
        return refuse(title, std::string("lsblk geeft geen lijst: ") + error.what(), 1);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string title = programTitle(argv[0]);
    const Arguments arguments = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (arguments.action) {
    case Arguments::Action::Help: std::fputs(usageText(title).c_str(), stdout); return 0;
    case Arguments::Action::Version: std::printf("%s %s\n", title.c_str(), QDM_VERSION); return 0;
    case Arguments::Action::Error:
        std::fprintf(stderr, "%s: %s\n%s\n", title.c_str(), arguments.error.c_str(),
                     usageLine(title).c_str());
        return 2;
    case Arguments::Action::Edit:
        if (arguments.disks.empty()) return runEditorHere(title);
        return onDisks(title, arguments.disks, arguments.readOnly, false,
                       [&] { return runEditorHere(title); });
    case Arguments::Action::List: return listMachineDisks(title);
    case Arguments::Action::Journal:
        if (arguments.disks.empty()) return listJournal(title, stdout);
        // Listing writes nothing: the disks are read-only for it.
        return onDisks(title, arguments.disks, true, true,
                       [&] { return listJournal(title, stdout, true); });
    case Arguments::Action::Undo:
        if (arguments.disks.empty()) return undoRecord(title, arguments);
        return onDisks(title, arguments.disks, false, false,
                       [&] { return undoRecord(title, arguments); });
    case Arguments::Action::Save:
    case Arguments::Action::Load: return copyRun(title, arguments);
    }
    return 2; // the switch gives every action its own return
}
