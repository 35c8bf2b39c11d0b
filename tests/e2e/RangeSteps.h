#pragma once

// What the tests of runs of sectors share: files and sectors compared byte for byte, the notices
// they look for, a partitioned image, and qdm's command line run with what it printed.

#include "tests/harness/QdmRun.h"
#include "tests/harness/ScreenChecks.h"

#include "sandbox/SandboxProcess.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

std::string fileBytes(const std::filesystem::path& path);

void putFile(const std::filesystem::path& path, const std::string& bytes);

std::string sectorsOf(const std::string& disk, std::uint64_t first, std::uint64_t count);

std::string sha256Of(const std::string& bytes);

// Sectors none of the pattern's: each byte its sector's number, plus `salt`.
std::string newSectors(std::uint64_t count, int salt);

ScreenCheck dumpStartsWith(const std::string& text);

ScreenCheck notice(const std::string& text);

// A table with a primary partition, an extended one and a logical one in it (its boot record at
// sector 2560), as sfdisk writes it.
void partition(const std::filesystem::path& image);

std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& directory,
                                                     const std::string& prefix);

struct Printed {
    sandbox::ExitStatus status;
    std::string text;
};

Printed commandLine(const QdmRun& run, const std::vector<std::string>& arguments,
                    const std::string& input = "");

bool says(const Printed& printed, const std::string& text);

} // namespace e2e
