// What ends the program from outside: a signal, or the X server going away. Each must leave no
// buffer file, say why in one line, and end with a status of failure, not by the signal itself
// (which could leave a core behind).

#include "tests/harness/Eventually.h"
#include "tests/harness/FakeTools.h"
#include "tests/harness/QdmTest.h"
#include "tests/harness/ScreenChecks.h"
#include "tests/support/CaseName.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace e2e {
namespace {

ScreenCheck showsSectorZero() {
    return [](const ScreenImage& screen) {
        return showsText(screen, 3, "0000000000  00 01 02 03", 20);
    };
}

int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The program ended as it should after being ended from outside.
void expectCleanEnd(QdmRun& run, const std::filesystem::path& workDir, int status,
                    const std::string& line) {
    const auto ended = run.waitForExit();
    ASSERT_TRUE(ended) << "qdm still runs; its output:\n" << run.output();
    EXPECT_TRUE(ended->exited()) << ended->text();
    EXPECT_EQ(ended->code, status);
    EXPECT_FALSE(std::filesystem::exists(workDir / "rsk01.bin"));
    EXPECT_FALSE(std::filesystem::exists(workDir / "rsk01.chs"));
    EXPECT_EQ(occurrences(run.output(), "qdm: "), 1) << run.output();
    EXPECT_EQ(occurrences(run.output(), "qdm: " + line + "\n"), 1) << run.output();
}

struct EndingCase {
    std::string name;
    int signal; // 0: the X server is ended instead
    int status;
    std::string line;
    friend std::ostream& operator<<(std::ostream& out, const EndingCase& c) {
        return out << c.name;
    }
};

const EndingCase kEndingCases[] = {
    {"Terminate", SIGTERM, 128 + SIGTERM, "gestopt door signaal SIGTERM"},
    {"HangUp", SIGHUP, 128 + SIGHUP, "gestopt door signaal SIGHUP"},
    {"Interrupt", SIGINT, 128 + SIGINT, "gestopt door signaal SIGINT"},
    {"DisplayGone", 0, 1, "verbinding met het X-beeldscherm verbroken"},
};

class EndingTest : public QdmTest, public testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, RemovesTheBufferFileAndSaysWhy) {
    QdmRun& run = start({{"hda", makeImage("hda.img")}});
    ASSERT_TRUE(run.waitForScreen(showsSectorZero()));
    ASSERT_TRUE(std::filesystem::exists(workDir() / "rsk01.bin"));
    if (GetParam().signal)
        run.signal(GetParam().signal);
    else
        run.killDisplay();
    expectCleanEnd(run, workDir(), GetParam().status, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Causes, EndingTest, testing::ValuesIn(kEndingCases), CaseName());

// A tool that waits for the test's word before it does its work: dd reading the first sector,
// or sfdisk probing hdb, which the "b" key asks for.
struct StuckTool {
    std::string name;
    std::string script;
    const char* key; // what makes the editor run it, none for the first pass
    friend std::ostream& operator<<(std::ostream& out, const StuckTool& t) { return out << t.name; }
};

// The script with its files "waiting" and "go" in `directory`: the commands run elsewhere, in the
// program's own work place.
std::string withFilesIn(std::string script, const std::filesystem::path& directory) {
    for (const std::string name : {"waiting", "go"})
        for (std::size_t at = script.find(" " + name); at != std::string::npos;
             at = script.find(" " + name, at + 1))
            script.replace(at + 1, name.size(), (directory / name).string());
    return script;
}

const StuckTool kStuckTools[] = {
    {"Read", ": > waiting\nread word < go\nexec " + systemTool("dd").string() + " \"$@\"", nullptr},
    {"Probe",
     "if [ \"$2\" = /dev/hdb ]; then : > waiting; read word < go; fi\nexec " +
         systemTool("sfdisk").string() + " \"$@\"",
     "b"},
};

// An ending that comes while a command runs ends the program once the command is done, so that
// the command cannot leave a work file behind the ending: the buffer file of a read, or the
// probe file of a probe.
class EndingDuringACommandTest
    : public QdmTest,
      public testing::WithParamInterface<std::tuple<EndingCase, StuckTool>> {};

TEST_P(EndingDuringACommandTest, WaitsForTheCommandAndStillCleansUp) {
    const auto& [ending, tool] = GetParam();
    FakeTools tools(testDir() / "tools");
    tools.script(tool.name == "Read" ? "dd" : "sfdisk", withFilesIn(tool.script, workDir()));
    ASSERT_EQ(::mkfifo((workDir() / "go").c_str(), 0600), 0);
    QdmRun& run = start({{"hda", makeImage("hda.img")}, {"hdb", makeImage("hdb.img")}},
                        {.path = tools.first()});
    if (tool.key) {
        ASSERT_TRUE(run.waitForScreen(showsSectorZero()));
        run.x().tap(tool.key);
    }
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(workDir() / "waiting"); }));

    if (ending.signal)
        run.signal(ending.signal);
    else
        run.killDisplay();
    int go = -1;
    ASSERT_TRUE(eventually([&] {
        go = ::open((workDir() / "go").c_str(), O_WRONLY | O_NONBLOCK);
        return go >= 0;
    }));
    ASSERT_EQ(::write(go, "go\n", 3), 3);
    ::close(go);
    expectCleanEnd(run, workDir(), ending.status, ending.line);
}

INSTANTIATE_TEST_SUITE_P(Causes, EndingDuringACommandTest,
                         testing::Combine(testing::ValuesIn(kEndingCases),
                                          testing::ValuesIn(kStuckTools)),
                         [](const testing::TestParamInfo<std::tuple<EndingCase, StuckTool>>& c) {
                             return std::get<0>(c.param).name + "During" +
                                    std::get<1>(c.param).name;
                         });

// Ctrl+C at the terminal the program was started from reaches its whole process group: the
// command stuck in its read dies of it, and the program ends right after, not held up by it.
TEST_F(QdmTest, InterruptOfTheWholeGroupEndsAStuckCommandAndTheProgram) {
    FakeTools tools(testDir() / "tools");
    tools.script("dd", withFilesIn(": > waiting\nread word < go", workDir()));
    ASSERT_EQ(::mkfifo((workDir() / "go").c_str(), 0600), 0);
    QdmRun& run = start({{"hda", makeImage("hda.img")}}, {.path = tools.first()});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(workDir() / "waiting"); }));
    run.signalGroup(SIGINT);
    expectCleanEnd(run, workDir(), 128 + SIGINT, "gestopt door signaal SIGINT");
}

} // namespace
} // namespace e2e
