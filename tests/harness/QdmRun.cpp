#include "tests/harness/QdmRun.h"

#include "disks/DriveMap.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/syscall.h>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = QDM_PROGRAM;
constexpr const char* kWindowName = "qdm";

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A figure from the status file of the process's main thread; 0 when it cannot be read.
std::uint64_t threadFigure(pid_t pid, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name)) return std::stoull(line.substr(name.size()));
    return 0;
}

// The system call a thread of the process sleeps in, or -1 while it runs.
long sleepingIn(pid_t pid, const std::string& thread) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + thread + "/syscall");
    long number = -1;
    // For a running thread the file holds the word "running", which does not parse as a number and
    // so gives -1.
    if (!(in >> number)) return -1;
    return number;
}

// The main thread sleeps in a wait for input: a command runs as a child it waits for in wait4,
// only the console's waits sleep on a futex. Every other thread sleeps too, so the window's
// thread has no event left to hand on: one arriving would have woken it.
bool waitsForInput(pid_t pid) {
    // The main thread has to be in a futex wait; for the others, sleeping in any system call is
    // enough.
    if (sleepingIn(pid, std::to_string(pid)) != SYS_futex) return false;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        if (sleepingIn(pid, task.path().filename().string()) < 0) return false;
    // A task list that could not be opened, as when the process has gone, counts as not waiting.
    return !error;
}

} // namespace

QdmRun::QdmRun(const std::filesystem::path& logDir, const std::filesystem::path& workDir,
               const std::vector<QdmDrive>& drives, const QdmOptions& options)
    : logDir_(logDir)
    , workDir_(workDir)
    , options_(options) {
    for (const QdmDrive& drive : drives) {
        // Devices are kept in the order of `drives`, which is what the indexes of loop() and
        // detachDrive() refer to.
        loops_.push_back(disks::LoopDevice::attach(drive.image, drive.loop));
        map_.add(drive.name, loops_.back());
    }
    server_ = std::make_unique<XvfbServer>(logDir_ / "xvfb.log");
    session_ = std::make_unique<XSession>(server_->display());
    startProgram();
}

void QdmRun::startProgram() {
    sandbox::SandboxOptions options;
    // A launcher {"a", "b"} and arguments {"c"} give the command line a, b, program, c; without a
    // launcher the program comes first.
    options.argv = options_.launcher;
    options.argv.push_back(kProgram);
    options.argv.insert(options.argv.end(), options_.arguments.begin(), options_.arguments.end());
    options.machineDev = !options_.arguments.empty();
    options.workingDirectory = workDir_;
    // Only what the program and its shell commands need, and the C locale, so that sfdisk
    // reports in the wording the probe expects whatever the test's own environment is; or the
    // caller's locale, where that is what is measured.
    const std::string path =
        options_.path.empty() ? "/usr/sbin:/usr/bin:/sbin:/bin" : options_.path;
    options.environment = {"PATH=" + path, "DISPLAY=" + server_->display(),
                           "HOME=" + workDir_.string()};
    if (!options_.callersLocale) options.environment.push_back("LC_ALL=C");
    // The flag is part of the loop condition, so without it the environment is not looked at. The
    // "LC_" prefix takes in LC_ALL as well.
    for (char** variable = environ; options_.callersLocale && *variable; ++variable) {
        const std::string_view text = *variable;
        if (text.starts_with("LANG=") || text.starts_with("LC_") || text.starts_with("LANGUAGE="))
            options.environment.emplace_back(text);
    }
    options.drives = map_;
    options.inputFile = "/dev/null";
    options.outputFile = logDir_ / "qdm.log";
    program_ = sandbox::SandboxProcess::start(options);
    waitForWindow();
}

sandbox::ExitStatus QdmRun::runCommandLine(const std::vector<std::string>& arguments,
                                           const std::string& input, std::string& printed) const {
    const std::filesystem::path in = logDir_ / "command-line.in";
    const std::filesystem::path out = logDir_ / "command-line.out";
    std::ofstream(in, std::ios::binary) << input;
    std::filesystem::remove(out);
    sandbox::SandboxOptions options;
    options.argv = options_.launcher;
    options.argv.push_back(kProgram);
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDirectory = workDir_;
    options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    options.drives = map_;
    // Disks named on the command line are attached by the program itself, as at a start.
    options.machineDev = !options_.arguments.empty();
    options.inputFile = in;
    options.outputFile = out;
    sandbox::SandboxProcess program = sandbox::SandboxProcess::start(options);
    const sandbox::ExitStatus status = program.wait();
    printed = fileText(out);
    return status;
}

