/*
 * Points the three standard streams away from the terminal, so that processes started afterwards
 * inherit them that way.
 */
#include "host/CommandLog.h"

#include "host/ProgramEnd.h"
#include "host/WorkFiles.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

void sendStandardStreamsToCommandLog() {
    std::fflush(nullptr);
    // Comes before the dup2 calls, which replace the original standard error; the 3 keeps the copy
    // clear of the standard streams.
    if (const int started = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3); started >= 0)
        setEndingMessageOutput(started);
    int log =
        ::open(kCommandLogFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (log < 0) log = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::close(nothing);
    }
    if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::close(log);
    }
}
