/*
 * Runs the program in a sandbox on loop devices and its own X display, and lets a test watch its
 * window and its end. The constructor attaches the drives, brings up the display and a session on
 * it, then starts the program and returns once the window is found and has the focus. Waiting is
 * done by polling: the wait for the program's exit doubles as the pause between two looks, so an
 * early end is reported with the program's output. That output goes to qdm.log in the log
 * directory.
 */
#include "tests/e2e/QdmRun.h"

#include "sandbox/DriveMap.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = QDM_PROGRAM;
constexpr const char* kWindowName = "qdm";

// A file that cannot be opened gives an empty string, so a failure message can still be put
// together.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

QdmRun::QdmRun(const std::filesystem::path& logDir, const std::filesystem::path& workDir,
               const std::vector<QdmDrive>& drives, const QdmOptions& options)
    : logDir_(logDir)
    , workDir_(workDir)
    , options_(options) {
    // The map must be complete before startProgram() hands it to the sandbox.
    for (const QdmDrive& drive : drives) {
        loops_.push_back(sandbox::LoopDevice::attach(drive.image, drive.loop));
        map_.add(drive.name, loops_.back());
    }
    // The order counts: the session needs the server's display name, and the program needs both,
    // one to draw on and one to have its window found.
    server_ = std::make_unique<XvfbServer>(logDir_ / "xvfb.log");
    session_ = std::make_unique<XSession>(server_->display());
    startProgram();
}

void QdmRun::startProgram() {
    sandbox::SandboxOptions options;
    options.argv = {kProgram};
    options.workingDirectory = workDir_;
    // Only what the program and its shell commands need, and the C locale, so that sfdisk
    // reports in the wording the probe expects whatever the test's own environment is.
    const std::string path =
        options_.path.empty() ? "/usr/sbin:/usr/bin:/sbin:/bin" : options_.path;
    options.environment = {"PATH=" + path, "DISPLAY=" + server_->display(),
                           "HOME=" + workDir_.string(), "LC_ALL=C"};
    options.drives = map_;
    options.inputFile = "/dev/null";
    options.outputFile = logDir_ / "qdm.log";
    program_ = sandbox::SandboxProcess::start(options);
    waitForWindow();
}

void QdmRun::signal(int signalNumber) const {
    ::kill(program_->pid(), signalNumber);
}

void QdmRun::killDisplay() {
    // The session is a client of the server, so it goes first.
    session_.reset();
    server_.reset();
}

QdmRun::~QdmRun() = default;

void QdmRun::waitForWindow() {
    const auto deadline = Clock::now() + kWindowTimeout;
    // The assignment is meant: window_ keeps what was found, and a zero result means another
    // round.
    while (!(window_ = session_->findViewableWindow(kWindowName))) {
        if (const auto status = program_->wait(kPollInterval))
            throw std::runtime_error("qdm ended (" + status->text() +
                                     ") before its window showed; its output:\n" + output());
        if (Clock::now() > deadline)
            throw std::runtime_error("no window named \"qdm\" appeared; qdm's output:\n" +
                                     output());
    }
    session_->focus(window_);
}

testing::AssertionResult QdmRun::waitForScreen(const ScreenCheck& check,
                                               std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string complaint = "the window could not be read";
    std::string screen;
    for (;;) {
        // When no image can be taken, the complaint and screen of the last readable look stay for
        // the report.
        if (const std::optional<ScreenImage> image = capture()) {
            testing::AssertionResult verdict = check(*image);
            if (verdict) return verdict;
            complaint = verdict.message();
            screen = image->printable();
        }
        // Tested after the look, so even a zero timeout gives the check one chance.
        if (Clock::now() > deadline) break;
        if (const auto status = program_->wait(kPollInterval)) {
            complaint = "qdm ended (" + status->text() + "); last seen: " + complaint;
            break;
        }
    }
    return testing::AssertionFailure() << complaint << "\nThe window showed:\n"
                                       << screen << "qdm's output:\n"
                                       << output();
}

std::optional<sandbox::ExitStatus> QdmRun::waitForExit(std::chrono::milliseconds timeout) {
    return program_->wait(timeout);
}

void QdmRun::syncDrives() const {
    for (const sandbox::LoopDevice& loop : loops_)
        loop.sync();
}

std::string QdmRun::output() const {
    return fileText(logDir_ / "qdm.log");
}

} // namespace e2e
