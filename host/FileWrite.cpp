/*
 * Loops until a buffer is written, without syncing it: appendJournal fsyncs the descriptor itself
 * before having the parent directory synced.
 */
#include "host/FileWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace host {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = ENOSPC;
            return false;
        }
        // After 300 of 512 bytes, the next round offers the remaining 212.
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

bool syncDirectoryOf(const std::string& path) {
    std::string directory = std::filesystem::path(path).parent_path().string();
    // A bare name such as "rsk01.jnl" has no parent part, and open fails on "".
    if (directory.empty()) directory = ".";
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace host
