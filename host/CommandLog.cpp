/*
 * Moves the process's standard streams onto a log file. A flag shared by both functions tells the
 * switch whether this run has already written the log, so startCommandLog has to come first for
 * its text to be kept.
 */
#include "host/CommandLog.h"

#include "host/FileWrite.h"
#include "host/ProgramEnd.h"
#include "host/WorkFileOpen.h"
#include "host/WorkFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

bool logStarted = false;

} // namespace

std::string startCommandLog(const std::string& text) {
    const WorkFile log(kCommandLogFileName, WorkFileUse::Replace);
    if (!log.usable()) return log.refusal();
    if (!writeAll(log.fd(), text))
        return std::string(kCommandLogFileName) + " kan niet geschreven worden: " +
               (errno == ENOSPC ? std::string("de werkmap is vol") : std::strerror(errno));
    logStarted = true;
    return "";
}

void sendStandardStreamsToCommandLog() {
    // Flushed while the descriptors still lead to the old output; text left in the buffers would
    // come out in the log.
    std::fflush(nullptr);
    // Taken before the dup2 calls below replace descriptor 2; the minimum of 3 keeps the copy
    // clear of all three standard descriptors.
    if (const int started = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3); started >= 0)
        setEndingMessageOutput(started);
    const WorkFile log(kCommandLogFileName,
                       logStarted ? WorkFileUse::Append : WorkFileUse::Replace);
    const int output = log.usable() ? log.fd() : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::close(nothing);
    }
    if (output >= 0) {
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        if (!log.usable()) ::close(output);
    }
}

} // namespace host
