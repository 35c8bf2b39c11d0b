// qdm-sandbox-run --disks DIRECTORY writes only in a directory of its own making: it refuses one
// that holds the user's files, whatever their names, and leaves them as they were.

#include "tests/harness/LauncherRun.h"
#include "tests/harness/RootTest.h"
#include "tests/support/CaseName.h"

#include "sandbox/SampleDisks.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/wait.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file under `directory` with what it holds.
std::map<std::string, std::string> contents(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        files[fs::relative(entry.path(), directory).string()] =
            entry.is_regular_file() ? fileText(entry.path()) : "(directory)";
    return files;
}

struct UsersDirectoryCase {
    std::string name;
    std::map<std::string, std::string> files; // the user's, before the launcher runs
    friend std::ostream& operator<<(std::ostream& out, const UsersDirectoryCase& c) {
        return out << c.name;
    }
};

class UsersDirectoryTest : public RootTest,
                           public testing::WithParamInterface<UsersDirectoryCase> {};

TEST_P(UsersDirectoryTest, IsRefusedAndLeftAsItWas) {
    const fs::path disks = dir() / "mine";
    fs::create_directory(disks);
    for (const auto& [name, text] : GetParam().files) {
        fs::create_directories((disks / name).parent_path());
        std::ofstream(disks / name, std::ios::binary) << text;
    }
    const auto before = contents(disks);

    // On this machine's own /dev, where the loop devices are: the launcher refuses before it
    // attaches anything.
    const std::string command = "'" + launcherProgram() + "' --disks '" + disks.string() +
                                "' </dev/null >'" + (dir() / "output").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(fileText(dir() / "output"),
              "qdm-sandbox-run: " + disks.string() +
                  " bevat bestanden die qdm-sandbox-run niet zelf maakte; het overschrijft ze "
                  "niet: kies met --disks een lege of nieuwe map\n");
    EXPECT_EQ(contents(disks), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UsersDirectoryTest,
    testing::Values(UsersDirectoryCase{"ImagesOfTheSampleNames",
                                       {{"hda.img", "my disk"}, {"sda.img", "x"}}},
                    UsersDirectoryCase{"AStampOfAnotherKind", {{"layout", "my layout\n"}}},
                    UsersDirectoryCase{"AnythingElse", {{"work/notes.txt", "notes"}}}),
    CaseName());

class SampleDirectoryTest : public RootTest {};

// An empty directory of the user's becomes the launcher's; from then on it is made again when
// its images are not whole, as one it made itself.
TEST_F(SampleDirectoryTest, AnEmptyOneIsTakenAndThenOwned) {
    const fs::path disks = dir() / "empty";
    fs::create_directory(disks);
    ASSERT_TRUE(sandbox::makeSampleDisks(disks));
    fs::remove(disks / "sda.img");
    EXPECT_TRUE(sandbox::makeSampleDisks(disks));
    EXPECT_TRUE(fs::exists(disks / "sda.img"));
}

} // namespace
} // namespace e2e
