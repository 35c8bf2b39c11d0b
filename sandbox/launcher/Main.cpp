// qdm-sandbox-run: the editor over sample disks, for trying every key without risk. It makes
// the sample images once, attaches them as loop devices and starts qdm, through a link named
// qdm-sandbox, in a private mount namespace whose /dev holds only those drives. Whatever way the
// editor ends, the loop devices go with it.

#include "sandbox/launcher/ForegroundTerminal.h"

#include "disks/AttachedDisk.h"
#include "disks/DriveMap.h"
#include "disks/Environment.h"
#include "disks/Error.h"
#include "disks/LoopDevice.h"
#include "sandbox/Availability.h"
#include "sandbox/MachineDrives.h"
#include "sandbox/SampleDisks.h"
#include "sandbox/SandboxProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kName = "qdm-sandbox-run";
// How long the editor has to put its terminal in order after a SIGTERM before it is killed.
constexpr std::chrono::milliseconds kEndGrace = 5s;

constexpr const char* kUsage =
    "gebruik: qdm-sandbox-run [--if-no-disks] [--disks MAP] [--work MAP]\n"
    "Start qdm op sample disks: loop devices die in een eigen /dev /dev/hda en /dev/sda heten.\n"
    "  --if-no-disks  start qdm zelf, in deze map, als deze machine een van /dev/hda-hdd en\n"
    "                 /dev/sda-sdd heeft; anders de sample disks\n"
    "  --disks MAP    waar de sample images eenmaal gemaakt en bewaard worden (standaard:\n"
    "                 sample-disks naast dit programma); een map met bestanden die\n"
    "                 qdm-sandbox-run niet zelf maakte, gebruikt het niet\n"
    "  --work MAP     waar de editor zijn werkbestanden houdt (standaard: de map work in\n"
    "                 die van de sample disks)\n";

void say(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", kName, line.c_str());
}

struct Options {
    bool ifNoDisks = false;
    fs::path disks;
    fs::path work;
};

