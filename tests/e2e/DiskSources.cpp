/*
 * Looks at qdm from outside, through /proc and /sys/block, to find the helpers and loop devices it
 * uses and to tell whether they are gone. helpersOf has to be called while qdm runs, because it
 * finds helpers by their parent; nothingLeft takes that record after the exit. The other functions
 * read a first line and list missing tools.
 */
#include "tests/e2e/DiskSources.h"

#include "disks/Environment.h"

#include <iterator>
#include <sstream>

namespace e2e {

namespace fs = std::filesystem;

namespace {

bool gone(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold spaces and parentheses, so the last ')' is the one
    // that ends it. The state letter comes two characters later. A zombie counts as gone, and so
    // does a stat text without ')'.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

} // namespace

std::string firstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string missingTools(const std::vector<std::string>& tools) {
    std::string missing;
    for (const std::string& tool : tools)
        if (disks::findInPath(tool, disks::kStandardPath).empty()) missing += " " + tool;
    return missing;
}

Helpers helpersOf(pid_t qdm) {
    Helpers found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = fileText(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        // The first two fields after the name are the state and the parent's pid.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == qdm)
            found.processes.push_back(std::stoi(name));
    }
    // With an error code, a descriptor table that cannot be opened gives no loops instead of an
    // exception.
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(qdm) + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.starts_with("/dev/loop")) found.loops.push_back(target.substr(5));
    }
    return found;
}

testing::AssertionResult nothingLeft(const Helpers& helpers, const std::string& served) {
    for (const pid_t pid : helpers.processes)
        if (!gone(pid))
            return testing::AssertionFailure()
                   << "helper " << pid
                   << " still runs: " << fileText("/proc/" + std::to_string(pid) + "/cmdline");
    for (const auto& entry : fs::directory_iterator("/sys/block")) {
        const std::string backing = firstLine(entry.path() / "loop" / "backing_file");
        // The slash makes the whole file name count: "base.img" does not match "/tmp/my-base.img".
        if (backing.ends_with("/" + served))
            return testing::AssertionFailure()
                   << entry.path().filename() << " is still attached to " << backing;
    }
    for (std::istringstream table(fileText("/proc/self/mountinfo")); table;) {
        std::string line;
        std::getline(table, line);
        if (line.find(" /run/qdm") != std::string::npos)
            return testing::AssertionFailure() << "a mount of qdm's is seen outside: " << line;
    }
    return testing::AssertionSuccess();
}

} // namespace e2e
