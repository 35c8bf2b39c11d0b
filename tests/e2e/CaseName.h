#pragma once

#include <gtest/gtest.h>
#include <string>

namespace e2e {

// Names each case of a table-driven test after the `name` field of its row.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& testCase) const {
        return testCase.param.name;
    }
};

} // namespace e2e