std::optional<Options> parse(int argc, char** argv, const fs::path& home) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--if-no-disks") {
            options.ifNoDisks = true;
        } else if (argument == "--disks" && hasValue) {
            options.disks = fs::absolute(argv[++i]);
        } else if (argument == "--work" && hasValue) {
            options.work = fs::absolute(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    if (options.disks.empty()) options.disks = home / "sample-disks";
    if (options.work.empty()) options.work = options.disks / "work";
    return options;
}

// The drives and partitions of the sample images, attached for as long as this lives.
struct SampleSandbox {
    std::vector<disks::AttachedDisk> loops;
    disks::DriveMap drives;

    explicit SampleSandbox(const fs::path& directory) {
        for (const sandbox::SampleDrive& drive : sandbox::sampleDrives()) {
            loops.push_back(disks::attachDisk(directory / drive.imageFile(), false));
            drives.add(drive.name, loops.back().whole);
            for (const disks::AttachedPartition& partition : loops.back().partitions)
                drives.add(drive.name + std::to_string(partition.number), partition.loop);
        }
    }
};

// What the editor and its commands need: the X display (and its key) or the terminal, and the
// C locale, in whose wording the geometry probe reads sfdisk's answer.
std::vector<std::string> editorEnvironment() {
    const std::vector<std::string> ours = disks::currentEnvironment();
    std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    for (const char* name : {"DISPLAY", "XAUTHORITY", "HOME", "TERM", "COLORTERM"}) {
        const std::string value = disks::variable(ours, name);
        if (!value.empty()) disks::setVariable(environment, name, value);
    }
    return environment;
}

// The editor's title is its program's name, so it runs through a link that says where it is.
fs::path editorLink(const fs::path& directory, const fs::path& program) {
    const fs::path link = directory / "qdm-sandbox";
    const fs::path fresh = directory / "qdm-sandbox.new";
    fs::remove(fresh);
    fs::create_symlink(program, fresh);
    fs::rename(fresh, link);
    return link;
}

class SignalWatch {
public:
    SignalWatch() {
        // A launcher started with SIGCHLD ignored would have its children reaped by the kernel.
        std::signal(SIGCHLD, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        for (const int number : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&set, number);
        // Blocked before the editor starts, so that no signal about it is missed; the sandbox
        // unblocks them for the editor.
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
        fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
        if (fd_ < 0) disks::throwSystemError("kan de signalen niet volgen");
    }
    ~SignalWatch() { ::close(fd_); }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int next() {
        signalfd_siginfo info{};
        for (;;) {
            if (::read(fd_, &info, sizeof info) == sizeof info)
                return static_cast<int>(info.ssi_signo);
            if (errno != EINTR) disks::throwSystemError("kan een signaal niet lezen");
        }
    }

private:
    int fd_ = -1;
};

// Consumes the news that the editor stopped, if it did.
bool stopped(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG) == 0 &&
           info.si_pid == pid;
}

// The editor was suspended (Ctrl+Z): suspend ourselves and whatever started us the same way,
// so that the shell gets its terminal back, and go on together after "fg".
void followStop(sandbox::SandboxProcess& editor, launcher::ForegroundTerminal& terminal) {
    terminal.takeBack();
    ::kill(0, SIGTSTP);
    terminal.handTo(editor.pid());
    editor.signal(SIGCONT);
}

int statusCode(const sandbox::ExitStatus& status) {
    return status.exited() ? status.code : 128 + status.signal;
}

int runSandbox(const Options& options, const fs::path& home) {
    if (const auto why = sandbox::sandboxUnavailable()) {
        say("de sandbox kan hier niet draaien: " + *why);
        return 1;
    }
    if (sandbox::makeSampleDisks(options.disks))
        say("de sample disks zijn gemaakt in " + options.disks.string());
    fs::create_directories(options.work);
    const SampleSandbox samples(options.disks);
    say("qdm-sandbox draait op de sample disks in " + options.disks.string() +
        "; zijn werkbestanden staan in " + options.work.string());

    sandbox::SandboxOptions run;
    run.argv = {editorLink(options.disks, home / "qdm").string()};
    run.workingDirectory = options.work.string();
    run.environment = editorEnvironment();
    run.drives = samples.drives;

    SignalWatch signals;
    launcher::ForegroundTerminal terminal;
    sandbox::SandboxProcess editor = sandbox::SandboxProcess::start(run);
    // It may have touched the terminal before it was handed over, and been stopped for that.
    if (terminal.handTo(editor.pid())) editor.signal(SIGCONT);

    for (;;) {
        const int signal = signals.next();
        if (signal == SIGCHLD) {
            if (const auto status = editor.wait(0ms)) return statusCode(*status);
            if (stopped(editor.pid())) followStop(editor, terminal);
            continue;
        }
        // Asked to end: the editor first, so that it can leave the terminal as it found it.
        editor.signal(SIGTERM);
        editor.signal(SIGCONT);
        if (!editor.wait(kEndGrace)) editor.kill();
        editor.wait();
        return 128 + signal;
    }
}

} // namespace

int main(int argc, char** argv) {
    const fs::path home = fs::read_symlink("/proc/self/exe").parent_path();
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::optional<Options> options = parse(argc, argv, home);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options->ifNoDisks) {
        if (!sandbox::machineDrives().empty()) {
            const std::string qdm = (home / "qdm").string();
            ::execl(qdm.c_str(), qdm.c_str(), static_cast<char*>(nullptr));
            say("kan " + qdm + " niet starten: " + std::strerror(errno));
            return 127;
        }
        say("deze machine heeft geen van /dev/hda-hdd en /dev/sda-sdd, de drives die qdm kent, "
            "dus start het op sample disks; de eigen disks open je met qdm /dev/... (qdm --list "
            "zegt welke er zijn)");
    }
    try {
        return runSandbox(*options, home);
    } catch (const std::exception& error) {
        say(error.what());
        return 1;
    }
}
