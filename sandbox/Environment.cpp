/*
 * Copies the process's environment into a list of strings that callers then change and search,
 * leaving environ itself untouched.
 */
#include "sandbox/Environment.h"

#include <algorithm>

extern char** environ;

namespace sandbox {

namespace {

// The size test keeps the index in range, and the '=' makes PATH match PATH=/bin but not
// PATHEXT=x.
bool defines(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

} // namespace

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

void setVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value) {
    // Every duplicate goes, so the entry appended below is the only one variable can find.
    std::erase_if(environment, [&](const std::string& entry) { return defines(entry, name); });
    environment.push_back(name + "=" + value);
}

std::string variable(const std::vector<std::string>& environment, const std::string& name) {
    const auto found = std::find_if(environment.begin(), environment.end(),
                                    [&](const std::string& entry) { return defines(entry, name); });
    // NAME= and no entry both give "".
    return found == environment.end() ? "" : found->substr(name.size() + 1);
}

} // namespace sandbox
