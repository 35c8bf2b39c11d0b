#pragma once

#include <string>
#include <vector>

namespace disks {

// Runs one of the machine's tools (sfdisk, mkfs.fat, gzip, ...) outside any sandbox, with
// `input` on its standard input, and gives what it wrote to standard output. It gets the
// caller's environment with LC_ALL=C, a PATH that holds the sbin directories, and the NAME=value
// entries of `settings` on top. Throws SystemError, with what the tool wrote to standard error,
// when it cannot be started or does not exit with status 0. What it wrote to standard error on
// success goes to `errors` where the caller wants it (warnings), and is dropped otherwise.
std::string runTool(const std::vector<std::string>& argv, const std::string& input = {},
                    const std::vector<std::string>& settings = {}, std::string* errors = nullptr);

} // namespace disks
