#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace e2e {

// An Xvfb server of the test's own, on the display number it found free (-displayfd), with a
// 24-bit screen and no TCP listener. Stopped when the object goes, and killed by the kernel if
// the test process dies first.
class XvfbServer {
public:
    // Throws std::runtime_error with the end of the server's log when it does not come up.
    explicit XvfbServer(const std::filesystem::path& logFile);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; } // ":N"

private:
    void stop();

    pid_t pid_ = -1;
    std::string display_;
};

// The Xvfb program found in PATH, or "" when there is none.
std::string findXvfb();

} // namespace e2e
