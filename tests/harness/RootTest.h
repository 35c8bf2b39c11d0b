#pragma once

#include "tests/support/TempDir.h"

#include "sandbox/Availability.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

namespace e2e {

// The fixture of the tests of the sandbox itself: they need what it needs (root, loop devices,
// mount namespaces) but no display. Skips, saying why, where that is missing.
class RootTest : public testing::Test {
protected:
    void SetUp() override {
        static const std::optional<std::string> reason = sandbox::sandboxUnavailable();
        if (reason) {
            std::fprintf(stderr, "*** SKIPPED: sandbox test cannot run here: %s ***\n",
                         reason->c_str());
            GTEST_SKIP() << "sandbox test cannot run here: " << *reason;
        }
        dir_.emplace();
    }
    void TearDown() override { dir_.reset(); }

    const std::filesystem::path& dir() const { return dir_->path(); }

private:
    std::optional<TempDir> dir_;
};

} // namespace e2e
