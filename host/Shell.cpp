#include "host/Shell.h"

#include "host/Process.h"
#include "host/ProgramEnd.h"
#include "host/WorkFiles.h"
#include "host/WorkPlace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace host {

namespace {

// The program's environment with LC_ALL=C in place of any LC_ALL before: the commands' messages
// and number formats do not depend on the user's language, and the tools skip loading the
// locale's files on every key (half a millisecond under a UTF-8 locale, a sixth of a dd).
std::vector<std::string> commandEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "LC_ALL=", 7) != 0) variables.emplace_back(*variable);
    variables.emplace_back("LC_ALL=C");
    return variables;
}

} // namespace

// What std::system does, /bin/sh -c and a wait, but without ignoring SIGINT and SIGQUIT in the
// program meanwhile: a Ctrl+C or kill -INT during a command would be lost then. The signals
// that end the program are held back instead, so they end it once the command is over; the
// command itself runs with the program's mask as it was and gets such signals as they come.
int runShell(const std::string& commandLine, int directory) {
    const sigset_t ending = endingSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    host::ChildLaunch shell;
    shell.program = "/bin/sh";
    shell.argv = {"sh", "-c", commandLine};
    shell.environment = commandEnvironment();
    shell.mask = before;
    shell.directory = directory;
    // Of the real-time signals the program handles only its hand-over signal, among the ending.
    shell.handledRealtime = ending;
    const host::Child child = host::startChild(shell);
    const int outcome = child.started() ? host::waitChild(child.pid).shellStatus() : -1;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return outcome;
}

void deleteFile(const std::string& name) {
    std::remove(workFilePath(name).c_str());
    // The copy the user sees goes with it.
    if (name == kBufferFileName) publishWorkFile(name);
}

std::string shellWord(std::string_view text) {
    const auto literal = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == '=' || c == ',';
    };
    bool plain = !text.empty();
    for (const char c : text)
        plain = plain && literal(c);
    if (plain) return std::string(text);

    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace host
