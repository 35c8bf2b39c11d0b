/*
 * Writes the sfdisk input for the GPT and MBR test images and finds the loop devices over a test's
 * files through /sys/block. The tests work out partition starts again to know which sector must
 * appear, so scripts and start functions have to agree.
 */
#include "tests/e2e/DiskArguments.h"

#include <fstream>
#include <iterator>

namespace e2e {

namespace fs = std::filesystem;

std::vector<std::string> loopsUnder(const fs::path& directory) {
    std::vector<std::string> loops;
    for (const auto& entry : fs::directory_iterator("/sys/block"))
        if (fileText(entry.path() / "loop" / "backing_file").starts_with(directory.string()))
            loops.push_back(entry.path().filename());
    return loops;
}

std::string gptScript() {
    std::string script = "label: gpt\n";
    for (int number = 1; number <= 12; ++number)
        script += "start=" + std::to_string(2048 + 300 * number + number) + ", size=300\n";
    return script;
}

// Repeats the arithmetic of gptScript: partition 1 fills sectors 2349 to 2648, partition 2 starts
// at 2650.
std::uint64_t gptStart(int number) {
    return static_cast<std::uint64_t>(2048 + 300 * number + number);
}

std::string mbrScript() {
    std::string script = "label: dos\n"
                         "start=2100, size=500, type=83\n"
                         "start=2700, size=5300, type=5\n";
    for (int number = 5; number <= 11; ++number)
        script += "start=" + std::to_string(mbrLogicalStart(number)) + ", size=300, type=83\n";
    return script;
}

} // namespace e2e
