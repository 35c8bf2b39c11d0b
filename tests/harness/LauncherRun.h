#pragma once

#include "tests/harness/QdmRun.h"
#include "tests/harness/ScreenImage.h"
#include "tests/harness/Timeouts.h"
#include "tests/harness/XSession.h"
#include "tests/harness/XvfbServer.h"

#include "disks/DriveMap.h"
#include "sandbox/SandboxProcess.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct LauncherSetup {
    std::vector<std::string> arguments = {}; // after the program's name
    std::string windowName = "qdm-sandbox";
    // Set: the launcher runs in a private /dev of its own holding these drives, as on a machine
    // that has them and nothing else (it cannot make a sandbox there). Unset: on this machine.
    std::optional<disks::DriveMap> machine = {};
    std::filesystem::path workingDirectory = {}; // "" for the log directory
};

// The qdm-sandbox-run launcher, started as a user starts it, with the display of an Xvfb of its
// own, and the window of the editor it starts found and given the keyboard.
class LauncherRun {
public:
    // Its output and the server's go to files in `logDir`. Throws std::runtime_error (or
    // disks::SystemError) when any of it does not come up.
    LauncherRun(const std::filesystem::path& logDir, const LauncherSetup& setup);
    // Ends the launcher with SIGTERM, as a user's kill would, and kills it when that fails.
    ~LauncherRun();
    LauncherRun(const LauncherRun&) = delete;
    LauncherRun& operator=(const LauncherRun&) = delete;

    XSession& x() { return *session_; }
    WindowId window() const { return window_; }
    pid_t pid() const { return launcher_->pid(); }

    // Reads the window back until `check` accepts it; on failure the last complaint, with the
    // screen as it was. Gives up early when the launcher ends.
    testing::AssertionResult waitForScreen(const ScreenCheck& check,
                                           std::chrono::milliseconds timeout = kSettleTimeout);
    std::optional<ScreenImage> capture() { return session_->capture(window_); }

    std::optional<sandbox::ExitStatus>
    waitForExit(std::chrono::milliseconds timeout = kExitTimeout);
    // Sends `signalNumber` to the launcher, not to the editor it started.
    void signal(int signalNumber) { launcher_->signal(signalNumber); }
    // What the launcher, the editor and its commands wrote to standard output and error so far.
    std::string output() const;

private:
    std::filesystem::path log_;
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XSession> session_;
    std::optional<sandbox::SandboxProcess> launcher_;
    WindowId window_ = 0;
};

// The launcher program of this build.
std::string launcherProgram();

} // namespace e2e
