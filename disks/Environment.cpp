/*
 * Reads, changes and searches an environment held as a plain list of NAME=value strings. Changes
 * touch only the list, not the calling process, so a child's environment can be made ready before
 * a fork.
 */
#include "disks/Environment.h"

#include <algorithm>
#include <unistd.h>

extern char** environ;

namespace disks {

namespace {

// The "=" has to follow directly, so PATH does not match "PATHX=1". The size test makes sure there
// is a character to compare.
bool defines(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

} // namespace

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    // environ itself can be null, for instance after clearenv.
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

void setVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value) {
    // Removes every entry of the name, so that variable, which takes the first match, finds the
    // new value.
    std::erase_if(environment, [&](const std::string& entry) { return defines(entry, name); });
    environment.push_back(name + "=" + value);
}

std::string variable(const std::vector<std::string>& environment, const std::string& name) {
    const auto found = std::find_if(environment.begin(), environment.end(),
                                    [&](const std::string& entry) { return defines(entry, name); });
    return found == environment.end() ? "" : found->substr(name.size() + 1);
}

std::string findInPath(const std::string& name, const std::string& path) {
    for (std::size_t start = 0; start <= path.size();) {
        // With no colon left, npos is cut back to the size. Since start may equal the size,
        // "/bin:" still gives a last, empty entry, searched as ".".
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string directory = path.substr(start, end - start);
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

} // namespace disks
