#pragma once

// What the tests of qdm-sandbox-run share: their fixture, which starts the launcher in a
// directory of its own, and the looks at what the sandbox leaves attached, mounted or running.

#include "tests/harness/DiskImage.h"
#include "tests/harness/Eventually.h"
#include "tests/harness/LauncherRun.h"
#include "tests/harness/Prerequisites.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include "disks/LoopDevice.h"
#include "sandbox/SampleDisks.h"
#include "sandbox/SandboxProcess.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace e2e {

namespace fs = std::filesystem;

// "" for a file that cannot be read, such as the attributes of a loop device that another test
// is detaching right now (the read then fails with ENODEV, which the stream throws).
inline std::string fileText(const fs::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    } catch (const std::ios_base::failure&) {
        return "";
    }
}

// The loop devices whose image lies under `directory`.
inline std::vector<std::string> loopsUnder(const fs::path& directory) {
    std::vector<std::string> loops;
    for (const auto& entry : fs::directory_iterator("/sys/block")) {
        std::string backing = fileText(entry.path() / "loop" / "backing_file");
        if (backing.starts_with(directory.string())) loops.push_back(entry.path().filename());
    }
    return loops;
}

// The mounts this namespace sees that come from a sandbox or lie under `directory`.
inline std::vector<std::string> mountsOf(const fs::path& directory) {
    std::vector<std::string> found;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);)
        if (line.find(directory.string()) != std::string::npos ||
            line.find(" qdm-sandbox ") != std::string::npos)
            found.push_back(line);
    return found;
}

// The first child of `parent`, 0 while it has none.
inline pid_t childOf(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = fileText(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == parent)
            return static_cast<pid_t>(std::stoi(name));
    }
    return 0;
}

inline bool ended(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
}

inline const sandbox::SampleDrive& sampleDrive(const std::string& name) {
    for (const sandbox::SampleDrive& drive : sandbox::sampleDrives())
        if (drive.name == name) return drive;
    throw std::invalid_argument("no sample drive " + name);
}

inline std::uint64_t partitionStart(const std::string& drive, int partition) {
    if (partition == 0) return 0;
    for (const sandbox::SamplePartition& p : sampleDrive(drive).partitions)
        if (p.number == partition) return p.start;
    throw std::invalid_argument("no partition " + std::to_string(partition) + " on " + drive);
}

// Bytes of the sector on screen, in hexadecimal as the dump shows them, from `offset` on.
struct Mark {
    int offset;
    const char* hex; // "55 AA"
};

// The position bar names the device on screen.
inline ScreenCheck showsDevice(const std::string& device) {
    return [text = " Harddisk: " + device + " "](const ScreenImage& screen) {
        return showsText(screen, 2, text);
    };
}

// The dump's first row starts at the sector's address.
inline ScreenCheck showsAddress(std::uint64_t sector) {
    char address[24];
    std::snprintf(address, sizeof address, "%010llX  ",
                  static_cast<unsigned long long>(sector * 512));
    return [text = std::string(address)](const ScreenImage& screen) {
        return showsText(screen, 3, text, 20);
    };
}

inline testing::AssertionResult showsBytes(const ScreenImage& screen, const Mark& mark) {
    const std::string hex = mark.hex;
    for (std::size_t i = 0; 3 * i < hex.size(); ++i) {
        const int at = mark.offset + static_cast<int>(i);
        if (auto shown = showsText(screen, 3 + at / 16, hex.substr(3 * i, 2), 32 + 3 * (at % 16));
            !shown)
            return shown << " (byte " << at << " of the sector)";
    }
    return testing::AssertionSuccess();
}

class SampleSandboxTest : public testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = endToEndUnavailable()) {
            std::fprintf(stderr, "*** SKIPPED: end-to-end test cannot run here: %s ***\n",
                         reason->c_str());
            GTEST_SKIP() << "end-to-end test cannot run here: " << *reason;
        }
        dir_.emplace();
    }
    void TearDown() override {
        run_.reset();
        dir_.reset();
    }

    fs::path disks() const { return dir_->path() / "disks"; }
    fs::path work() const { return dir_->path() / "work"; }
    const fs::path& dir() const { return dir_->path(); }

    LauncherRun& start() {
        run_ = std::make_unique<LauncherRun>(
            dir(),
            LauncherSetup{.arguments = {"--disks", disks().string(), "--work", work().string()}});
        return *run_;
    }

private:
    std::optional<TempDir> dir_;
    std::unique_ptr<LauncherRun> run_;
};

} // namespace e2e
