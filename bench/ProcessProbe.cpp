/*
 * Reads the kernel's text files under /proc afresh on each call and keeps nothing between calls.
 * The counters are totals so far, so the cost of an interval is the difference between two samples
 * of the same thread. The system call line is stored raw in a sample and put into words only by
 * describeSyscall.
 */
#include "bench/ProcessProbe.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>

namespace bench {

namespace {

std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::uint64_t fieldValue(const std::filesystem::path& path, const std::string& field) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The field must start the line, so "voluntary_ctxt_switches:" does not match the
        // nonvoluntary line.
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()));
    }
    return 0;
}

} // namespace

std::vector<ThreadSample> sampleThreads(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::vector<ThreadSample> threads;
    std::error_code error;
    // With the error code a process that has gone gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        ThreadSample sample;
        sample.tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        // Only the first number of the line is taken.
        std::istringstream(firstLine(entry.path() / "schedstat")) >> sample.runNs;
        sample.writtenBytes = fieldValue(entry.path() / "io", "wchar:");
        sample.wakeUps = fieldValue(entry.path() / "status", "voluntary_ctxt_switches:") +
                         fieldValue(entry.path() / "status", "nonvoluntary_ctxt_switches:");
        sample.wchan = firstLine(entry.path() / "wchan");
        sample.syscall = firstLine(entry.path() / "syscall");
        threads.push_back(sample);
    }
    // For process 200, threads 301, 200 and 150 come out as 200, 150, 301.
    std::sort(threads.begin(), threads.end(), [pid](const ThreadSample& a, const ThreadSample& b) {
        return (a.tid != pid) < (b.tid != pid) ||
               ((a.tid != pid) == (b.tid != pid) && a.tid < b.tid);
    });
    return threads;
}

long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        // stol skips the blanks and stops at the unit, so "VmRSS: 5120 kB" gives 5120.
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    }
    return -1;
}

std::string describeSyscall(const std::string& line) {
    std::istringstream words(line);
    long number = -1;
    // A line that starts with no number, such as "running", is passed on as it is.
    if (!(words >> number)) return line.empty() ? "running" : line;
    std::vector<std::string> args;
    for (std::string arg; words >> arg;)
        args.push_back(arg);
    const auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string("?"); };
    // poll() takes its timeout as an int; the kernel shows the register, so -1 as 0xffffffff.
    const auto timeout = [](const std::string& hex) {
        // Narrowing to 32 bits brings the sign back: 0xffffffff becomes -1, no timeout, and 0x1f4
        // becomes 500 ms.
        const auto value = static_cast<std::int32_t>(std::stoull(hex, nullptr, 16));
        return value < 0 ? std::string("none") : std::to_string(value) + " ms";
    };
    switch (number) {
    case SYS_poll:
        return "poll(" + std::to_string(std::stoul(arg(1), nullptr, 16)) + " fds, timeout " +
               timeout(arg(2)) + ")";
    // Here the third argument is a pointer to the timeout, so only its address can be shown, and a
    // null one means none.
    case SYS_ppoll:
        return "ppoll(" + std::to_string(std::stoul(arg(1), nullptr, 16)) + " fds, timeout " +
               (arg(2) == "0x0" ? std::string("none") : "at " + arg(2)) + ")";
    case SYS_futex: return "futex(wait)";
    default: return "system call " + std::to_string(number);
    }
}

} // namespace bench
