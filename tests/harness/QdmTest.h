#pragma once

#include "tests/harness/QdmRun.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// 2 MiB: big enough for sfdisk to report a geometry, small enough to write in no time.
inline constexpr std::uint64_t kImageSectors = 4096;

// The fixture of the end-to-end tests: skips, saying why, on a machine that cannot run them;
// gives each test a directory of its own for images, logs and the program's work files.
class QdmTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& workDir() const { return workDir_; }
    // The test's own directory, which holds the work directory, the images and the logs.
    const std::filesystem::path& testDir() const { return dir_->path(); }
    // Writes a pattern image (see patternSector) of `sectors` sectors and gives its path.
    std::filesystem::path makeImage(const std::string& fileName,
                                    std::uint64_t sectors = kImageSectors);
    // Starts qdm over the drives in the work directory.
    QdmRun& start(const std::vector<QdmDrive>& drives, const QdmOptions& options = {});
    // Ends the program and lets its drives go, before what lies under them is taken down.
    void stopProgram() { run_.reset(); }

private:
    std::optional<TempDir> dir_;
    std::filesystem::path workDir_;
    std::unique_ptr<QdmRun> run_;
};

} // namespace e2e
