#pragma once

#include <string>
#include <vector>

namespace sandbox {

// The environment of the calling process, as NAME=value entries.
std::vector<std::string> currentEnvironment();

// Sets NAME to `value` in `environment`, replacing an earlier entry.
void setVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value);

// The value of NAME in `environment`, "" when it has none.
std::string variable(const std::vector<std::string>& environment, const std::string& name);

} // namespace sandbox
