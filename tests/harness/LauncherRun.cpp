/*
 * Starts the launcher against a fresh X server and returns from construction only once the
 * editor's window is viewable and focused. The server comes first because its display name goes
 * into the launcher's environment. Launcher and children share one log file, which is read back
 * whole whenever a failure has to be explained. Screen checks go through the same polling function
 * as the runs without a launcher.
 */
#include "tests/harness/LauncherRun.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

std::string launcherProgram() {
    return QDM_LAUNCHER;
}

LauncherRun::LauncherRun(const std::filesystem::path& logDir, const LauncherSetup& setup)
    : log_(logDir / "launcher.log") {
    server_ = std::make_unique<XvfbServer>(logDir / "xvfb.log");
    session_ = std::make_unique<XSession>(server_->display());

    sandbox::SandboxOptions options;
    options.argv = {launcherProgram()};
    options.argv.insert(options.argv.end(), setup.arguments.begin(), setup.arguments.end());
    options.workingDirectory =
        setup.workingDirectory.empty() ? logDir.string() : setup.workingDirectory.string();
    options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "DISPLAY=" + server_->display(),
                           "HOME=" + logDir.string()};
    // Either the given drives make up the launcher's /dev, or it sees the machine's own; the two
    // are not combined here.
    if (setup.machine) {
        options.drives = *setup.machine;
    } else {
        options.machineDev = true;
    }
    options.inputFile = "/dev/null";
    options.outputFile = log_.string();
    launcher_ = sandbox::SandboxProcess::start(options);

    const auto deadline = Clock::now() + kWindowTimeout;
    while (!(window_ = session_->findViewableWindow(setup.windowName))) {
        // The wait is also the pause between two looks at the display, and it notices at once when
        // the launcher ends, so a failed start does not use up the whole window timeout.
        if (const auto status = launcher_->wait(kPollInterval))
            throw std::runtime_error("the launcher ended (" + status->text() +
                                     ") before a window showed; its output:\n" + output());
        if (Clock::now() > deadline)
            throw std::runtime_error("no window named \"" + setup.windowName +
                                     "\" appeared; the launcher's output:\n" + output());
    }
    session_->focus(window_);
}

LauncherRun::~LauncherRun() {
    // Runs only for a fully constructed object. If the constructor throws, the members already
    // made are destroyed in reverse order instead, without this SIGTERM.
    if (launcher_ && launcher_->running()) {
        launcher_->signal(SIGTERM);
        launcher_->wait(kExitTimeout);
    }
    launcher_.reset();
}

testing::AssertionResult LauncherRun::waitForScreen(const ScreenCheck& check,
                                                    std::chrono::milliseconds timeout) {
    return waitForScreenOf(*session_, window_, *launcher_, "the launcher", check, timeout,
                           [this] { return output(); });
}

std::optional<sandbox::ExitStatus> LauncherRun::waitForExit(std::chrono::milliseconds timeout) {
    return launcher_->wait(timeout);
}

std::string LauncherRun::output() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace e2e