void QdmRun::restart() {
    // Replacing program_ is allowed only after its process has ended. The server, session and loop
    // devices stay, so display() is the same afterwards.
    if (program_->running()) throw std::logic_error("qdm still runs");
    window_ = 0;
    startProgram();
}

void QdmRun::signal(int signalNumber) const {
    ::kill(program_->pid(), signalNumber);
}

void QdmRun::signalGroup(int signalNumber) {
    program_->signal(signalNumber);
}

void QdmRun::killDisplay() {
    // The session goes before the server it is connected to. Afterwards capture() gives none, but
    // x(), display(), waitForScreen() and restart() still need what was dropped here and must not
    // be called.
    session_.reset();
    server_.reset();
}

void QdmRun::detachDrive(std::size_t index) {
    loops_.at(index).detach();
}

// The program's root, seen through /proc, is in its own mount namespace: its /dev is the
// private one.
void QdmRun::removeNode(const std::string& name) const {
    const std::filesystem::path node =
        "/proc/" + std::to_string(program_->pid()) + "/root/dev/" + name;
    // remove() gives false for a name that was not there, so a mistyped node fails the test
    // instead of passing unnoticed.
    if (!std::filesystem::remove(node)) throw std::runtime_error("no node " + node.string());
}

// Members go in reverse order of declaration: the program first, then the session and the server,
// and the loop devices once nothing started here uses them.
QdmRun::~QdmRun() = default;

void QdmRun::waitForWindow() {
    const auto deadline = Clock::now() + kWindowTimeout;
    // The search gives 0 until a viewable window of that name exists, and window_ keeps the first
    // one found.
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

testing::AssertionResult waitForScreenOf(XSession& session, WindowId window,
                                         sandbox::SandboxProcess& program, const std::string& who,
                                         const ScreenCheck& check,
                                         std::chrono::milliseconds timeout,
                                         const std::function<std::string()>& output) {
    const auto deadline = Clock::now() + timeout;
    std::string complaint = "the window could not be read";
    std::string screen;
    for (;;) {
        // A capture that fails leaves the complaint and screen of the last readable one, so the
        // final message shows the latest state that was seen.
        if (const std::optional<ScreenImage> image = session.capture(window)) {
            testing::AssertionResult verdict = check(*image);
            if (verdict) return verdict;
            complaint = verdict.message();
            screen = image->printable();
        }
        // Tested after the check, so even a timeout of 0 reads the window once.
        if (Clock::now() > deadline) break;
        if (const auto status = program.wait(kPollInterval)) {
            complaint = who + " ended (" + status->text() + "); last seen: " + complaint;
            break;
        }
    }
    return testing::AssertionFailure() << complaint << "\nThe window showed:\n"
                                       << screen << who << "'s output:\n"
                                       << output();
}

testing::AssertionResult QdmRun::waitForScreen(const ScreenCheck& check,
                                               std::chrono::milliseconds timeout) {
    return waitForScreenOf(*session_, window_, *program_, "qdm", check, timeout,
                           [this] { return output(); });
}

std::uint64_t QdmRun::sleeps() const {
    return threadFigure(program_->pid(), "voluntary_ctxt_switches:");
}

bool QdmRun::waitUntilWaitingForInput(std::uint64_t sleeps, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Both parts are needed. If the count was 10 when read, a thread still in that sleep shows 10
    // and does not pass; only after waking and sleeping again does it show 11. The second part
    // then rules out a sleep spent waiting for a command.
    while (!(this->sleeps() > sleeps && waitsForInput(program_->pid()))) {
        // Polls ten times as often as the other loops here. The program's end counts as failure,
        // like the timeout.
        if (Clock::now() > deadline || program_->wait(kPollInterval / 10)) return false;
    }
    return true;
}

std::optional<sandbox::ExitStatus> QdmRun::waitForExit(std::chrono::milliseconds timeout) {
    return program_->wait(timeout);
}

void QdmRun::syncDrives() const {
    for (const disks::LoopDevice& loop : loops_)
        loop.sync();
}

std::string QdmRun::output() const {
    return fileText(logDir_ / "qdm.log");
}

} // namespace e2e
