/*
 * Gives each test a fresh directory and at most one current program run, both held by the fixture.
 * The directory exists only after a SetUp that did not skip, and images and runs are made inside
 * it.
 */
#include "tests/harness/QdmTest.h"

#include "tests/harness/DiskImage.h"
#include "tests/harness/Prerequisites.h"

#include <cstdio>

namespace e2e {

void QdmTest::SetUp() {
    if (const auto reason = endToEndUnavailable()) {
        std::fprintf(stderr, "*** SKIPPED: end-to-end test cannot run here: %s ***\n",
                     reason->c_str());
        // Returns from SetUp, leaving dir_ empty; TearDown still runs, and its resets then do
        // nothing.
        GTEST_SKIP() << "end-to-end test cannot run here: " << *reason;
    }
    dir_.emplace();
    workDir_ = dir_->path() / "work";
    std::filesystem::create_directory(workDir_);
}

void QdmTest::TearDown() {
    // The run goes first, since its logs and the program's working directory lie in the directory
    // removed next.
    run_.reset();
    dir_.reset();
}

std::filesystem::path QdmTest::makeImage(const std::string& fileName, std::uint64_t sectors) {
    const std::filesystem::path path = dir_->path() / fileName;
    writePatternImage(path, sectors);
    return path;
}

QdmRun& QdmTest::start(const std::vector<QdmDrive>& drives, const QdmOptions& options) {
    run_ = std::make_unique<QdmRun>(dir_->path(), workDir_, drives, options);
    return *run_;
}

} // namespace e2e
