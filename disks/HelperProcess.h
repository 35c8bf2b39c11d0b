#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace disks {

// A server or FUSE daemon that stands between a disk and its loop device (qemu-nbd, nbdkit,
// nbdfuse, ewfmount), run in the foreground as a child of this process. The kernel sends it
// SIGTERM as soon as the thread that started it ends, however that ends (a kill -9 included),
// so no helper outlives qdm; the object ends it itself when it goes.
class HelperProcess {
public:
    // Starts `argv` (its first word a path) with standard input from /dev/null and its output in
    // the file `logPath`. Throws SystemError when it cannot be started.
    static HelperProcess start(const std::vector<std::string>& argv, const std::string& logPath);

    HelperProcess(HelperProcess&& other) noexcept;
    HelperProcess& operator=(HelperProcess&& other) noexcept;
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    ~HelperProcess();

    pid_t pid() const { return pid_; }
    // Whether it still runs; a helper that ended is reaped.
    bool running();
    // Waits until `ready` says yes, for at most `timeout`; false when the helper ended first or
    // the time ran out.
    template <typename Ready>
    bool waitUntil(Ready ready, std::chrono::milliseconds timeout);
    // What it wrote, for a refusal: its last line that says something.
    std::string lastComplaint() const;

    // SIGTERM, and SIGKILL when it has not ended a few seconds later.
    void stop();

private:
    HelperProcess(pid_t pid, std::string logPath)
        : pid_(pid)
        , logPath_(std::move(logPath)) {}
    static void pause();

    pid_t pid_ = -1;
    std::string logPath_;
};

template <typename Ready>
bool HelperProcess::waitUntil(Ready ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        if (!running()) return ready();
        pause();
    }
    return false;
}

} // namespace disks
