#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace host {

// Runs one command line through /bin/sh -c and waits for it, in the program's environment with
// LC_ALL=C in it (the command line itself unchanged). Its output goes where the program's goes.
// Gives the shell's exit status, 128 + N for a command ended by signal N, or -1 when no shell could
// be started; the reads and probes look only at what the command left in the work files, the writes
// look at the status too.
// With `directory` (a descriptor) the command runs there instead of in the current directory.
int runShell(const std::string& commandLine, int directory = -1);

// Whatever runs the editor's command lines: runShell, or a recorder in tests.
using CommandRunner = std::function<int(const std::string& commandLine)>;

// Removes a file, ignoring every failure.
void deleteFile(const std::string& name);

// `text` as one shell word: unchanged when it holds only characters the shell takes literally,
// else in single quotes, so that no text typed by the user can change what a command does.
std::string shellWord(std::string_view text);

} // namespace host
