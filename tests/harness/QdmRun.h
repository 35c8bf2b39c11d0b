#pragma once

#include "tests/harness/ScreenChecks.h"
#include "tests/harness/ScreenImage.h"
#include "tests/harness/Timeouts.h"
#include "tests/harness/XSession.h"
#include "tests/harness/XvfbServer.h"

#include "disks/LoopDevice.h"
#include "sandbox/SandboxProcess.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// One block device of the private /dev: /dev/<name> over a loop device of `image`.
struct QdmDrive {
    std::string name;
    std::filesystem::path image;
    disks::LoopOptions loop = {};
};

// How the program is started, beyond its drives.
struct QdmOptions {
    // Runs in the program's place with the program's path as its last argument, to change the
    // sandbox further before it execs the program (a shell that mounts something, say).
    std::vector<std::string> launcher = {};
    // The PATH the program and its shell commands get; "" for the system's usual directories.
    std::string path = {};
    // Whether the program gets the caller's own locale (its LANG, LC_* and LANGUAGE) instead of
    // the C locale, as a user's session would give it.
    bool callersLocale = false;
    // The command line after the program's name: the disks it opens itself, in a /dev of its
    // own. With arguments it runs among the machine's devices, as a user starts it, and gets
    // no drives of the test's.
    std::vector<std::string> arguments = {};
};

// Reads `window` back until `check` accepts it; on failure the last complaint, with the screen
// as it was and what `output` gives. Gives up early when `program` (called `who` in the
// complaint) ends.
testing::AssertionResult waitForScreenOf(XSession& session, WindowId window,
                                         sandbox::SandboxProcess& program, const std::string& who,
                                         const ScreenCheck& check,
                                         std::chrono::milliseconds timeout,
                                         const std::function<std::string()>& output);

// The real qdm program on an Xvfb of its own, sandboxed over loop devices of the given images,
// with its window found and given the keyboard. Everything it started goes when it goes: the
// program, the server, the loop devices.
class QdmRun {
public:
    // Runs qdm in `workDir`; its output and the server's go to files in `logDir`. Throws
    // std::runtime_error (or disks::SystemError) when any of it does not come up.
    QdmRun(const std::filesystem::path& logDir, const std::filesystem::path& workDir,
           const std::vector<QdmDrive>& drives, const QdmOptions& options = {});
    ~QdmRun();
    QdmRun(const QdmRun&) = delete;
    QdmRun& operator=(const QdmRun&) = delete;

    XSession& x() { return *session_; }
    WindowId window() const { return window_; }
    const std::string& display() const { return server_->display(); }
    // The program's process, as seen from outside the sandbox.
    pid_t pid() const { return program_->pid(); }
    // The loop device behind the drive given `index`-th.
    const disks::LoopDevice& loop(std::size_t index) const { return loops_.at(index); }

    // Reads the window back until `check` accepts it; on failure the last complaint, with the
    // screen as it was. Gives up early when the program ends.
    testing::AssertionResult waitForScreen(const ScreenCheck& check,
                                           std::chrono::milliseconds timeout = kSettleTimeout);
    // The window as it is now; none when it cannot be read.
    std::optional<ScreenImage> capture() {
        if (!session_) return std::nullopt;
        return session_->capture(window_);
    }

    // Brings what the program wrote to its drives into their image files.
    void syncDrives() const;

    std::optional<sandbox::ExitStatus>
    waitForExit(std::chrono::milliseconds timeout = kExitTimeout);
    bool running() { return program_->running(); }
    // Starts the program again on the same display and drives, once the last run has ended.
    void restart();
    // Sends `signalNumber` to the program alone, as `kill` does, or to its process group, the
    // commands it runs included, as a terminal does for Ctrl+C.
    void signal(int signalNumber) const;
    void signalGroup(int signalNumber);
    // Ends the X server under the running program; the window can no longer be read or typed
    // into afterwards.
    void killDisplay();
    // Takes a drive from under the running program: the loop device behind the drive given
    // `index`-th is detached, leaving its node on a device with nothing behind it; or the node
    // `name` goes from the program's /dev.
    void detachDrive(std::size_t index);
    void removeNode(const std::string& name) const;

    // How often the program's main thread has gone to sleep so far.
    std::uint64_t sleeps() const;
    // Whether the main thread comes to sleep in a wait for input (not in a command) after it
    // has slept `sleeps` times, with the window's thread asleep too: then the keys sent before
    // that count was read have been taken, but for one the server may still be handing on.
    bool waitUntilWaitingForInput(std::uint64_t sleeps,
                                  std::chrono::milliseconds timeout = kSettleTimeout);
    // Runs the program once more, with these arguments, on the same drives, in the same
    // working directory and through the same launcher, whether the windowed one still runs or not,
    // with `input` as its standard input; gives how it ended and puts what it printed into
    // `printed`.
    sandbox::ExitStatus runCommandLine(const std::vector<std::string>& arguments,
                                       const std::string& input, std::string& printed) const;

    // What the program and its commands wrote to standard output and error so far.
    std::string output() const;

private:
    void startProgram();
    void waitForWindow();

    std::filesystem::path logDir_;
    std::filesystem::path workDir_;
    QdmOptions options_;
    disks::DriveMap map_;
    std::vector<disks::LoopDevice> loops_;
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XSession> session_;
    std::optional<sandbox::SandboxProcess> program_;
    WindowId window_ = 0;
};

} // namespace e2e
