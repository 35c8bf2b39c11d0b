#include "editor/Arguments.h"
#include "editor/Editor.h"
#include "editor/JournalCommands.h"
#include "editor/ScreenChoice.h"

#include "host/ProgramEnd.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The window's title: the program's file name without directory and extension.
std::string programTitle(const char* path) {
    std::string name = path ? path : "qdm";
    name.erase(0, name.rfind('/') + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

int runEditorHere(const std::string& title) {
    prepareProgramEnd(title);
    Console console(openWindowOrTerminal);
    EditorState state{console, runShell};
    state.asRoot = ::geteuid() == 0;
    return runEditor(state, title);
}

// On the terminal only Dutch lines: the tools' own reports (dd's record counts, say) stay off
// it, and the outcome line says what became of the write.
int quietShell(const std::string& commandLine) {
    return runShell("{ " + commandLine + "; } 2>/dev/null");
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
        break;
    case Arguments::Action::Journal: return listJournal(stdout);
    case Arguments::Action::Undo:
        return undoJournalRecord(title, arguments.undoRecord, quietShell, stdin, stdout);
    case Arguments::Action::List: break;
    }
    std::fprintf(stderr, "%s: dit kan deze versie nog niet\n", title.c_str());
    return 2;
}
