#pragma once

#include <string>

namespace bench {

// Runs `commandLine` through /bin/sh -c, as the editor's system() call does, with its output
// appended to `logFile`; gives how long it took from the spawn to its end, in milliseconds.
double timeShellCommand(const std::string& commandLine, const std::string& logFile);

} // namespace bench
