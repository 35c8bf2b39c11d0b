// The one way the program starts children: what a child is given, and how its end is told.

#include "host/Process.h"

#include "tests/support/CaseName.h"
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

host::ChildLaunch shell(const std::string& script) {
    host::ChildLaunch spec;
    spec.program = "/bin/sh";
    spec.argv = {"sh", "-c", script};
    return spec;
}

// Folds a failed start into the same result as an ended child, with the start's error as its code,
// so that one table can cover both. There is no process to wait for in that case.
host::EndStatus run(const host::ChildLaunch& spec,
                    std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    const host::Child child = host::startChild(spec);
    if (!child.started()) return {host::EndStatus::How::NotStarted, child.error};
    return host::waitChild(child.pid, limit);
}

TEST(Process, TheChildGetsItsArgumentsEnvironmentAndDescriptors) {
    WorkDirectory work;
    // Close-on-exec keeps this descriptor itself out of the shell, which gets the file through the
    // mapping to its standard output and error. Both go to the one open file and share its offset,
    // so the second line follows the first instead of overwriting it.
    const int out = ::open("out", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    // Field 5 of the stat line is the process group.
    host::ChildLaunch spec =
        shell("echo \"$0 $1 $QDM_MARK\"; read -r stat < /proc/$$/stat; set -- $stat; echo $5 >&2");
    // After sh -c and its script, the next argument becomes $0 and the one after it $1.
    spec.argv.push_back("first");
    spec.argv.push_back("second");
    spec.environment = std::vector<std::string>{"QDM_MARK=there", "PATH=/usr/bin:/bin"};
    spec.descriptors = {{STDOUT_FILENO, out}, {STDERR_FILENO, out}};
    // A child leading its own group has its pid as group number, which is why the second line of
    // the file must equal child.pid.
    spec.ownProcessGroup = true;
    const host::Child child = host::startChild(spec);
    ASSERT_TRUE(child.started());
    EXPECT_TRUE(host::waitChild(child.pid).succeeded());
    ::close(out);
    EXPECT_EQ(readFile("out"), "first second there\n" + std::to_string(child.pid) + "\n");
}

// What code holds depends on how: the exit status, the signal number or the errno of the failed
// start, and 0 after a timeout.
struct EndCase {
    const char* name;
    host::ChildLaunch spec;
    std::optional<std::chrono::milliseconds> limit;
    host::EndStatus::How how;
    int code;
    int shellStatus;
};

class ChildEndTest : public testing::TestWithParam<EndCase> {};

TEST_P(ChildEndTest, SaysHowTheChildEnded) {
    const EndCase& c = GetParam();
    const host::EndStatus end = run(c.spec, c.limit);
    EXPECT_EQ(end.how, c.how);
    EXPECT_EQ(end.code, c.code);
    EXPECT_EQ(end.shellStatus(), c.shellStatus);
}

host::ChildLaunch missing() {
    host::ChildLaunch spec;
    spec.program = "/nonexistent/tool";
    spec.argv = {"tool"};
    return spec;
}

// Ends by signal give 128 plus its number as shell status: 143 for SIGTERM, 137 for the SIGKILL of
// a timeout. The exec makes sleep replace the shell, so the timed process is the sleep itself and
// no grandchild outlives it.
INSTANTIATE_TEST_SUITE_P(
    Ends, ChildEndTest,
    testing::Values(EndCase{"Exited", shell("exit 3"), std::nullopt, host::EndStatus::How::Exited,
                            3, 3},
                    EndCase{"Signalled", shell("kill -TERM $$"), std::nullopt,
                            host::EndStatus::How::Signalled, SIGTERM, 128 + SIGTERM},
                    EndCase{"NotStarted", missing(), std::nullopt, host::EndStatus::How::NotStarted,
                            ENOENT, -1},
                    EndCase{"WithinItsTime", shell("exit 0"), std::chrono::milliseconds(5000),
                            host::EndStatus::How::Exited, 0, 0},
                    EndCase{"PastItsTime", shell("exec sleep 10"), std::chrono::milliseconds(50),
                            host::EndStatus::How::TimedOut, 0, 128 + SIGKILL}),
    CaseName{});

TEST(Process, AForkedChildRunsItsBodyAndEndsWithIt) {
    // _exit skips the exit handlers and stdio buffers that the child copied from the test program,
    // which would otherwise run or be written twice.
    const host::Child child = host::forkChild([] { ::_exit(7); });
    ASSERT_TRUE(child.started());
    const host::EndStatus end = host::waitChild(child.pid);
    EXPECT_EQ(end.how, host::EndStatus::How::Exited);
    EXPECT_EQ(end.code, 7);
}

} // namespace
