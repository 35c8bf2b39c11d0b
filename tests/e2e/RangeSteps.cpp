/*
 * Builds the byte strings, partitioned image and screen checks that tests of sector runs compare
 * against, with disks held as plain strings of 512-byte sectors.
 */
#include "tests/e2e/RangeSteps.h"

#include "host/Sha256.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using host::Sha256;

namespace e2e {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the bytes are flushed before the
// caller goes on.
void putFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A run past the end comes back shorter, but a start beyond the end throws std::out_of_range.
std::string sectorsOf(const std::string& disk, std::uint64_t first, std::uint64_t count) {
    return disk.substr(first * 512, count * 512);
}

std::string sha256Of(const std::string& bytes) {
    Sha256 sum;
    sum.add(bytes);
    return sum.hex();
}

std::string newSectors(std::uint64_t count, int salt) {
    std::string bytes;
    for (std::uint64_t s = 0; s < count; ++s)
        bytes +=
            std::string(512, static_cast<char>((s * 7 + static_cast<std::uint64_t>(salt)) & 255));
    return bytes;
}

ScreenCheck dumpStartsWith(const std::string& text) {
    return [=](const ScreenImage& screen) { return showsText(screen, 3, text, 20); };
}

ScreenCheck notice(const std::string& text) {
    return [=](const ScreenImage& screen) { return showsText(screen, 35, text, 2); };
}

void partition(const fs::path& image) {
    // Start, size and type per line: the extended partition covers sectors 2560 to 4095, so the
    // logical one at 2624 falls inside it.
    const std::string command =
        "printf 'label: dos\\n2048,512,83\\n2560,1536,5\\n2624,512,83\\n' | "
        "sfdisk -q " +
        image.string() + " >/dev/null 2>&1";
    // A failed ASSERT returns from this function only; the calling test runs on.
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// The order is whatever the directory iteration gives, not sorted.
std::vector<fs::path> filesStartingWith(const fs::path& directory, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    return found;
}

Printed commandLine(const QdmRun& run, const std::vector<std::string>& arguments,
                    const std::string& input) {
    Printed printed;
    printed.status = run.runCommandLine(arguments, input, printed.text);
    return printed;
}

bool says(const Printed& printed, const std::string& text) {
    return printed.text.find(text) != std::string::npos;
}

} // namespace e2e
