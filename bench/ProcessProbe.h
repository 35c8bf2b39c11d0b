#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// What the kernel tells about one thread of a running process.
struct ThreadSample {
    pid_t tid = 0;
    std::uint64_t runNs = 0;        // CPU time so far (schedstat)
    std::uint64_t writtenBytes = 0; // bytes passed to write-like system calls so far
    std::uint64_t wakeUps = 0;      // context switches so far, voluntary and not
    std::string wchan;              // where in the kernel it sleeps
    std::string syscall;            // the system call it is in, as /proc shows it
};

// The threads of process `pid`, the main thread first.
std::vector<ThreadSample> sampleThreads(pid_t pid);

// The value in KiB of a line such as "VmRSS:" of /proc/PID/status; -1 when missing.
long statusKiB(pid_t pid, const std::string& field);

// The system call number and arguments of a /proc syscall line, in words.
std::string describeSyscall(const std::string& line);

} // namespace bench
