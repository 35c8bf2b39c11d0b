#include "editor/Editor.h"

#include "host/ProgramEnd.h"

#include <string>

namespace {

// The window's title: the program's file name without directory and extension.
std::string programTitle(const char* path) {
    std::string name = path ? path : "qdm";
    name.erase(0, name.rfind('/') + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

} // namespace

int main(int, char** argv) {
    const std::string title = programTitle(argv[0]);
    prepareProgramEnd(title);
    Console console;
    EditorState state{console, runShell};
    return runEditor(state, title);
}
