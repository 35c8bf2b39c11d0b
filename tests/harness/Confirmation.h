#pragma once

#include "tests/harness/QdmRun.h"

#include <string>

namespace e2e {

// `key` (F2 for the write-back, u for the undo) and the whole confirmation with the left Shift
// held, each key taken before the next goes, until the popup is gone again.
testing::AssertionResult confirm(QdmRun& run, const std::string& key = "F2");
// The same confirmation of a popup that other keys have brought up.
testing::AssertionResult confirmPopup(QdmRun& run);

// Esc, and the program ends with status 0.
testing::AssertionResult endsWithEsc(QdmRun& run);

} // namespace e2e
