#pragma once

#include "structure/Describe.h"

#include "tests/support/StructureDisk.h"
#include "tests/support/WorkDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The structure view's tests: disk images that other projects made (../shared/corpus, beside the
// repository) and ones the field's own tools make here, and what those tools say of the bytes.

// An image file made by one shell command line over "img" in a directory of its own.
struct ToolImage : Disk {
    WorkDirectory work;

    ToolImage(std::uint64_t mebibytes, const std::string& make);
    // `key=value` lines of blkid -p -o export, about the image as it is on disk.
    std::map<std::string, std::string> blkid() const;
};

inline const std::filesystem::path kCorpus = QDM_CORPUS;

// One image of the corpus, unpacked into a directory of its own as "img" and padded to whole
// sectors, as a drive is.
struct CorpusImage : Disk {
    WorkDirectory work;
    bool present = false;

    explicit CorpusImage(const std::string& name);
    // A tool's output over the image, named by its whole path: ntfs-3g's tools take a short name
    // for one that may be mounted elsewhere. With `errors`, its error output comes along.
    std::string tool(const std::string& command, bool errors = false) const;
    // One value of blkid -p, as the bytes stand on the disk.
    std::string blkid(const std::string& tag) const;
    // Where wipefs finds a signature of `type`, in bytes.
    std::vector<std::uint64_t> wipefsOffsets(const std::string& type) const;
};

// An image of the corpus as a case of a test's table: its name in the test's, and its file.
struct CorpusCase {
    const char* name;
    const char* file;
};

#define SKIP_WITHOUT(image)                                                                        \
    if (!(image).present) GTEST_SKIP() << "no corpus image at " << (kCorpus / GetParam().file)

// The first number after `label` in `text`, as the tools print it.
std::uint64_t numberAfter(const std::string& text, const std::string& label);

std::uint64_t jumpOf(const structure::Description& description, const std::string& start);

// The value column of the line that starts with `name`; "" when there is none.
std::string valueOf(const structure::Description& description, const std::string& name);

// The lines from `name` on that continue under its value column, as one value.
std::string wrappedValue(const structure::Description& description, const std::string& name);

// The text after `label` on its line of a tool's output, blanks around it dropped.
std::string toolValue(const std::string& text, const std::string& label);
