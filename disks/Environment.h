#pragma once

#include <string>
#include <vector>

namespace disks {

// The environment of the calling process, as NAME=value entries.
std::vector<std::string> currentEnvironment();

// Sets NAME to `value` in `environment`, replacing an earlier entry.
void setVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value);

// The value of NAME in `environment`, "" when it has none.
std::string variable(const std::vector<std::string>& environment, const std::string& name);

// Where programs are looked for when no PATH says otherwise.
inline constexpr const char* kStandardPath =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The first executable `name` in the directories of `path` (an empty entry is the current
// directory), as that directory followed by the name; "" when there is none.
std::string findInPath(const std::string& name, const std::string& path);

} // namespace disks
